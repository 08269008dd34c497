"""The canvas icon demo runs headless through demo.py: its tour of real
pointer events opens the menu, adds states and switches between them, and
its last frame shows every kind of icon."""
from helpers import DEMO
from PIL import Image


def test_icon_demo_runs_headless(run_demo, tmp_path):
    out = tmp_path / "icons.png"
    r = run_demo("--icons", "--headless", "--frames", 110, "--out", out, timeout=180)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[-1] == "110 frames"
    tour = [line.split("，")[0] for line in lines if line.startswith(("选中", "菜单：", "状态："))]
    assert tour == ["选中 星星", "菜单：添加动画", "选中 星星", "菜单：添加动画", "状态：当前（共 2 个）", "状态：1（共 2 个）"]
    menus = [line for line in lines if line.startswith("选中")]
    assert "删除动画" not in menus[0] and "删除动画" in menus[1]  # offered once there is a state panel
    described = [line for line in lines if line.startswith("图层编号：")]
    assert [line.split("  |  ")[1] for line in described] == ["图层类型：图片", "图层类型：图片", "图层类型：视频", "图层类型：图片"]
    assert "混合模式：滤色" in described[2] and "坐标：(656, 416)" in described[3]  # the locked text never moved
    assert "| 旋转角度：0.0 |" in described[2]  # the video's sway ends level: no float noise such as -2.4e-15
    assert "动画状态数：3" in described[0] and "缩放比例：1.62" in described[0]  # two states; the wheel scaled it
    assert lines.count("  记录键数：23") == 3 and lines.count("  记录键数：24") == 1  # the text layer adds 文本

    frame = Image.open(out).convert("RGB")
    assert frame.size == (1024, 576)  # 1280 x 720 at the dummy desktop's fit ratio 0.8
    colours = {c for _, c in frame.getcolors(1 << 20)}
    assert (30, 34, 46) in colours  # background
    assert (250, 200, 60) in colours  # the star
    assert (0, 0, 255) in colours  # the group box of the developer overlay
    assert any(r > 200 and g > 200 and b < 120 for r, g, b in colours)  # the video's band, screen-blended


def test_user_input_stops_the_tour(run_demo, tmp_path):
    """A press of the user's during the tour (here one that closes the menu
    the tour has just opened, before the tour presses its row) ends the
    tour; the demo runs on to its last frame."""
    examples = str(DEMO.parent)
    prelude = f"""
        import sys, pygame
        sys.path.insert(0, {examples!r})
        import demo_icons

        pick = demo_icons.IconDemo.pick

        def pick_then_the_user_presses(self, icon, event):
            pick(self, icon, event)
            if icon.当前菜单 and not hasattr(self, "pressed"):
                self.pressed = True  # off every icon: the menu closes
                pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONDOWN, pos=(5, 5), button=1))

        demo_icons.IconDemo.pick = pick_then_the_user_presses
        """
    r = run_demo("--icons", "--headless", "--frames", 60, "--out", tmp_path / "icons.png", prelude=prelude,
                 timeout=180)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[-1] == "60 frames"
    assert [line.split("，")[0] for line in lines if line.startswith(("选中", "菜单：", "导览"))] == [
        "选中 星星", "导览停止：用户操作"]


def test_every_menu_row_runs(run_demo, tmp_path):
    """Each row of the star's menu and of the locked text's, pressed as a
    user presses it: a double click opens the menu, a click the row."""
    examples = str(DEMO.parent)
    prelude = f"""
        import sys, pygame
        sys.path.insert(0, {examples!r})
        import demo_icons, host

        def tour(self, frames):
            def click(point, times=1):
                for _ in range(times):
                    for kind in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP):
                        pygame.event.post(pygame.event.Event(kind, pos=point, button=1, tour=True))

            def presses():
                for icon in (self.picture, self.text):
                    done = []
                    while True:
                        click(icon.中心, times=2)
                        yield
                        left = [label for label in icon.按钮列表 if label not in done]
                        if not left:
                            break
                        done.append(left[0])
                        menu, row = icon.当前菜单, icon.按钮列表.index(left[0])
                        print(f"按下：{{icon.别名 or icon.编号}} {{left[0]}}", flush=True)
                        click((menu.start_x + 20, menu.option_start_y + row * menu.项高度 + menu.项高度 // 2))
                        yield
                print("按完", flush=True)
                while True:
                    yield

            steps = presses()
            return host.Tour([lambda: next(steps) or True] * 200, every=2)

        demo_icons.IconDemo.tour = tour
        """
    r = run_demo("--icons", "--headless", "--frames", 200, prelude=prelude, timeout=180)
    assert r.returncode == 0, r.stderr[-3000:]
    assert "Traceback" not in r.stderr and "Error" not in r.stderr
    lines = r.stdout.splitlines()
    pressed = [line.split(" ", 1)[1] for line in lines if line.startswith("按下：")]
    assert "按完" in lines and {"组合", "取消组合", "设置坐标", "删除", "锁定"} <= set(pressed), pressed
    assert "画板.组合()" in lines and "菜单：组合" in lines


# The star dragged far off each edge and let go there, then shrunk by the
# wheel far past its size: each time it is left where the user can get it.
OUT_OF_REACH = """
import sys, pygame
sys.path.insert(0, {examples!r})
import demo_icons, host

def tour(self, frames):
    star = self.picture
    window = self.screen.screen.get_rect()

    def post(kind, **fields):
        pygame.event.post(pygame.event.Event(kind, tour=True, **fields))

    def reachable(what):
        area = pygame.Rect(star.x, star.y, star.宽, star.高).clip(window)
        print("CASE", what, area.width >= 16 and area.height >= 16, flush=True)

    def steps():
        for to in [(-3000, -3000), (window.width + 3000, window.height // 2), (window.width // 2, window.height + 900)]:
            post(pygame.MOUSEBUTTONDOWN, pos=star.中心, button=1)
            yield
            post(pygame.MOUSEMOTION, pos=to, rel=(0, 0), buttons=(1, 0, 0))
            post(pygame.MOUSEBUTTONUP, pos=to, button=1)
            yield
            reachable(f"dragged to {{to}}")
        for _ in range(40):
            post(pygame.MOUSEWHEEL, x=0, y=-1, flipped=False, precise_x=0.0, precise_y=-1.0)
            yield
        reachable("shrunk")
        print("names", [icon.别名 for icon in self.editable], flush=True)
        while True:
            yield

    walk = steps()
    return host.Tour([lambda: next(walk) or True] * 60)

demo_icons.IconDemo.tour = tour
"""


def test_an_icon_stays_where_the_user_can_get_it(run_demo):
    r = run_demo("--icons", "--headless", "--frames", 60, prelude=OUT_OF_REACH.format(examples=str(DEMO.parent)),
                 timeout=180)
    assert r.returncode == 0, r.stderr[-3000:]
    lines = r.stdout.splitlines()
    cases = [line for line in lines if line.startswith("CASE")]
    assert len(cases) == 4 and all(line.endswith(" True") for line in cases), cases
    # every icon a user can pick has a name for its menu's title and the log
    [names] = [line for line in lines if line.startswith("names")]
    assert "None" not in names, names
