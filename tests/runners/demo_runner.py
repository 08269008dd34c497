"""The demo host and its demos run apart from the tests: test_demo.py,
test_demo_archives.py, test_demo_notices.py, test_demo_shell.py and
test_demo_media.py start a scenario here by name in a fresh interpreter,
where a demo that hangs, crashes or ends the process ends only this run.

    python demo_runner.py SCENARIO JSON-KEYWORDS

A scenario either runs an example's command line after setting something
up (helpers.demos.run_example: it returns the exit status) or builds a demo
in a headless host loop of its own and steps it; either says what it found
as JSON (helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import sys
import threading
import time

import pygame

from helpers import EXAMPLES
from helpers.demos import run_example
from helpers.processes import scenario_main
from ui_driving import Driver, post_key

sys.path.insert(0, str(EXAMPLES))  # the demos and their host


def example(argv, script="demo.py"):
    """The example `script` run with these arguments -> its exit status."""
    return {"status": run_example(argv, EXAMPLES / script)}


def imported(argv):
    """demo.py imported by a host whose own command line is `argv` ->
    whether it offers its main()."""
    sys.argv = ["host.py", *argv]
    import demo

    return {"main": callable(demo.main)}


# -- actions that fail in the host's loop ------------------------------------------------------


def failing_actions():
    """A demo whose actions fail, each in its own way, in the host's loop:
    a tour step, a button's callback, a key handler, the work after a
    frame -> {"told": what the window's strip said after each, "work": what
    the demo did, "frames": the frames run}."""
    import host
    from host.notices import _strips

    class Failing(host.Demo):
        background = (0, 0, 0)

        def __init__(self, screen):
            from druv import mix

            self.screen, self.work, self.later = screen, [], 0
            self.panel = mix.游戏面板(screen, 20, 20, 240, 120, 层级=1)
            self.button = mix.游戏按钮(screen, self.pressed, "按钮", self.panel, 20, 20, 200, 60)

        def pressed(self):
            self.work.append("按钮")
            raise ValueError("按钮坏了")

        def handle(self, event, taken):
            if event.类型 == pygame.KEYDOWN:
                self.work.append("键")
                self.later = 2  # the frame after this one fails after it is shown
                {}["键坏了"]

        def after_frame(self, frame):
            if self.later:
                self.later -= 1
                if not self.later:
                    raise OSError("存不下")

    def told():
        strip = _strips.get(screen.ui_manager)
        return strip.text if strip is not None and strip.visible else None

    def broken_step():
        demo.work.append("导览")
        raise RuntimeError("导览坏了")

    screen = host.open_screen("failing")
    demo = Failing(screen)
    loop = host.Loop(screen, demo, headless=True, tour=host.Tour([broken_step]))
    drive, said = Driver(loop.step), []
    drive.steps(1)
    said.append(told())
    host.press(demo.button.clip)
    drive.steps(2)
    said.append(told())
    post_key(pygame.K_a, "a", 4)
    drive.steps(1)
    said.append(told())
    drive.steps(1)
    said.append(told())
    return {"told": said, "work": demo.work, "frames": loop.count}


def patient_tour(stall=0.0, paced=False, patience=None):
    """A headless run of two frames whose patient tour waits on something
    outside -> {"steps": the tour's steps done, "frames": the frames run}.
    With `stall`, the machine stalls the run for that many seconds, as a
    loaded one does, then what it waited on comes; without, it never comes.
    `paced`: the run waits for each frame's time (60 a second), as a shown
    run does. `patience`: the tour's, in seconds (half the stall's by
    default)."""
    import host

    class Waiting(host.Demo):
        background = (0, 0, 0)

        def __init__(self, screen):
            self.screen, self.steps = screen, []

    def stalled():
        if not stall:
            return False  # what it waits on never comes
        time.sleep(stall)  # the run itself gets no processor meanwhile
        demo.steps.append("stalled")
        return True

    def came():
        demo.steps.append("came")
        return True

    screen = host.open_screen("stalled")
    demo = Waiting(screen)
    host.Tour.PATIENCE = patience or stall / 2
    loop = host.Loop(screen, demo, frames=2, headless=True, paced=paced,
                     tour=host.Tour([stalled, came], first=3, patient=True))
    loop.run()
    return {"steps": demo.steps, "frames": loop.count}


# -- a frame that does not end ---------------------------------------------------------------


def _spinning():
    while True:
        pass


def _asleep():
    time.sleep(3600)


def _with_a_worker():  # the interpreter would wait for the worker at exit
    threading.Thread(target=threading.Event().wait).start()
    _spinning()


STUCK = {"spinning": _spinning, "asleep": _asleep, "with a worker": _with_a_worker}


def stuck_demo(argv, stuck):
    """demo.py run with these arguments, its third frame stuck as `stuck`
    says (a line "stuck" printed as it starts); the process ends with the
    demo's exit status, which is what its test reads."""
    import host.loop

    step = host.loop.Tour.step

    def stuck_step(self, frame):
        if frame == 3:
            print("stuck", flush=True)
            STUCK[stuck]()
        return step(self, frame)

    host.loop.Tour.step = stuck_step
    sys.exit(example(argv)["status"])


def counted_frames(argv, count_file):
    """demo.py run with these arguments, the frames it has run written to
    `count_file` as it runs them (what a test waits on, where a clock
    would say nothing of a loaded machine); the process ends with the
    demo's exit status."""
    import host.loop

    step = host.loop.Loop.step

    def counted_step(self):
        ran = step(self)
        if self.count % 10 == 0:
            with open(count_file + ".new", "w") as f:
                f.write(str(self.count))
            os.replace(count_file + ".new", count_file)
        return ran

    host.loop.Loop.step = counted_step
    sys.exit(example(argv)["status"])


# -- the archive demo held at its slow steps ------------------------------------------------


def _light_pixels(screen):
    """Whether more than the background and a colour or two shows."""
    import host

    pixels = pygame.surfarray.pixels2d(screen.screen)
    try:
        return len({*pixels[::4, ::4].flatten().tolist()} - {screen.screen.map_rgb(host.LIGHT_BACKGROUND)}) > 2
    finally:
        del pixels


def _archive_demo(folder):
    """The archive demo on `folder` in a paced headless loop -> (its screen,
    it, a Driver of its frames)."""
    import demo_archives
    import host

    host.prepare(True)
    screen = host.open_screen("archives")
    demo = demo_archives.ArchiveDemo(screen, folder)
    loop = host.Loop(screen, demo, headless=True, paced=True, tour=host.Tour())
    return screen, demo, Driver(lambda: (loop.step(), loop.pace()))


def _until_imported(drive, demo):
    assert drive.until(lambda: demo.imported, 60, pause=0), "the import did not end"


def held_import(folder):
    """The archive demo whose import takes until the scenario lets it go ->
    {"while": [whether the window shows more than its background after ten
    frames, whether the demo has imported], "after": [whether it has,
    whether it shows more than two layers]}."""
    from druv import mix

    gate = threading.Event()

    class Held(mix.ImageHandler):
        def process_zip(self, *args):
            gate.wait(60)
            return super().process_zip(*args)

    mix.ImageHandler = Held
    screen, demo, drive = _archive_demo(folder)
    drive.steps(10)
    held = [_light_pixels(screen), demo.imported]
    gate.set()
    _until_imported(drive, demo)
    drive.steps(3)
    return {"while": held, "after": [demo.imported, len(demo.shown) > 2]}


def held_archive(folder):
    """The archive demo whose sample archive takes until the scenario lets
    it go -> {"made on": the threads that began making it by the first
    frame, "first frame shows": whether the first frame shows more than its
    background, "shown after": whether more than two layers show once
    imported}."""
    import cloud_service

    gate, made = threading.Event(), []
    make = cloud_service.make_material_psd

    def held(*args):
        made.append("main" if threading.current_thread() is threading.main_thread() else "task")
        gate.wait(10)
        return make(*args)

    cloud_service.make_material_psd = held
    screen, demo, drive = _archive_demo(folder)
    drive.steps(1)
    first = {"made on": list(made), "first frame shows": _light_pixels(screen)}
    gate.set()
    _until_imported(drive, demo)
    return {**first, "shown after": len(demo.shown) > 2}


# -- what tells the user something -----------------------------------------------------------


def _host_validator(canvas, folder):
    canvas.确保整数("abc")  # a number the icons' 设置坐标 dialog refuses, typed "abc"


def _library_report(canvas, folder):
    from PIL import Image

    from druv import mix

    Image.new("RGB", (40, 20), (200, 30, 30)).save(os.path.join(folder, "p.png"))
    mix.游戏组件(os.path.join(folder, "p.png")).缩放(100000)


def _library_output(canvas, folder):
    from druv import mix

    open(os.path.join(folder, "d.txt"), "w").close()
    mix.阅读结构化文档(os.path.join(folder, "d.txt"))


def _from_a_worker(canvas, folder):
    from druv import mix

    open(os.path.join(folder, "w.txt"), "w").close()
    t = threading.Thread(target=mix.阅读结构化文档, args=(os.path.join(folder, "w.txt"),))
    t.start()
    t.join()


TELLERS = {"host validator": _host_validator, "library report": _library_report, "library 输出": _library_output,
           "from a worker": _from_a_worker}


def told(folder, teller):
    """A frame of a bare demo, then `teller` (TELLERS) tells the user
    something, then two frames -> {"told": what the window's strip shows}."""
    import host
    from host.notices import _strips

    screen = host.open_screen("told")
    canvas = host.Canvas(screen, folder)
    drive = Driver(host.Loop(screen, host.Demo(), headless=True, tour=host.Tour()).step)
    drive.steps(1)
    TELLERS[teller](canvas, folder)
    drive.steps(2)
    strip = _strips.get(screen.ui_manager)
    return {"told": strip.text if strip is not None and strip.visible else None}


def told_in_one_frame(folder, seconds):
    """In one frame of a bare demo: the host tells a failure on the UI
    thread, then a worker has the library print a progress line, a bare
    label (its trace would follow on standard error) and four lines for
    the user; then frames until `seconds` (the strip's SECONDS) have passed
    -> {"first": the strip's lines after the frame, "later": after the
    wait}."""
    import host
    import host.notices as notices
    from druv import mix

    notices.SECONDS = seconds
    screen = host.open_screen("told")
    drive = Driver(host.Loop(screen, host.Demo(), headless=True, tour=host.Tour()).step)
    drive.steps(1)

    def worker():
        mix.print("开始下载: 103.png")
        mix.print("请求出错，请截图联系管理员：")
        for k in range(1, 5):
            mix.print(f"第{k}件事失败了")

    host.tell(screen, "素材: 加载失败")
    t = threading.Thread(target=worker)
    t.start()
    t.join()
    drive.steps(2)
    strip = notices.strip(screen)
    first = list(getattr(strip, "lines", [strip.text]))
    time.sleep(seconds * 1.5)
    drive.steps(2)
    return {"first": first, "later": list(getattr(strip, "lines", [strip.text]))}


def strip_kept():
    """Every line the window's strip shows from now on, kept in the list
    returned."""
    from host.notices import Strip

    shown = []
    say = Strip.say

    def seen(strip, text):
        shown.append(str(text))
        say(strip, text)

    Strip.say = seen
    return shown


def strip_lines(argv, break_picture=None, stop_service=False):
    """A cloud demo run with these arguments, every line its strip shows
    kept: the picture of material `break_picture` served broken, and with
    `stop_service` the service gone once the categories have come (the
    user then opens one) -> its exit status, "shown": the lines shown,
    "temporary": the temporary folder's path."""
    import tempfile

    import cloud_service
    import demo_cloud
    import host

    shown = strip_kept()
    if break_picture:
        picture = cloud_service._picture

        def broken(path, *args, **kwargs):
            if os.path.basename(path) == f"{break_picture}.png":
                with open(path, "wb") as f:
                    f.write(b"\x89PNG not a picture")
                return
            picture(path, *args, **kwargs)

        cloud_service._picture = broken
    if stop_service:
        def tour(self, frames):
            def stopped():
                if not self.categories.item_list:
                    return False
                os.environ["DRUV_SERVER_URL"] = "http://127.0.0.1:9/"  # nothing answers there
                return host.press(self.categories.item_list[0]["action_button"])

            return host.Tour([stopped, lambda: self.failed], patient=True)

        demo_cloud.CloudDemo.tour = tour
    return {**example(argv), "shown": shown, "temporary": tempfile.gettempdir()}


def categories_without_service(argv):
    """The cloud demo run with these arguments while nothing answers at the
    service's address; once it says so, the service is up again and the
    person clicks 重新加载分类 -> its exit status, "shown": the lines its
    strip showed, "listed": the categories listed after the click."""
    import demo_cloud
    import host
    from cloud_service import CloudService

    os.environ["DRUV_SERVER_URL"] = "http://127.0.0.1:9/api/"  # nothing answers there
    shown, found, services = strip_kept(), {}, []

    def tour(self, frames):
        def up_again():
            if not (self.failed and self.retry.clip.visible):
                return False
            services.append(CloudService().start())
            os.environ["DRUV_SERVER_URL"] = services[0].url
            self.failed = False
            return host.press(self.retry.clip)

        def listed():
            found["listed"] = [row["text"] for row in self.categories.item_list]
            return bool(found["listed"]) or self.failed

        return host.Tour([up_again, listed], patient=True)

    demo_cloud.CloudDemo.tour = tour
    try:
        return {**example(argv), "shown": shown, **found}
    finally:
        for service in services:
            service.stop()


def layers_without_service(argv):
    """The cloud library run with these arguments, 猫咪's archive served
    broken (it does not unpack); once the window has said so the service
    goes down and the person presses 猫咪's 打开图层 -> its exit status,
    "shown": the lines its strip showed."""
    import cloud_service
    import host
    from host.library import LibraryDemo

    write = cloud_service.write_encrypted_zip

    def broken(path, *args, **kwargs):
        write(path, *args, **kwargs)
        with open(path, "wb") as f:
            f.write(b"PK\x03\x04 not an archive")

    cloud_service.write_encrypted_zip = broken
    services, start = [], cloud_service.CloudService.start

    def started(service):
        services.append(service)
        return start(service)

    cloud_service.CloudService.start = started
    shown = strip_kept()

    def tour(self, frames):
        dialog = self.library.clip

        def cat_row():
            rows = [r for column in dialog.file_selection_lists for r in column.item_list]
            return next((r for r in rows if r["object_id"] == 101 and r.get("action_button")), None)

        def down_then_open():
            if not any("素材解包失败" in line for line in shown) or cat_row() is None:
                return False
            services[0].stop()
            return host.press(cat_row()["action_button"])

        def retried():
            return any(line.startswith("素材下载失败：猫咪") for line in shown)

        return host.Tour([down_then_open, retried], patient=True)

    LibraryDemo.tour = tour
    return {**example(argv), "shown": shown}


# -- the Tk shell ------------------------------------------------------------------------------


def long_text_in_the_shell(argv):
    """The shell demo run with these arguments, its tour a user's who puts
    a long line in the entry -> its exit status, and "column": the colours
    the pygame pixels of the Tk column show then, where the text would run
    on."""
    import demo_shell
    import host

    seen = {}

    def tour(self, frames):
        def long_text():
            self.entry.修改文本("很长的一行字" * 40)
            return True

        def look():
            strip = self.screen.screen.subsurface((demo_shell.SCENE[0], 0, demo_shell.PANEL, 80))
            seen["column"] = sorted({tuple(strip.get_at((x, y)))[:3] for x in range(strip.get_width())
                                     for y in range(80)})
            return True

        return host.Tour([long_text, look], every=3, first=2)

    demo_shell.ShellDemo.tour = tour
    return {**example(argv), **seen}


if __name__ == "__main__":
    scenario_main(example, imported, failing_actions, patient_tour, stuck_demo, counted_frames, held_import, held_archive, told,
                  told_in_one_frame, strip_lines, categories_without_service, layers_without_service,
                  long_text_in_the_shell)
