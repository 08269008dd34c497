"""Animation states of 图标 and the state panel 图标状态: adding, switching
and deleting states, the live state kept aside, presses on the panel, and
the panel's placement, hit tests and drawing."""
import os
import types

import pygame
import pytest


@pytest.fixture
def icon(make_icon):
    icon = make_icon(横坐标=100, 纵坐标=100, 宽度=40, 高度=20)
    icon.激活 = True
    return icon


def xs(icon):
    return [state["横坐标"] for state in icon.状态列表]


def press_row(icon, icon_event, row):
    """A press in the middle of a panel row, through the icon."""
    panel = icon.图标状态选项
    point = (panel.横坐标() + 30, panel.纵坐标() + row * 30 + 15)
    return icon.处理图标状态(icon_event(pos=point))


def test_states_add_switch_and_delete(icon, icon_event, canvas):
    # the first state: the present look, shown, the live state kept aside
    icon.添加动画()
    (first,) = icon.状态列表
    live = icon.当前状态备份
    assert xs(icon) == [100.0] and live["横坐标"] == 100.0 and live is not first
    assert "状态列表" not in live and first["状态列表"] is None and "缩放备份" not in first
    panel = icon.图标状态选项
    assert panel.选项列表 == ["0", "当前"] and panel.选中项 == 0 and panel.图标 is icon
    assert icon.报告() is live and live["状态列表"] is icon.状态列表
    applied = canvas.调用[-1]
    assert applied[:4] == ("调整新图标初始状态", first, icon, True)
    assert applied[4] == {"锁": False, "文本": None, "字体": "", "字体大小": "", "文本颜色": ""}

    # edit state 0, add again on row 0: the present look goes first
    icon.移动(150, 100)
    icon.添加动画()
    assert xs(icon) == [150.0, 100.0] and icon.当前状态备份 is live

    # a press on row 1 keeps the edits of row 0, then shows row 1
    icon.当前菜单 = object()
    icon.移动(170, 100)
    assert press_row(icon, icon_event, 1) is True
    assert xs(icon) == [170.0, 100.0] and icon.x == 100 and icon.当前菜单 is None
    assert icon.图标状态选项.选项列表 == ["0", "1", "当前"] and icon.图标状态选项.选中项 == 1

    # "当前" saves row 1 and puts the live state back
    icon.移动(120, 100)
    assert press_row(icon, icon_event, 2) is True
    assert xs(icon) == [170.0, 120.0] and icon.x == 100 and icon.当前状态备份 is None
    # "当前" again while live: nothing changes, the same panel stays
    panel, calls = icon.图标状态选项, len(canvas.调用)
    assert press_row(icon, icon_event, 2) is True and icon.图标状态选项 is panel and len(canvas.调用) == calls

    # delete on "当前": the last state becomes the live state
    icon.删除动画()
    assert xs(icon) == [170.0] and icon.x == 120 and icon.当前状态备份 is None
    assert icon.图标状态选项.选项列表 == ["0", "当前"] and icon.图标状态选项.选中项 == 1

    # delete the only state while it is shown: live again, no panel
    press_row(icon, icon_event, 0)
    assert icon.x == 170 and icon.当前状态备份["横坐标"] == 120.0
    icon.删除动画()
    assert xs(icon) == [] and icon.x == 120 and icon.当前状态备份 is None and icon.图标状态选项 is None
    icon.删除动画()  # no panel, no states: nothing
    assert icon.状态列表 == []


def test_deleting_a_shown_state_shows_the_next(icon):
    icon.添加动画()
    for x in (110, 120):  # appended on the "当前" row
        icon.移动(x, 100)
        icon.图标状态选项.选中项 = len(icon.状态列表)
        icon.添加动画()
    assert xs(icon) == [100.0, 110.0, 120.0]
    icon.切换状态(1)
    icon.删除动画()
    assert xs(icon) == [100.0, 120.0] and icon.x == 120 and icon.图标状态选项.选中项 == 1
    icon.删除动画()  # the last one: the same row is now "当前"
    assert xs(icon) == [100.0] and icon.当前状态备份 is None and icon.图标状态选项.选项列表 == ["0", "当前"]


def test_a_row_past_the_current_one_is_the_live_state(icon):
    icon.添加动画()
    icon.切换状态(5)
    assert icon.当前状态备份 is None and icon.图标状态选项.选中项 == 5


def test_presses_the_panel_ignores(icon, icon_event):
    assert icon.处理图标状态(icon_event(pos=(0, 0))) is False  # no panel
    icon.添加动画()
    panel = icon.图标状态选项
    assert icon.处理图标状态(icon_event(pos=(panel.横坐标(), panel.纵坐标() + 15))) is False  # on the edge
    icon.激活 = False
    assert press_row(icon, icon_event, 1) is False and icon.当前状态备份 is not None


def test_a_state_whose_file_is_gone_changes_nothing(icon, animation, media_files, capsys):
    gone = media_files.png(name="gone.png")
    icon.添加动画()
    icon.切换状态(None)
    state = icon.状态列表[0]
    state["文件"] = gone
    os.remove(gone)
    picture, panel = icon.origin_image, icon.图标状态选项
    capsys.readouterr()
    icon.切换状态(0)
    assert capsys.readouterr().out == f"文件不存在：{gone}\n"
    assert icon.当前状态备份 is None and icon.origin_image is picture and icon.图标状态选项 is panel
    # deleting on "当前" would make it the live state: it goes back instead
    icon.删除动画()
    assert list(icon.状态列表) == [state] and icon.当前状态备份 is None


def test_a_state_that_cannot_be_shown_is_not_written_over(icon, icon_event, media_files, capsys):
    icon.添加动画()
    icon.切换状态(None)
    icon.移动(130, 100)
    icon.图标状态选项.选中项 = 1  # "当前": the present look goes last
    icon.添加动画()
    icon.切换状态(None)
    gone = media_files.png(name="gone.png")
    second = icon.状态列表[1]
    second["文件"] = gone
    os.remove(gone)
    kept = dict(second)
    # a press on its row: refused, and the panel still names the live state
    assert press_row(icon, icon_event, 1) is True
    assert capsys.readouterr().out == f"文件不存在：{gone}\n"
    assert icon.图标状态选项.选中项 == 2 and icon.当前状态备份 is None and icon.x == 130
    icon.报告()
    assert dict(second) == kept
    # deleting the state before it: the next cannot show, so the live state does
    press_row(icon, icon_event, 0)
    icon.移动(110, 100)
    icon.删除动画()
    assert list(icon.状态列表) == [second] and icon.当前状态备份 is None and icon.x == 130
    assert icon.图标状态选项.选项列表 == ["0", "当前"] and icon.图标状态选项.选中项 == 1
    icon.报告()
    assert dict(second) == kept


def test_states_load_the_state_file_from_the_start_directory(animation, icon, media_files, monkeypatch):
    other = media_files.png(name="other.png", size=(30, 30))
    icon.添加动画()
    icon.切换状态(None)
    icon.状态列表[0]["文件"] = animation.转相对路径(other)
    monkeypatch.chdir(media_files.folder.parent)  # relative names still mean the start directory
    icon.切换状态(0)
    assert icon.origin_image.get_size() == (30, 30) and icon.type == "photo"


# -- 图标状态 -----------------------------------------------------------------------------------


@pytest.fixture
def panel_at(animation, make_screen, canvas_class, tmp_path):
    """panel_at(x, y, rows=4, canvas=(1280, 720)) -> 图标状态 of an icon at (x, y)"""

    def make(x, y, rows=4, size=(1280, 720), selected=None):
        canvas = canvas_class(make_screen(*size), tmp_path / "t")
        owner = types.SimpleNamespace(横坐标=x, 纵坐标=y, 画板=canvas)
        return animation.图标状态(owner, [str(k) for k in range(rows - 1)] + ["当前"], selected)

    return make


def test_panel_attributes(panel_at):
    panel = panel_at(500, 200)
    assert list(vars(panel)) == ["图标", "菜单宽度", "选项列表", "项高度", "字体", "菜单高度", "菜单表面", "选中项"]
    assert (panel.菜单宽度, panel.项高度, panel.菜单高度, panel.选中项) == (60, 30, 120, 3)
    assert panel.菜单表面.get_size() == (60, 120) and panel.菜单表面.get_alpha() == 220 and panel.字体.point_size == 15
    assert panel_at(500, 200, selected=1).选中项 == 1


@pytest.mark.parametrize("icon_at, rows, size, corner", [((500, 200), 4, (1280, 720), (440, 200)),
                                                         ((30, -20), 4, (1280, 720), (0, 0)),
                                                         ((1300, 700), 4, (1280, 720), (1220, 600)),
                                                         ((500, 50), 7, (1280, 100), (440, -110))])
def test_panel_placement(panel_at, icon_at, rows, size, corner):
    panel = panel_at(*icon_at, rows=rows, size=size)
    assert (panel.横坐标(), panel.纵坐标()) == corner
    panel.图标.横坐标 = icon_at[0] + 10  # follows the icon
    assert panel.横坐标() == min(max(icon_at[0] + 10 - 60, 0), size[0] - 60)


@pytest.mark.parametrize("point, inside, row", [((440, 250), False, 1), ((470, 320), False, 4), ((441, 201), True, 0),
                                                ((499, 319), True, 3), ((439, 250), False, -1),
                                                ((501, 250), False, -1)])
def test_panel_hits(panel_at, icon_event, point, inside, row):
    panel = panel_at(500, 200, selected=2)
    assert panel.检查(icon_event(pos=point)) is inside
    assert panel.获取点击项(point) == row
    assert panel.选中项 == (row if row != -1 else 2)  # only hits change the selection


def test_panel_drawing(animation, panel_at, monkeypatch):
    panel = panel_at(500, 200, selected=1)
    screen = panel.图标.画板.屏幕
    pointer = [(470, 230)]  # on the line between rows 0 and 1
    monkeypatch.setattr(animation, "pygame", types.SimpleNamespace(
        mouse=types.SimpleNamespace(get_pos=lambda: pointer[0]), font=pygame.font, Surface=pygame.Surface))

    def rows():
        screen.填充((0, 0, 0))
        panel.绘制(screen)
        return [screen.screen.get_at((440 + 58, 200 + 30 * k + 15))[:3] for k in range(4)]

    def seen(colour):  # the colour as the see-through panel shows it over black
        probe = pygame.Surface((1, 1))
        probe.fill(colour)
        probe.set_alpha(220)
        under = pygame.Surface((1, 1))
        under.blit(probe, (0, 0))
        return under.get_at((0, 0))[:3]

    dark, lit, plain = seen((90, 90, 90)), seen((150, 150, 150)), seen((200, 200, 200))
    assert rows() == [lit, dark, plain, plain]  # the selected row stays dark under the pointer
    pointer[0] = (470, 290)
    assert rows() == [plain, dark, lit, lit]
    panel.选中项 = 9
    pointer[0] = (0, 0)
    assert rows() == [plain] * 4
