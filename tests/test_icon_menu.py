"""The icon's command menu and the pop-up menu 右键菜单: which labels apply,
where the menu opens, what a press runs, the forwarded commands, and the
position, scale and loop-count dialogs."""
import types
from pathlib import Path

import pygame
import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario

ALL = ["修改动作", "编辑文本", "添加动画", "循环动画", "删除动画", "替换", "循环播放", "设置坐标", "设置比例", "导出",
       "上浮", "下浮", "组合", "取消组合", "导入模板", "融合", "复制", "镜像", "锁定", "解锁", "重置", "删除"]
ALWAYS = ["设置坐标", "设置比例", "导出", "组合", "取消组合", "导入模板", "融合", "锁定", "解锁"]
FORWARDED = {"修改动作": "修改动作", "编辑文本": "编辑文本", "替换": "准备替换图层", "循环播放": "循环播放",
             "导出": "导出组合", "上浮": "上浮图标", "下浮": "下浮图标", "组合": "组合", "取消组合": "取消组合",
             "导入模板": "导入模板", "融合": "准备融合", "复制": "复制图标", "镜像": "镜像", "锁定": "锁定",
             "解锁": "解锁", "重置": "重置图层", "删除": "删除图标"}


@pytest.mark.parametrize(
    "locked, kind, info, text, panel, action_keys, expected",
    [
        (True, "video", {"name": "n"}, "字", True, False,
         ["修改动作", "编辑文本", "循环播放", "设置坐标", "设置比例", "导出", "组合", "取消组合", "导入模板", "融合",
          "锁定", "解锁"]),
        (False, "photo", None, None, False, False,
         ["添加动画", "循环动画", "替换", "设置坐标", "设置比例", "导出", "上浮", "下浮", "组合", "取消组合",
          "导入模板", "融合", "复制", "镜像", "锁定", "解锁", "重置", "删除"]),
        (False, "video", {"name": "n"}, "字", True, False, ALL),
        (False, "video", {"name": "n"}, "字", True, True, [k for k in ALL if k not in ("添加动画", "循环动画", "删除动画")]),
        (True, "gif", {}, "", False, False, ALWAYS),
    ],
)
def test_menu_labels(make_icon, canvas, locked, kind, info, text, panel, action_keys, expected):
    icon = make_icon()
    icon.锁, icon.type, icon.info, icon.文本 = locked, kind, info, text
    icon.图标状态选项 = object() if panel else None
    canvas.动作键 = action_keys
    icon.弹出菜单()
    assert icon.按钮列表 == expected
    assert icon.当前菜单.选项列表 is icon.按钮列表


@pytest.mark.parametrize("at, width, labels, expected, row", [
    # 19 rows of 50 would not fit 720: rows of 37 do; no room at the icon's
    # right for the 138 px its whole title takes: flipped to its left
    ((1200, -30), 60, 18, (1062, 0), 37),
    ((100, 600), 80, 9, (180, 110), 50),  # 10 rows of 50 fit: flipped up, to end level with the icon's bottom
])
def test_menu_placement(animation, make_screen, canvas_class, tmp_path, media_files, at, width, labels, expected, row):
    screen = make_screen(1280, 720)
    canvas = canvas_class(screen, tmp_path / "t")
    icon = animation.图标(animation.字典({"文件": media_files.png(size=(width, 10))}), canvas, 横坐标=at[0],
                        纵坐标=at[1], info={"name": "名字很长的图层"})
    icon.按钮字典 = dict.fromkeys(f"c{k}" for k in range(labels))  # the filter keeps them all
    icon.弹出菜单()
    assert icon.当前菜单.位置 == expected and icon.当前菜单.项高度 == row
    assert icon.当前菜单.图标别名 == "名字很长的..."


@pytest.mark.parametrize("labels", [9, 18, 22])  # the fewest, an unlocked picture's, every label
@pytest.mark.parametrize("ratio", [0.3, 0.45, 0.62, 0.75, 1.0])
@pytest.mark.parametrize("at", [(0, -40), (2000, 2000)])  # above the top; past the bottom right
def test_menu_rows_all_on_the_canvas(animation, make_screen, canvas_class, tmp_path, media_files, labels, ratio, at):
    """A menu taller than the canvas opens at the lower fit ratio whose rows
    just fit: its top row can be pressed, its bottom row is on the canvas,
    and the font follows the rows as at any fit ratio."""
    screen = make_screen(1280, 720, desktop_size=(int(1280 * ratio), int(720 * ratio)))
    canvas = canvas_class(screen, tmp_path / "t")
    icon = animation.图标(animation.字典({"文件": media_files.png(size=(40, 10))}), canvas, 横坐标=at[0], 纵坐标=at[1])
    icon.按钮字典 = dict.fromkeys(ALL[:labels])
    icon.type, icon.info, icon.文本, icon.图标状态选项 = "video", {"name": "n"}, "字", object()  # all kept
    icon.弹出菜单()
    menu, height, rows = icon.当前菜单, canvas.实际画布高度, labels + 1
    assert len(menu.选项列表) == labels
    assert 0 <= menu.manu_y and menu.option_start_y + labels * menu.项高度 <= height
    assert menu.获取点击项((menu.start_x + 1, menu.option_start_y + 1)) == 0
    own_row = int(50 * screen.适配比例)
    if rows * own_row <= height:
        assert menu.项高度 == own_row  # it fits as it is: nothing changes
    else:
        assert rows * menu.项高度 <= height < rows * (menu.项高度 + 1)  # lowered just enough
    assert menu.字体.point_size == animation.右键菜单((0, 0), [], None, menu.项高度 / 50).字体.point_size


# An icon at each edge and corner of a 1280 x 720 window (and wholly past
# two of them), at fit ratio 1 and on a smaller desktop.
EDGES = [(10, 300), (1230, 300), (600, 10), (600, 690), (10, 10), (1230, 690), (1500, 900), (-300, -200)]


@pytest.mark.parametrize("ratio", [1.0, 0.625])
@pytest.mark.parametrize("at", EDGES)
def test_a_menu_shows_its_texts_whole_inside_the_window(animation, make_screen, canvas_class, tmp_path, media_files,
                                                         ratio, at):
    """Every label and the title show whole, and the menu lies inside the
    window: beside the icon where there is room (flipped to its left, or
    up, where the right or the bottom has none), never over it then."""
    screen = make_screen(1280, 720, desktop_size=(int(1280 * ratio), int(720 * ratio)))
    canvas = canvas_class(screen, tmp_path / "t")
    x, y = (round(v * screen.适配比例) for v in at)
    icon = animation.图标(animation.字典({"文件": media_files.png(size=(40, 30))}), canvas, 横坐标=x, 纵坐标=y)
    icon.按钮字典 = dict.fromkeys(ALL[:12])
    icon.type, icon.info, icon.文本, icon.图标状态选项, icon.别名 = "video", {"n": 1}, "字", object(), "一二三四五六"
    icon.弹出菜单()
    menu = icon.当前菜单
    window = screen.screen.get_rect()
    shown = pygame.Rect(menu.位置, menu.菜单表面.get_size())
    assert window.contains(shown), (shown, window)
    assert menu.菜单宽度 == shown.width
    for text in [menu.图标别名, *menu.选项列表]:
        assert 5 + menu.字体.size(text)[0] <= shown.width - 5, (text, shown.width)
    own = pygame.Rect(icon.横坐标, icon.纵坐标, icon.宽, icon.高).clip(window)
    beside = own.left >= shown.width or window.right - own.right >= shown.width
    if own and beside:
        assert not shown.colliderect(own), (shown, own)
    if own and shown.left < own.left:  # flipped left: the menu ends where the icon begins
        assert shown.right == own.left
    assert menu.获取点击项((shown.left + 1, menu.option_start_y + 1)) == 0


def test_press_on_the_menu(make_icon, canvas, icon_event, screen):
    icon = make_icon(横坐标=100, 纵坐标=40)
    assert icon.处理图标菜单(icon_event(pos=(0, 0))) is False  # no menu
    icon.弹出菜单()
    menu = icon.当前菜单
    x, top = menu.位置
    assert icon.处理图标菜单(icon_event(pos=(x + 10, top + 10))) is False and icon.当前菜单 is menu  # title row
    assert icon.处理图标菜单(icon_event(pos=(x - 1, top + 60))) is False and icon.当前菜单 is menu
    bottom = menu.option_start_y + len(icon.按钮列表) * menu.项高度
    assert icon.处理图标菜单(icon_event(pos=(x + 10, bottom))) is True and icon.当前菜单 is None  # bottom edge
    assert canvas.调用 == []
    icon.弹出菜单()
    row = icon.按钮列表.index("组合")
    assert icon.处理图标菜单(icon_event(pos=(x + 10, menu.option_start_y + row * menu.项高度 + 3))) is True
    assert canvas.names() == ["组合"] and icon.当前菜单 is None


def test_a_failing_command_leaves_the_menu_open(make_icon, canvas, icon_event):
    icon = make_icon()
    icon.弹出菜单()
    canvas.组合 = lambda: 1 / 0
    menu = icon.当前菜单
    with pytest.raises(ZeroDivisionError):
        icon.处理图标菜单(icon_event(pos=(menu.start_x + 1, menu.option_start_y + icon.按钮列表.index("组合") * menu.项高度 + 1)))
    assert icon.当前菜单 is menu


def test_forwarded_commands(make_icon, canvas):
    icon = make_icon()
    for label, target in FORWARDED.items():
        assert getattr(icon, label)() is None
        assert canvas.调用[-1] == (target,)
    assert len(canvas.调用) == 17


# -- 右键菜单 ---------------------------------------------------------------------------------


@pytest.mark.parametrize("alias, title", [(None, "-"), ("", "-"), ("一二三四五", "一二三四五"),
                                          ("一二三四五六", "一二三四五...")])
def test_popup_title(animation, display, alias, title):
    assert animation.右键菜单((0, 0), [], alias, 1).图标别名 == title


@pytest.mark.parametrize("ratio, row, font", [(1, 50, 30), (0.5, 25, 15), (0.75, 37, 22), (0.01, 1, 1)])
def test_popup_sizes(animation, display, ratio, row, font):
    menu = animation.右键菜单((100, 40), ["a", "b", "c"], "x", ratio)
    assert (menu.项高度, menu.标题高度, menu.菜单宽度) == (row, row, 120)
    assert menu.菜单表面.get_size() == (120, 4 * row) and menu.菜单表面.get_alpha() == 220
    assert menu.字体.point_size == font
    assert (menu.start_x, menu.option_start_y, menu.manu_y) == (100, 40 + row, 40)
    assert set(vars(menu)) == {"图标别名", "位置", "选项列表", "项高度", "字体", "菜单宽度", "标题高度", "菜单表面",
                                "start_x", "option_start_y", "manu_y"}


@pytest.mark.parametrize("point, row", [((100, 90), 0), ((220, 189), 1), ((220, 240), 3), ((150, 89), -1),
                                        ((99, 100), -1), ((221, 100), -1), ((150, 241), -1)])
def test_popup_rows(animation, display, point, row):
    menu = animation.右键菜单((100, 40), ["a", "b", "c"], "x", 1)
    assert menu.获取点击项(point) == row
    empty = animation.右键菜单((100, 40), [], "x", 1)
    assert empty.获取点击项((110, 90)) == 0 and empty.获取点击项((110, 91)) == -1


def test_popup_draws_with_the_pointer_band(animation, screen, monkeypatch):
    menu = animation.右键菜单((100, 40), ["a", "b", "c"], "x", 1)
    for pointer, lit in [((150, 190), {1, 2}), ((150, 160), {1}), ((99, 160), set())]:  # 190: the line of rows 1, 2
        monkeypatch.setattr(animation, "pygame", types.SimpleNamespace(mouse=types.SimpleNamespace(get_pos=lambda: pointer),
                                                                      font=pygame.font, Surface=pygame.Surface))
        screen.填充((0, 0, 0))
        menu.绘制(screen)
        plain = screen.screen.get_at((100 + 118, 40 + 25))  # the title row, never lit
        bands = {i for i in range(3) if screen.screen.get_at((100 + 118, 40 + 50 * (i + 1) + 25)) != plain}
        assert bands == lit


# -- dialogs ------------------------------------------------------------------------------------


def test_position_dialog_shows_where_the_icon_is_now(make_icon, canvas):
    icon = make_icon(横坐标=15, 纵坐标=25)
    icon.设置坐标()
    dialog = icon.图层坐标设置
    assert dialog.可见 and canvas.画布激活 is False
    assert (dialog.默认X, dialog.默认Y, dialog.回调) == (15, 25, icon.成功设置坐标)
    dialog.隐藏()
    icon.移动(70, 80)
    icon.设置坐标()
    assert icon.图层坐标设置 is dialog and (dialog.默认X, dialog.默认Y) == (70, 80)
    assert dialog.X输入.clip.placeholder_text == "X: 70" and dialog.Y输入.clip.placeholder_text == "Y: 80"
    dialog.获得文本()  # both fields empty: the position now
    assert canvas.调用[-1] == ("坐标调整", 70, 80)


@pytest.mark.parametrize("x, y, moved", [("0", "40", (0, 40)), ("15", "0", (15, 0)), ("15", "40", (15, 40)),
                                         ("a", "40", None), ("15", "b", None)])
def test_position_entered(make_icon, canvas, x, y, moved):
    make_icon().成功设置坐标(x, y)
    assert canvas.调用 == ([("坐标调整", *moved)] if moved else [])


def test_position_x_rejected_first(make_icon, canvas):
    asked = []
    canvas.确保整数 = lambda v: asked.append(v) or (None if v == "x" else False)
    make_icon().成功设置坐标("x", "y")
    assert asked == ["x"]


@pytest.mark.parametrize("screen_fixture, ratio, prompt", [("canvas", 0.5, "当前比例： 0.5"),
                                                           ("half_canvas", 0.25, "当前比例： 0.5")])
def test_scale_dialog(request, make_icon, screen_fixture, ratio, prompt):
    board = request.getfixturevalue(screen_fixture)
    icon = make_icon(board)
    icon.scale_ratio = ratio
    icon.设置比例()
    dialog = icon.图层比例设置
    assert dialog.可见 and dialog.输入.clip.placeholder_text == prompt and dialog.回调 == icon.成功设置比例
    dialog.输入.设置文本("7")
    dialog.隐藏()  # cancelled, the typing left in the field
    icon.scale_ratio *= 3
    icon.设置比例()
    assert icon.图层比例设置 is dialog and dialog.可见
    assert dialog.输入.clip.placeholder_text == prompt.replace("0.5", "1.5") and dialog.输入.获取文本() == ""
    dialog.获得文本()  # the field empty: nothing to apply
    assert not [c for c in icon.画板.调用 if c[0] == "比例调整"]


@pytest.mark.slow
def test_the_scale_dialog_is_made_once(tmp_path):
    """200 openings of an icon's scale dialog (each closed again) cost one
    dialog, not one each: measured apart, by the process's memory."""
    said, _ = run_scenario(RUNNERS / "dialog_memory_runner.py", "scale_dialog_openings",
                           {"folder": str(tmp_path), "count": 200}, env={"SDL_VIDEODRIVER": "dummy"},
                           cwd=str(Path(__file__).parent))
    assert said["grown"] < 20 and said["peak grown"] < 20, said


# a 0 the validator accepts reaches the host, which says what it makes of it
@pytest.mark.parametrize("typed, expected", [("2", [("比例调整", 1.0)]), (None, []), ("x", []),
                                             ("0", [("比例调整", 0.0)])])
def test_scale_entered_in_canvas_terms(make_icon, half_canvas, typed, expected):
    make_icon(half_canvas).成功设置比例(typed)
    assert half_canvas.调用 == expected


def test_loop_count_dialog(make_icon, canvas):
    icon = make_icon()
    icon.循环动画()
    dialog = icon.循环次数输入框
    assert dialog.可见 and dialog.输入.clip.placeholder_text == "请输入要动画循环次数\n所有动画状态将会按顺序循环多次\n（仅支持输入正整数）"
    dialog.输入.设置文本("3")
    dialog.获得文本()
    assert icon.循环次数 == 3
    for typed in ("0", "x", None):
        icon.植入循环次数(typed)
        assert icon.循环次数 == 3
    icon.循环动画()
    assert icon.循环次数输入框 is dialog and dialog.输入.获取文本() == ""


# An icon's dialogs live on the screen's UI manager, whose buttons call back
# into the dialog; the icon must still go when the host lets it go.
DIALOGS = [("设置坐标", "图层坐标设置", "成功设置坐标", (40, 20), False),
           ("设置比例", "图层比例设置", "成功设置比例", (40, 20), False),
           ("循环动画", "循环次数输入框", "植入循环次数", (40, 20), False),
           ("设置比例", "图层比例设置", "成功设置比例", (1600, 1200), False),
           ("设置坐标", "图层坐标设置", "成功设置坐标", (40, 20), True),
           ("循环动画", "循环次数输入框", "植入循环次数", (40, 20), True)]


@pytest.mark.parametrize("command, kept_as, callback, picture, left_open", DIALOGS)
@pytest.mark.parametrize("way", ["dropped from the host's lists", "its own 删除"])
def test_an_icon_with_dialogs_goes_when_the_host_lets_it_go(animation, screen, tmp_path, media_files, command,
                                                            kept_as, callback, picture, left_open, way):
    import gc
    import weakref

    from host.board import Canvas

    host = Canvas(screen, tmp_path / "canvas-tmp")
    elements = screen.ui_manager.get_sprite_group().sprites

    def opened():
        record = animation.字典({"文件": media_files.png(name="p.png", size=picture)})
        icon = animation.图标(record, host)
        host.图标列表.append(icon)
        host.当前图标 = icon
        getattr(icon, command)()
        dialog = getattr(icon, kept_as)
        bound = getattr(icon, callback)
        assert dialog.回调 == bound and bound == dialog.回调 and hash(dialog.回调) == hash(bound)
        assert not dialog.回调 != bound and dialog.回调 != getattr(icon, "删除")
        if not left_open:
            dialog.隐藏()
        widgets = [dialog.面板.clip, dialog.取消按钮.clip, dialog.完成按钮.clip]
        assert set(widgets) <= set(elements())
        return weakref.ref(icon), weakref.ref(dialog), [weakref.ref(w) for w in widgets]

    icon, dialog, widgets = opened()
    assert host.画布激活 is not left_open
    if way == "its own 删除":
        icon().删除()
    else:
        host.图标列表.remove(icon())
        host.当前图标 = None
    assert host.图标列表 == [] and host.当前图标 is None
    gc.collect()
    screen.事件()  # the host's next frame takes the events the closed widgets posted
    gc.collect()
    assert icon() is None and dialog() is None
    assert [w() for w in widgets] == [None] * 3  # out of the UI manager, and gone
    assert host.画布激活 is True  # a dialog left open gives the canvas back


def test_an_icon_dialog_calls_back_while_the_icon_lives(make_icon, canvas):
    icon = make_icon()
    icon.设置比例()
    dialog = icon.图层比例设置
    dialog.输入.设置文本("2")
    dialog.获得文本()
    assert canvas.调用[-1] == ("比例调整", 2.0)
