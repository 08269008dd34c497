"""The demos' dialogs, boxes, panels and menus as a person meets them,
driven headless through the demos' own controls: Esc closes the topmost of
what is open before it ends a demo, and what a demo opens lands inside its
window."""
from pathlib import Path

import pytest

from helpers.processes import run_scenario
from helpers import RUNNERS
from helpers.session import session_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

ROOT = Path(__file__).resolve().parent.parent
RUNNER = RUNNERS / "panels_runner.py"


def drive(build, after, options=None, **kwargs):
    """panels_runner's demo `build` (with its `options`) in a fresh
    interpreter, what it opens opened, then `after` -> (what `after`
    found, the lines printed before)."""
    return run_scenario(RUNNER, "drive", {"build": build, "after": after, "options": options}, timeout=180,
                        **kwargs)


@pytest.mark.parametrize("build, closing", [
    # the font dialog, opened last, over the general dialog (made higher), the picker over both
    ("basics", [["通用", "字体", "调色板"], ["通用", "字体"], ["通用"], []]),
    ("library", [["云库", "图层"], ["云库"], []]),
    ("files", [["打开", "保存"], ["打开"], []]),
    ("boxes", [["素材配置", "素材生成"], ["素材配置"], []]),
    # the menu over the state panel
    ("icons_menu", [["状态", "菜单"], ["状态"], []]),
    # the scale dialog (the UI) over the state panel; the menu that opened it closed
    ("icons", [["比例", "状态"], ["状态"], []]),
    # the drop-down's open list over its dialog
    ("basics_list", [["下拉", "列表"], ["下拉"], []]),
], ids=["basics", "cloud library", "files", "boxes", "icon menu", "icon dialog", "a drop-down's list"])
def test_esc_closes_the_topmost_and_quits_only_when_nothing_is_open(cloud_service, build, closing):
    said, _ = drive(build, "escapes")
    assert said == [closing[0]] + [[names, False] for names in closing[1:]] + [[[], True]]


# -- where what opens lands --------------------------------------------------------------


@pytest.mark.parametrize("build, options, after, says", [
    ("library", None, "library_inside", [[], []]),  # names clear of 打开图层, the layer manager whole
    ("icons", {"opened": False}, "icon_menus", [["星星", True], ["标题", True]]),  # every editable icon's menu
    ("files", {"opening": "open"}, "files_opened", [True] * 9),  # nine pictures opened by double click
], ids=["cloud library", "icon menus", "opened pictures"])
def test_what_opens_lands_inside_the_window(cloud_service, build, options, after, says):
    said, _ = drive(build, after, options, cwd=ROOT / "tests")
    assert said == says


def test_the_session_layer_manager_lands_inside_the_window(cloud_service, narrated):
    """The session's library at the window's right edge, as wide as its
    file dialogs: the layer manager a material's 打开图层 opens is whole,
    its preview (where the chosen layers show) with it."""
    said, _ = session_scenario("layer_manager_in_window", narrated)
    assert said == [True, []]


# -- what the demos are told shows in the window ----------------------------------------------


@pytest.mark.parametrize("build, options, replies, says", [
    ("timeline", None, {}, "缝合 分镜1 0.0–1.0秒右边：相邻片段不是同一段声音"),
    ("library_no_layers", None, {}, "没有图层：red apple：它不是素材包，没有图层"),
    ("files", {"opening": "save unnamed"}, {}, "请输入要保存的文件名称！"),  # the system's own, through 画板.设置信息看板
    ("cloud_listing", None, {"list-material-category/": {"detail": "rate limited"}},
     "分类: 加载失败：list-material-category/：回复是 dict，不是记录列表（点「重新加载分类」再试）"),
], ids=["refused stitch", "no layers", "no file name", "failed load"])
def test_what_the_demo_is_told_shows_in_the_window_over_everything(cloud_service, build, options, replies, says):
    cloud_service.replies.update(replies)
    said, lines = drive(build, "told", options)
    assert says in lines or f"提示: {says}" in lines  # printed too
    assert said == [True, says, True, True]


# The dummy driver's desktop is 1024 x 768: the 1280 x 720 design opens at
# 1024 x 576, as wide as the desktop, like a window on a desktop no larger
# than the design. The window, and the text icon's menu at its right edge,
# land on the desktop.
def test_a_window_and_the_menu_at_its_edge_land_on_the_desktop():
    said, _ = drive("icons", "on_the_desktop", {"opened": False})
    assert said == [True, True]
