"""Users of the canvas icon demo in place of its tour: test_demo_icons.py
starts a scenario here by name in a fresh interpreter, which installs its
user and runs examples/demo.py with the arguments it is given
(helpers.demos.run_example), then says the demo's exit status and what the
user found (helpers.processes.say_result).

    python icons_runner.py SCENARIO JSON-KEYWORDS
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import sys

import pygame

from helpers import EXAMPLES
from helpers.demos import run_example
from helpers.processes import scenario_main
from ui_driving import post_button, post_click, post_esc, post_motion, post_wheel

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

    from host.notices import Strip

    pressed, done_all, told = [], [], []
    say = Strip.say

    def seen(strip, text):
        told.append(str(text))
        say(strip, text)

    Strip.say = seen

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
                    pressed.append([f"{icon.别名 or icon.编号} {left[0]}", len(told)])
                    print(f"按下：{pressed[-1][0]}", flush=True)
                    post_click((menu.start_x + 20, menu.option_start_y + row * menu.项高度 + menu.项高度 // 2),
                               tour=True)
                    yield
                    if not self.canvas.画布激活:  # the row's dialog holds the canvas: Esc closes it
                        post_esc()
                        yield
            done_all.append(True)
            while True:
                yield

        steps = presses()
        return host.Tour([lambda: next(steps) or True] * 200, every=2)

    demo_icons.IconDemo.tour = tour
    status = run_example(argv)
    # each row pressed, with what the window's strip said until the next press
    rows = [[row, told[at:following]] for (row, at), following in
            zip(pressed, [at for _, at in pressed[1:]] + [len(told)])]
    return {"status": status, "pressed": rows, "done": bool(done_all)}


def numbers_typed(argv, typed):
    """The star's 循环动画 and 设置比例 each given what `typed` holds
    ([[the row, the text], ...]) in its dialog, and 确定 -> the demo's exit
    status, "told": [[the row, the text, what the strip said]], "after":
    the star's loop count and scale."""
    import demo_icons
    import host
    from host import press
    from host.notices import Strip

    told, found = [], {}
    say = Strip.say

    def seen(strip, text):
        told.append(str(text))
        say(strip, text)

    Strip.say = seen

    def tour(self, frames):
        star = self.picture

        def steps():
            for row, text in typed:
                for _ in range(2):
                    post_click(star.中心, tour=True)
                yield
                menu, k = star.当前菜单, star.按钮列表.index(row)
                post_click((menu.start_x + 20, menu.option_start_y + k * menu.项高度 + menu.项高度 // 2), tour=True)
                yield
                dialog = star.循环次数输入框 if row == "循环动画" else star.图层比例设置
                before = len(told)
                dialog.输入.设置文本(text)
                press(dialog.完成按钮.clip)
                yield
                yield
                found.setdefault("told", []).append([row, text, told[before:]])
            found["after"] = [star.循环次数, round(star.scale_ratio, 3)]
            while True:
                yield

        walk = steps()
        return host.Tour([lambda: next(walk) or True] * 60, every=12)

    demo_icons.IconDemo.tour = tour
    return {"status": run_example(argv), **found}


def menu_over_a_dialog(argv):
    """The star's 循环动画 dialog open, then a double click on the star (it
    stands clear of the dialog), then Esc, then another double click ->
    the demo's exit status, "after": [[the dialog shown, the star's menu
    open] after the double click, after Esc, after the second double
    click]."""
    import demo_icons
    import host

    found = {"after": []}

    def tour(self, frames):
        star = self.picture

        def look():
            found["after"].append([bool(star.循环次数输入框 and star.循环次数输入框.可见), bool(star.当前菜单)])

        def steps():
            for _ in range(2):
                post_click(star.中心, tour=True)
            yield
            menu, k = star.当前菜单, star.按钮列表.index("循环动画")
            post_click((menu.start_x + 20, menu.option_start_y + k * menu.项高度 + menu.项高度 // 2), tour=True)
            yield
            for _ in range(2):
                post_click(star.中心, tour=True)
            yield
            look()
            post_esc()
            yield
            look()
            for _ in range(2):
                post_click(star.中心, tour=True)
            yield
            look()
            while True:
                yield

        walk = steps()
        return host.Tour([lambda: next(walk) or True] * 30, every=12)

    demo_icons.IconDemo.tour = tour
    return {"status": run_example(argv), **found}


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
    scenario_main(user_presses_once_the_menu_opens, every_menu_row, numbers_typed, menu_over_a_dialog, out_of_reach)
