"""The cloud demo run apart from the tests: test_demo_cloud.py starts a
scenario here in a fresh interpreter, the demo built on a headless screen
with its host loop and driven a frame at a time as the host does.

    python cloud_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what the window showed, as JSON
(helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import json
import os
import sys
import tempfile

from helpers import EXAMPLES
from helpers.processes import say_result
from ui_driving import Driver, post_click

sys.path.insert(0, str(EXAMPLES))  # the demos and their host

SCENARIOS = {}


def scenario(run):
    SCENARIOS[run.__name__] = run
    return run


@scenario
def opening():
    """人物 opened, then 场景 while the service cannot be reached -> for
    each, what the lists show once its loading is over: {name: [[category,
    its button's state]], [[material, whether its picture shows]]]}."""
    import demo_cloud
    import host

    host.prepare(True)
    screen = host.open_screen("cloud")
    demo = demo_cloud.CloudDemo(screen, host.Board(screen, *host.DESIGN), tempfile.mkdtemp())
    loop = host.Loop(screen, demo, headless=True, paced=True, tour=host.Tour())
    drive = Driver(lambda: (loop.step(), loop.pace()))

    def until(done):
        assert drive.until(done, pause=0), "timed out"

    def state():
        return [[[row["text"], row["button_state"]] for row in demo.categories.item_list],
                [[row["text"], bool(row.get("image_element"))] for row in demo.materials.item_list]]

    def open_category(index):
        until(lambda: demo.categories.item_list and not demo.loading.visible)
        jobs = demo.loading._任务序号  # the overlay's job count
        post_click(demo.categories.item_list[index]["action_button"].rect.center)
        until(lambda: demo.loading._任务序号 > jobs and not demo.loading.visible)
        drive.steps(1)

    said = {}
    open_category(0)
    said["人物"] = state()
    os.environ["DRUV_SERVER_URL"] = "http://127.0.0.1:9/api/"  # the service stopped
    open_category(1)
    said["场景"] = state()
    return said


if __name__ == "__main__":
    say_result(SCENARIOS[sys.argv[1]](**json.loads(sys.argv[2])))
