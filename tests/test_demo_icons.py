"""The canvas icon demo runs headless through demo.py: its tour of real
pointer events opens the menu, adds states and switches between them, and
its last frame shows every kind of icon."""

import pytest
from PIL import Image

from helpers import RUNNERS
from helpers.demos import demo_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "icons_runner.py"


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


def icons_scenario(name, *argv, **arguments):
    """icons_runner's user `name` (given these keyword `arguments` too) on
    the icon demo run headless with these options -> (the demo's exit
    status, what the user found, the lines printed, its standard error)."""
    return demo_scenario(RUNNER, name, {"argv": ["--icons", "--headless", *map(str, argv)], **arguments}, timeout=180)


def test_user_input_stops_the_tour(tmp_path):
    """A press of the user's during the tour (here one that closes the menu
    the tour has just opened, before the tour presses its row) ends the
    tour; the demo runs on to its last frame."""
    status, _, lines, stderr = icons_scenario("user_presses_once_the_menu_opens", "--frames", 60,
                                              "--out", tmp_path / "icons.png")
    assert status == 0, stderr
    assert lines[-1] == "60 frames"
    assert [line.split("，")[0] for line in lines if line.startswith(("选中", "菜单：", "导览"))] == [
        "选中 星星", "导览停止：用户操作"]


def test_every_menu_row_runs():
    """Each row of the star's menu and of the locked text's, pressed as a
    user presses it: a double click opens the menu, a click the row."""
    status, found, lines, stderr = icons_scenario("every_menu_row", "--frames", 200)
    assert status == 0, stderr[-3000:]
    assert "Traceback" not in stderr and "Error" not in stderr
    pressed = found["pressed"]
    assert found["done"] and {"组合", "取消组合", "设置坐标", "删除", "锁定"} <= {row.split(" ", 1)[1] for row, _ in pressed}, found
    assert [line for line in lines if line.startswith("按下：")] == [f"按下：{row}" for row, _ in pressed]
    assert "画板.组合()" in lines and "菜单：组合" in lines
    # a row the host carries out, or has no part for, says in the window what became of it
    host_rows = {"修改动作", "编辑文本", "替换", "导出", "上浮", "下浮", "组合", "取消组合", "导入模板", "融合", "复制",
                 "镜像", "锁定", "解锁", "重置", "删除"}
    silent = [row for row, told in pressed if row.split(" ", 1)[1] in host_rows and not told]
    assert silent == [], pressed


@pytest.mark.parametrize("row, typed, says", [
    ("循环动画", "0", "要大于 0 的整数：'0'"),
    ("循环动画", "-3", "要大于 0 的整数：'-3'"),
    ("循环动画", "三", "无效的数字：'三'"),
    ("设置比例", "1e9", "设置比例：星星的比例没有变"),
    ("设置比例", "-2", "设置比例：比例要大于 0"),
    ("设置比例", "0", "设置比例：比例要大于 0"),
    ("设置比例", "0.0", "设置比例：比例要大于 0"),
    ("设置比例", "00", "设置比例：比例要大于 0"),
], ids=["loop 0", "loop -3", "loop 三", "scale 1e9", "scale -2", "scale 0", "scale 0.0", "scale 00"])
def test_a_number_the_menus_dialogs_refuse_is_said(row, typed, says):
    status, found, _, stderr = icons_scenario("numbers_typed", "--frames", 200, typed=[[row, typed], ["循环动画", "2"]])
    assert status == 0, stderr[-3000:]
    (_, _, told), (_, _, fine) = found["told"]
    assert any(line.startswith(says) for line in told), found
    assert fine == [] and found["after"] == [2, 1], found  # what is accepted is done, and says nothing


def test_a_dialog_of_the_menu_holds_the_canvas_until_it_closes():
    """While 循环动画's dialog asks, the star opens no menu (Esc would
    close the dialog under it); once it is closed, the star's menu opens."""
    status, found, _, stderr = icons_scenario("menu_over_a_dialog", "--frames", 120)
    assert status == 0, stderr[-3000:]
    assert found["after"] == [[True, False], [False, False], [False, True]], found


# The star dragged far off each edge and let go there, then shrunk by the
# wheel far past its size: each time it is left where the user can get it.
def test_an_icon_stays_where_the_user_can_get_it():
    status, said, _, stderr = icons_scenario("out_of_reach", "--frames", 60)
    assert status == 0, stderr[-3000:]
    assert len(said["reachable"]) == 4 and all(ok for _, ok in said["reachable"]), said
    # every icon a user can pick has a name for its menu's title and the log
    assert None not in said["names"], said
