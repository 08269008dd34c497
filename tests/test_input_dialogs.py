"""The icons' input dialogs in a real pygame_gui UI: layout in design units,
centring, the canvas's modal flag, the callback convention, the drop-down's
rebuild and the font dialog with a real colour picker."""
import _thread
import time

import pygame
import pygame_gui
import pytest

from ui_driving import click, frames, raw


@pytest.fixture(autouse=True)
def quiet_queue():
    pygame.init()
    pygame.event.clear()


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)


def coordinate(an, board, **kw):
    kw.setdefault("回调", Recorder())
    kw.setdefault("默认X", 1)
    kw.setdefault("默认Y", 2)
    if not kw.get("居中"):
        kw.setdefault("横坐标", 100)
        kw.setdefault("纵坐标", 50)
    return an.坐标输入框(画板=board, **kw)


def general(an, board, **kw):
    kw.setdefault("回调", Recorder())
    if not kw.get("居中"):
        kw.setdefault("横坐标", 100)
        kw.setdefault("纵坐标", 50)
    return an.通用输入框(画板=board, **kw)


def option(an, board, **kw):
    kw.setdefault("选项列表", ["甲", "乙", "丙"])
    if not kw.get("居中"):
        kw.setdefault("横坐标", 100)
        kw.setdefault("纵坐标", 50)
    return an.下拉选项输入框(画板=board, **kw)


MODAL = [coordinate, general, option]


def element(dialog, name):
    part = getattr(dialog, name)
    return getattr(part, "clip", part)


def test_font_dialog_needs_its_arguments(animation):
    with pytest.raises(TypeError):
        animation.字体输入框(object(), print, 0)


# -- layout -------------------------------------------------------------------

COORDINATE = {"面板": (100, 50, 400, 300), "X输入": (25, 30, 150, 100), "Y输入": (225, 30, 150, 100),
              "取消按钮": (40, 200, 150, 80), "完成按钮": (210, 200, 150, 80)}
GENERAL = {"面板": (100, 50, 400, 300), "输入": (20, 30, 360, 150),
           "取消按钮": (40, 215, 150, 50), "完成按钮": (210, 215, 150, 50)}
GENERAL_WIDE = {"面板": (100, 50, 500, 200), "输入": (25, 30, 450, 100),
                "取消按钮": (90, 140, 150, 50), "完成按钮": (260, 140, 150, 50)}
OPTION = {"面板": (100, 50, 400, 400), "clip": (50, 150, 300, 70), "完成按钮": (125, 250, 150, 80)}
FONT = {"面板": (100, 50, 1200, 500), "文本框": (50, 30, 1100, 200), "取色按钮": (50, 240, 300, 90),
        "字体框": (360, 240, 300, 90), "字体大小框": (670, 240, 300, 90), "完成按钮": (500, 360, 200, 90)}


def font(an, board, **kw):
    return an.字体输入框(board.屏幕, Recorder(), 100, 50)


@pytest.mark.parametrize("screen_fixture", ["screen", "half_screen"])
@pytest.mark.parametrize(
    "make, kw, layout, layer",
    [
        (coordinate, {}, COORDINATE, 6),
        (general, {}, GENERAL, 50),
        (general, dict(面板宽度=500, 面板高度=200, 输入框比例=0.5), GENERAL_WIDE, 50),
        (option, {}, OPTION, 6),
        (font, {}, FONT, 6),
    ],
)
def test_layout_in_design_units(animation, request, board_class, screen_fixture, make, kw, layout, layer):
    screen = request.getfixturevalue(screen_fixture)
    ratio = screen.适配比例
    dialog = make(animation, board_class(screen), **kw)
    for name, design in layout.items():
        expected = pygame.Rect(*(int(v * ratio) for v in design))
        assert element(dialog, name).relative_rect == expected, name
    panel = dialog.面板.clip
    assert panel.starting_height == layer
    for name in layout:
        if name != "面板":
            assert element(dialog, name).ui_container is panel.get_container(), name


def test_option_prompt_sits_above_the_drop_down(animation, half_screen, board_class):
    dialog = option(animation, board_class(half_screen), 提示="请选择")
    boxes = [e for e in dialog.面板.clip.get_container().elements if isinstance(e, pygame_gui.elements.UITextBox)]
    assert [(b.html_text, b.relative_rect) for b in boxes] == [("请选择", pygame.Rect(10, 15, 180, 30))]


@pytest.mark.parametrize("make, size", [(coordinate, (400, 300)), (general, (400, 300)), (option, (400, 400))])
@pytest.mark.parametrize("window, x", [((300, 900), -50), ((399, 1000), 0), ((1600, 900), 600)])
def test_centring_on_the_host_window(animation, screen, board_class, make, size, window, x):
    board = board_class(screen, *window)
    dialog = make(animation, board, 居中=True, 横坐标="ignored", 纵坐标="ignored")
    assert dialog.面板.clip.relative_rect.topleft == (x, int((window[1] - size[1]) / 2))


# -- the modal flag -------------------------------------------------------------


@pytest.mark.parametrize("make", MODAL)
def test_canvas_flag_follows_showing_and_hiding(animation, board, make):
    board.画布激活 = False
    dialog = make(animation, board)
    assert board.画布激活 is True and not dialog.可见
    dialog.展现()
    assert board.画布激活 is False and dialog.可见
    dialog.展现()
    assert board.画布激活 is False and dialog.可见
    dialog.隐藏()
    assert board.画布激活 is True and not dialog.可见
    board.画布激活 = False
    dialog.隐藏()
    assert board.画布激活 is True and not dialog.可见
    with pytest.raises(AttributeError):
        dialog.可见 = True
    if make is not option:
        dialog.展现()
        assert dialog.visible is True
        dialog.隐藏()
        assert dialog.visible is False


# -- confirm, cancel and the callback convention ------------------------------------

INFOS = [None, 0, "", False]


@pytest.mark.parametrize("info", INFOS)
def test_coordinate_confirm_by_click(animation, screen, board, info):
    default_y = object()
    dialog = coordinate(animation, board, 默认X=12.5, 默认Y=default_y, 信息=info)
    assert dialog.X输入.clip.placeholder_text == "X: 12.5"
    dialog.展现()
    dialog.X输入.设置文本(" ")
    click(screen, dialog.完成按钮.clip)
    (args,) = dialog.回调.calls
    assert args[:2] == (" ", default_y) and args[1] is default_y
    if info is None:
        assert len(args) == 2
    else:
        assert len(args) == 3 and args[2] is info
    assert board.画布激活 is True and not dialog.可见
    assert dialog.X输入.获取文本() == dialog.Y输入.获取文本() == ""


def test_coordinate_defaults_come_back_unchanged(animation, board):
    dialog = coordinate(animation, board, 默认X=-3, 默认Y="7")
    dialog.展现()
    dialog.获得文本()
    assert dialog.回调.calls == [(-3, "7")]
    assert type(dialog.回调.calls[0][0]) is int
    # the placeholders were fixed when the dialog was built
    dialog.默认X = 99
    dialog.展现()
    assert dialog.X输入.clip.placeholder_text == "X: -3"


@pytest.mark.parametrize("info", INFOS)
def test_general_confirm_by_click(animation, screen, board, info):
    dialog = general(animation, board, 信息=info, 提示="请输入")
    assert dialog.输入.clip.placeholder_text == "请输入"
    dialog.展现()
    dialog.输入.设置文本("1.5")
    click(screen, dialog.完成按钮.clip)
    (args,) = dialog.回调.calls
    assert args[0] == "1.5"
    if info is None:
        assert len(args) == 1
    else:
        assert len(args) == 2 and args[1] is info
    assert not dialog.可见 and board.画布激活 is True and dialog.输入.获取文本() == ""


@pytest.mark.parametrize("typed, expected", [("", None), (" ", " "), ("abc", "abc")])
def test_general_text_goes_out_as_typed(animation, board, typed, expected):
    dialog = general(animation, board)
    dialog.展现()
    dialog.输入.设置文本(typed)
    dialog.获得文本()
    assert dialog.回调.calls == [(expected,)]


def test_general_without_callback_only_hides_and_empties(animation, board):
    dialog = general(animation, board, 回调=None)
    dialog.展现("5")
    dialog.获得文本()
    assert not dialog.可见 and board.画布激活 is True and dialog.输入.获取文本() == ""


def test_general_show_with_text(animation, board):
    dialog = general(animation, board)
    dialog.展现("7")
    assert dialog.输入.获取文本() == "7"
    for keep in ("", None):
        dialog.展现(keep)
        assert dialog.输入.获取文本() == "7"
    dialog.展现("12")
    assert dialog.输入.获取文本() == "12"


@pytest.mark.parametrize("make, fields", [(coordinate, ["X输入", "Y输入"]), (general, ["输入"])])
def test_cancel_keeps_typing_and_confirm_clears_it(animation, screen, board, make, fields):
    dialog = make(animation, board)
    dialog.展现()
    for f in fields:
        getattr(dialog, f).设置文本("3")
    click(screen, dialog.取消按钮.clip)
    assert not dialog.可见 and board.画布激活 is True and dialog.回调.calls == []
    dialog.展现()
    assert [getattr(dialog, f).获取文本() for f in fields] == ["3"] * len(fields)
    click(screen, dialog.完成按钮.clip)
    assert len(dialog.回调.calls) == 1
    dialog.展现()
    assert [getattr(dialog, f).获取文本() for f in fields] == [""] * len(fields)


def test_callback_error_passes_out_after_hiding(animation, board):
    def fails(*args):
        raise RuntimeError("callback")

    dialog = general(animation, board, 回调=fails)
    dialog.展现("x")
    with pytest.raises(RuntimeError):
        dialog.获得文本()
    assert not dialog.可见 and dialog.输入.获取文本() == ""


def test_general_closed_leaves_the_ui(animation, screen, board):
    """关闭 takes the box's elements out of the UI manager for good; a shown
    box gives the canvas its input back first, a hidden one leaves the flag
    to whatever is shown, and closing again (or showing a closed box) does
    nothing."""
    group = screen.ui_manager.get_sprite_group()
    before = set(group.sprites())
    shown, hidden = general(animation, board), general(animation, board)
    made = set(group.sprites()) - before
    assert {element(shown, name) for name in ("面板", "输入", "取消按钮", "完成按钮")} < made
    shown.展现()
    hidden.关闭()
    assert board.画布激活 is False and shown.可见
    shown.关闭()
    assert board.画布激活 is True and shown.visible is False
    assert set(group.sprites()) == before
    board.画布激活 = False
    shown.关闭()
    hidden.关闭()
    assert board.画布激活 is False and set(group.sprites()) == before
    # a closed box shown again stays gone and leaves the canvas its input
    board.画布激活 = True
    shown.展现("1")
    assert board.画布激活 is True and shown.visible is False


# -- the drop-down ------------------------------------------------------------------


def test_drop_down_selection(animation, half_screen, board_class):
    board = board_class(half_screen)
    dialog = option(animation, board)
    first = dialog.clip
    assert first.selected_option == ("甲", "甲")
    dialog.设置选项("丁")
    assert dialog.clip is first and first.selected_option == ("甲", "甲") and first.alive()
    dialog.设置选项("乙")
    second = dialog.clip
    assert second is not first and not first.alive()
    assert second.selected_option == ("乙", "乙")
    assert second.relative_rect == pygame.Rect(25, 75, 150, 35)
    assert second.ui_container is dialog.面板.clip.get_container() and second.ui_manager is half_screen.ui_manager
    assert [o[0] for o in second.options_list] == ["甲", "乙", "丙"]
    dialog.设置选项("乙")
    assert dialog.clip is not second and not second.alive() and dialog.clip.selected_option == ("乙", "乙")
    # made while hidden, the new drop-down shows with the panel and keeps its choice
    assert not dialog.clip.visible
    dialog.展现()
    assert dialog.clip.visible and dialog.clip.selected_option == ("乙", "乙")
    dialog.隐藏()
    dialog.展现()
    assert dialog.clip.selected_option == ("乙", "乙")


def test_done_button_closes_the_drop_down_dialog(animation, screen, board):
    dialog = option(animation, board)
    dialog.展现()
    click(screen, dialog.完成按钮.clip)
    assert not dialog.可见 and board.画布激活 is True


# -- the font dialog -------------------------------------------------------------------


@pytest.fixture
def font_dialog(animation, screen):
    dialog = animation.字体输入框(screen, Recorder(), 0, 0)
    return dialog


@pytest.mark.parametrize(
    "size, expected",
    [(" 16 ", 16), ("１６", 16), ("16", 16), ("", None)],
)
def test_font_confirm(font_dialog, screen, size, expected):
    info = {"编号": 3}
    font_dialog.展现("你好", info)
    font_dialog.字体大小框.设置文本(size)
    click(screen, font_dialog.完成按钮.clip)
    (args,) = font_dialog.回调.calls
    assert args == ("你好", None, None, expected, info) and args[4] is info
    assert type(args[3]) is (int if expected else type(None))
    assert not font_dialog.面板.可见
    assert font_dialog.文本框.获取文本() == "" and font_dialog.字体大小框.获取文本() == size


@pytest.mark.parametrize("size", ["0", "-3", "x", "abc", "12.5"])
def test_font_refuses_a_bad_size_and_stays_open(font_dialog, size):
    font_dialog.展现("你好")
    font_dialog.字体框.设置文本("黑体")
    font_dialog.字体大小框.设置文本(size)
    font_dialog.确定()
    assert font_dialog.回调.calls == [] and font_dialog.面板.可见
    assert font_dialog.文本框.获取文本() == "你好" and font_dialog.字体大小框.获取文本() == size
    assert font_dialog.提示标签.clip.text == "字体大小要填正整数（如 24），或者空着"  # why, in the dialog
    font_dialog.字体大小框.设置文本("20")
    font_dialog.确定()
    assert font_dialog.回调.calls == [("你好", "黑体", None, 20, None)]
    assert font_dialog.提示标签.clip.text == ""
    assert font_dialog.字体框.获取文本() == "黑体" and font_dialog.字体大小框.获取文本() == "20"


def test_font_empty_text_hides_without_callback(font_dialog):
    font_dialog.展现("旧")
    font_dialog.文本框.清理()
    font_dialog.字体框.设置文本("黑体")
    font_dialog.字体大小框.设置文本("0")
    font_dialog.确定()
    assert font_dialog.回调.calls == [] and not font_dialog.面板.可见
    assert font_dialog.字体框.获取文本() == "黑体" and font_dialog.字体大小框.获取文本() == "0"


def test_font_show_keeps_text_when_given_none(font_dialog):
    font_dialog.展现("第一")
    font_dialog.展现("")
    assert font_dialog.文本框.获取文本() == "第一" and font_dialog.文本 == ""
    font_dialog.展现(None, "信息")
    assert font_dialog.文本框.获取文本() == "第一" and font_dialog.图标信息 == "信息"


@pytest.mark.parametrize(
    "colour, hex_text, triple",
    [
        (pygame.Color(255, 0, 128), "#ff0080", (255, 0, 128)),
        (pygame.Color(0, 0, 0, 0), "#000000", (0, 0, 0)),
        ((1, 2, 3), "#010203", (1, 2, 3)),
    ],
)
def test_colour_strings(font_dialog, colour, hex_text, triple):
    assert font_dialog.color_to_hex(colour) == hex_text
    assert font_dialog.color_to_tuple(colour) == triple


def picked_events(mix, events):
    """The colour-picked notifications as the host hands them over."""
    return [mix.游戏事件(raw(e)) for e in events if raw(e).type == pygame_gui.UI_COLOUR_PICKER_COLOUR_PICKED]


def type_channel(screen, channel, value):
    """Types a value into one channel of the picker, as a user does."""
    channel.entry.set_text(str(value))
    pygame.event.post(
        pygame.event.Event(pygame_gui.UI_TEXT_ENTRY_FINISHED, ui_element=channel.entry, text=str(value))
    )
    frames(screen, 2)


def open_picker(screen, dialog):
    click(screen, dialog.取色按钮.clip)
    picker = dialog.colour_picker
    assert isinstance(picker, pygame_gui.windows.UIColourPickerDialog) and picker.alive()
    assert not dialog.取色按钮.clip.is_enabled
    return picker


def pick(mix, screen, dialog, rgb):
    picker = open_picker(screen, dialog)
    for channel, value in zip((picker.red_channel, picker.green_channel, picker.blue_channel), rgb):
        type_channel(screen, channel, value)
    events = click(screen, picker.ok_button) + frames(screen, 3)
    (event,) = picked_events(mix, events)
    dialog.关闭调色板(event)


def test_a_real_pick(mix, animation, screen, font_dialog, monkeypatch):
    made = []

    def picker_class(*args, **kwargs):
        made.append((args, kwargs))
        return pygame_gui.windows.UIColourPickerDialog(*args, **kwargs)

    monkeypatch.setattr(animation, "UIColourPickerDialog", picker_class)
    font_dialog.展现("字")
    picker = open_picker(screen, font_dialog)
    ((args, kwargs),) = made
    assert args == (pygame.Rect(160, 50, 420, 400), screen.ui_manager)
    assert kwargs == {"window_title": "调色板", "initial_colour": pygame.Color(0, 0, 0)}
    assert kwargs["initial_colour"] is not font_dialog.current_colour
    for channel, value in zip((picker.red_channel, picker.green_channel, picker.blue_channel), (255, 0, 128)):
        type_channel(screen, channel, value)
    events = click(screen, picker.ok_button) + frames(screen, 3)
    (event,) = picked_events(mix, events)
    assert not picker.alive()
    font_dialog.关闭调色板(event)
    assert font_dialog.colour_picker is None
    assert font_dialog.取色按钮.clip.text == "修改颜色(#ff0080)" and font_dialog.取色按钮.clip.is_enabled
    font_dialog.确定()
    assert font_dialog.回调.calls == [("字", None, (255, 0, 128), None, None)]
    # a later showing reports no colour until the picker gives one again
    font_dialog.展现("字")
    font_dialog.确定()
    assert font_dialog.回调.calls[-1] == ("字", None, None, None, None)
    assert font_dialog.取色按钮.clip.text == "修改颜色(#ff0080)"


@pytest.mark.parametrize("way_out", ["cancel_button", "close_window_button"])
def test_a_picker_closed_without_a_pick(mix, screen, font_dialog, way_out):
    """The colour button comes back, the dialog's colour stays what was last
    picked, and nothing counts as picked."""
    font_dialog.展现("字")
    picker = open_picker(screen, font_dialog)
    type_channel(screen, picker.red_channel, 200)
    assert picker.current_colour.r == 200
    events = click(screen, getattr(picker, way_out)) + frames(screen, 2)
    assert not picker.alive() and picked_events(mix, events) == []
    assert font_dialog.取色按钮.clip.is_enabled
    assert tuple(font_dialog.current_colour) == (0, 0, 0, 255)
    font_dialog.确定()
    assert font_dialog.回调.calls == [("字", None, None, None, None)]


def test_a_cancelled_edit_after_a_pick_keeps_the_pick(mix, screen, font_dialog):
    font_dialog.展现("字")
    pick(mix, screen, font_dialog, (255, 0, 128))
    picker = open_picker(screen, font_dialog)
    assert tuple(picker.current_colour)[:3] == (255, 0, 128)
    type_channel(screen, picker.green_channel, 255)
    click(screen, picker.cancel_button)
    frames(screen, 2)
    assert font_dialog.取色按钮.clip.is_enabled and font_dialog.取色按钮.clip.text == "修改颜色(#ff0080)"
    font_dialog.确定()
    assert font_dialog.回调.calls == [("字", None, (255, 0, 128), None, None)]
    font_dialog.展现()
    assert open_picker(screen, font_dialog).current_colour[:3] == (255, 0, 128)


def test_the_picker_hook_belongs_to_the_dialog_module(animation, screen, font_dialog):
    """The kill hook is a function of animation, made while 开启选色 ran, and
    it works from a thread with no Python frame under it."""
    font_dialog.展现("字")
    picker = open_picker(screen, font_dialog)
    hook = picker.kill
    assert hook.__qualname__ == "字体输入框.开启选色.<locals>.kill" and hook.__module__ == "animation"
    assert hook.__globals__ is vars(animation)
    _thread.start_new_thread(hook, ())
    deadline = time.monotonic() + 10
    while not font_dialog.取色按钮.clip.is_enabled and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not picker.alive() and font_dialog.取色按钮.clip.is_enabled


# -- forms on one floor ----------------------------------------------------------------------
#
# pygame_gui draws by layer: two forms made on the same layer are drawn in the
# order they were made, whichever the user opened last.


def config_box(an, board, **kw):
    from druv import mix

    return mix.分镜配置框(board, Recorder(), 居中=True)


def generation_box(an, board, **kw):
    from druv import mix

    return mix.素材生成框(board, Recorder(), 居中=True)


def shown(form):
    """Opens a form as its host does."""
    if hasattr(form, "文本框"):
        form.展现("示例", None)
    elif hasattr(form, "物品输入框"):
        form.展现("", "")
    else:
        form.展现()


def family(screen, form):
    """The layers of a form's panel and of everything inside it."""
    panel = form.面板.clip
    inside = {id(panel), id(panel.get_container())}
    layers = []
    for sprite in screen.ui_manager.get_sprite_group().sprites():
        element = sprite
        while element is not None and id(element) not in inside:
            above = getattr(element, "ui_container", None)
            element = None if above is element else above
        if element is not None:
            layers.append(sprite.layer)
    return layers


@pytest.mark.parametrize("first, last", [
    (generation_box, config_box), (config_box, generation_box),
    (font, coordinate), (coordinate, font), (font, option),
], ids=["素材生成, then 素材配置", "素材配置, then 素材生成", "字体, then 坐标", "坐标, then 字体", "字体, then 下拉"])
def test_the_form_opened_last_is_drawn_over_the_one_open_on_its_floor(animation, screen, board, cloud_service, first,
                                                                      last):
    """Each is made before the other opens it (the session makes its boxes
    together, the basics their dialogs): the one opened last is whole over
    the other, and alone it goes back to its own floor."""
    opened_last = last(animation, board)
    opened_first = first(animation, board)
    assert opened_last.面板.clip.starting_height == opened_first.面板.clip.starting_height
    shown(opened_first)
    shown(opened_last)
    frames(screen, 2)
    assert min(family(screen, opened_last)) > max(family(screen, opened_first))
    opened_first.隐藏()
    opened_last.隐藏()
    shown(opened_last)
    frames(screen, 2)
    assert opened_last.面板.clip.layer == opened_last.面板.clip.starting_height
