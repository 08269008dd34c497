"""Users of the canvas icon demo in place of its tour: test_demo_icons.py
starts a scenario here by name in a fresh interpreter, which installs its
user and runs examples/demo.py with the arguments it is given
(helpers.demos.run_example), then says the demo's exit status and what the
user found (helpers.processes.say_result).

    python icons_runner.py SCENARIO JSON-KEYWORDS
"""
import sys

import pygame

from helpers import EXAMPLES
from helpers.demos import run_example
from helpers.processes import scenario_main
from ui_driving import post_button, post_click, post_motion, post_wheel

sys.path.insert(0, str(EXAMPLES))  # the demos and their host


def user_presses_once_the_menu_opens(argv):
    """A press of the user's (off every icon: the menu closes) right after
    the tour's pick opened a menu, before the tour presses its row -> the
    demo's exit status."""
    import demo_icons

    pick = demo_icons.IconDemo.pick

    def pick_then_the_user_presses(self, icon, event):
        pick(self, icon, event)
        if icon.当前菜单 and not hasattr(self, "pressed"):
            self.pressed = True
            post_button(pygame.MOUSEBUTTONDOWN, (5, 5))

    demo_icons.IconDemo.pick = pick_then_the_user_presses
    return {"status": run_example(argv)}


def every_menu_row(argv):
    """Each row of the star's menu and of the locked text's pressed as a
    user presses it (a double click opens the menu, a click the row),
    each printed as it is pressed -> the demo's exit status, "pressed":
    the rows pressed, and "done": whether all were."""
    import demo_icons
    import host

    pressed, done_all = [], []

    def tour(self, frames):
        def presses():
            for icon in (self.picture, self.text):
                done = []
                while True:
                    for _ in range(2):
                        post_click(icon.中心, tour=True)
                    yield
                    left = [label for label in icon.按钮列表 if label not in done]
                    if not left:
                        break
                    done.append(left[0])
                    menu, row = icon.当前菜单, icon.按钮列表.index(left[0])
                    pressed.append(f"{icon.别名 or icon.编号} {left[0]}")
                    print(f"按下：{pressed[-1]}", flush=True)
                    post_click((menu.start_x + 20, menu.option_start_y + row * menu.项高度 + menu.项高度 // 2),
                               tour=True)
                    yield
            done_all.append(True)
            while True:
                yield

        steps = presses()
        return host.Tour([lambda: next(steps) or True] * 200, every=2)

    demo_icons.IconDemo.tour = tour
    status = run_example(argv)
    return {"status": status, "pressed": pressed, "done": bool(done_all)}


def out_of_reach(argv):
    """The star dragged far off each edge and let go there, then shrunk by
    the wheel far past its size -> the demo's exit status, and once that
    is done "reachable": [[what, whether 16 x 16 of it is left in the
    window]], "names": [each editable icon's name]."""
    import demo_icons
    import host

    found = {}

    def tour(self, frames):
        star = self.picture
        window = self.screen.screen.get_rect()
        reachable = []

        def look(what):
            area = pygame.Rect(star.x, star.y, star.宽, star.高).clip(window)
            reachable.append([what, area.width >= 16 and area.height >= 16])

        def steps():
            for to in [(-3000, -3000), (window.width + 3000, window.height // 2),
                       (window.width // 2, window.height + 900)]:
                post_button(pygame.MOUSEBUTTONDOWN, star.中心, tour=True)
                yield
                post_motion(to, tour=True)
                post_button(pygame.MOUSEBUTTONUP, to, tour=True)
                yield
                look(f"dragged to {to}")
            for _ in range(40):
                post_wheel(-1, tour=True)
                yield
            look("shrunk")
            found.update(reachable=reachable, names=[icon.别名 for icon in self.editable])
            while True:
                yield

        walk = steps()
        return host.Tour([lambda: next(walk) or True] * 60)

    demo_icons.IconDemo.tour = tour
    status = run_example(argv)
    return {"status": status, **found}


if __name__ == "__main__":
    scenario_main(user_presses_once_the_menu_opens, every_menu_row, out_of_reach)
