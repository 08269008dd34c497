"""The pygame_gui widget wrappers: exact toolkit calls, design units scaled by
the fit ratio, parents as containers, and presses through the UI manager."""
import types

import pygame
import pygame_gui
import pytest
from pygame_gui.core.utility import get_default_manager, set_default_manager

from helpers.boards import Board
from ui_driving import click, frame, frames, post_keystroke, post_text, post_wheel

CHILDREN = ["游戏标签", "游戏文本", "游戏按钮", "游戏输入框"]


@pytest.fixture(autouse=True)
def quiet_queue():
    pygame.init()
    pygame.event.clear()


def build(mix, name, screen, parent, x, y, w, h):
    """A child wrapper the way the dialogs build one."""
    geometry = dict(父节点=parent, 横坐标=x, 纵坐标=y, 宽度=w, 高度=h)
    if name == "游戏输入框":
        return mix.游戏输入框(屏幕=screen, 提示="?", **geometry)
    if name == "游戏按钮":
        return mix.游戏按钮(screen, None, "A", **geometry)
    return getattr(mix, name)(screen, "A", **geometry)


class Spy:
    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return types.SimpleNamespace(kind="element")


def test_exact_toolkit_calls(mix, monkeypatch):
    """Each wrapper makes exactly one call, with exactly these arguments; a
    ratio of 1.0 counts as 1, so nothing is converted."""

    def no_conversion(v):
        raise AssertionError("converted at ratio 1")

    manager = object()
    screen = types.SimpleNamespace(适配比例=1.0, 标准数据转实际画板=no_conversion, ui_manager=manager)
    parent = types.SimpleNamespace(clip=object())
    rect = pygame.Rect(10, 20, 100, 30)
    spies = {name: Spy() for name in ("UIPanel", "UITextBox", "UIButton", "UITextEntryBox", "UILabel")}
    for name in ("UIPanel", "UITextBox", "UIButton", "UITextEntryBox"):
        monkeypatch.setattr(mix, name, spies[name])
    monkeypatch.setattr(mix, "pygame_gui", types.SimpleNamespace(elements=types.SimpleNamespace(UILabel=spies["UILabel"])))
    geometry = dict(横坐标=10, 纵坐标=20, 宽度=100, 高度=30)

    panel = mix.游戏面板(screen, 层级=9, 可见=0, **geometry)
    label = mix.游戏标签(screen, "标签", parent, **geometry)
    text = mix.游戏文本(screen, "<b>文本</b>", parent, **geometry)
    button = mix.游戏按钮(screen, print, "按钮", parent, **geometry)
    entry = mix.游戏输入框(屏幕=screen, 提示="提示", 文本="初始", 父节点=parent, **geometry)

    common = dict(relative_rect=rect, manager=manager, container=parent.clip)
    assert spies["UIPanel"].calls == [((rect,), dict(starting_height=9, manager=manager, visible=0))]
    assert spies["UILabel"].calls == [((), dict(common, text="标签"))]
    assert spies["UITextBox"].calls == [((), dict(common, html_text="<b>文本</b>", object_id="#text_display"))]
    assert spies["UIButton"].calls == [
        ((), dict(common, text="按钮", command=button.command, object_id="#push_button"))
    ]
    assert spies["UITextEntryBox"].calls == [((), dict(common, initial_text="初始", placeholder_text="提示"))]
    for wrapper in (panel, label, text, button, entry):
        assert wrapper.clip.kind == "element"
    assert (button.回调, button.事件, button.文本) == (print, None, "按钮")


@pytest.mark.filterwarnings("ignore:Label Rect is too small")
@pytest.mark.parametrize(
    "screen_fixture, design, expected",
    [
        ("screen", (10, 20, 100, 30), (10, 20, 100, 30)),
        ("screen", (-1, 0, 50, 20), (-1, 0, 50, 20)),
        ("half_screen", (101, 51, 75, 31), (50, 25, 37, 15)),
        ("half_screen", (-1, 0, 50, 21), (0, 0, 25, 10)),
    ],
)
@pytest.mark.parametrize("name", CHILDREN)
def test_child_rectangles_in_design_units(mix, request, screen_fixture, design, expected, name):
    screen = request.getfixturevalue(screen_fixture)
    panel = mix.游戏面板(screen, 200, 100, 800, 600)
    child = build(mix, name, screen, panel, *design)
    assert child.clip.relative_rect == pygame.Rect(expected)
    assert child.clip.ui_container is panel.clip.get_container()
    assert child.clip.ui_manager is screen.ui_manager


@pytest.mark.parametrize("screen_fixture, corner", [("screen", (0, 0)), ("screen", (317, 45)), ("half_screen", (634, 90))])
def test_child_at_origin_sits_at_the_panels_top_left(mix, request, screen_fixture, corner):
    screen = request.getfixturevalue(screen_fixture)
    panel = mix.游戏面板(screen, *corner, 400, 300)
    ratio = screen.适配比例
    assert panel.clip.relative_rect == pygame.Rect(int(corner[0] * ratio), int(corner[1] * ratio), int(400 * ratio), int(300 * ratio))
    button = build(mix, "游戏按钮", screen, panel, 0, 0, 100, 40)
    assert button.clip.rect.topleft == panel.clip.get_container().get_rect().topleft


def test_panel_visibility_carries_its_children(mix, screen):
    shown = mix.游戏面板(screen, 0, 0, 400, 300)
    assert shown.可见
    panel = mix.游戏面板(screen, 0, 0, 400, 300, 可见=0)
    children = [build(mix, name, screen, panel, 10, 10 + 50 * i, 100, 40) for i, name in enumerate(CHILDREN)]
    assert not panel.可见 and not any(c.clip.visible for c in children)
    panel.展现()
    assert panel.可见 and all(c.clip.visible for c in children)
    panel.隐藏()
    assert not panel.可见 and not any(c.clip.visible for c in children)
    with pytest.raises(AttributeError):
        panel.可见 = True


class Calls:
    def __init__(self):
        self.log = []

    def callback(self):
        self.log.append(("回调",))

    def text_callback(self, text):
        self.log.append(("事件", text))


@pytest.mark.parametrize(
    "callback, text_callback, expected",
    [
        ("callback", None, [("回调",)]),
        ("callback", "text_callback", [("事件", "A")]),
        ("callback", "", [("回调",)]),
        (None, "text_callback", [("事件", "A")]),
        (None, None, []),  # a button without any callback stays inert
    ],
)
def test_a_real_click_reaches_the_right_callback(mix, screen, callback, text_callback, expected):
    calls = Calls()
    panel = mix.游戏面板(screen, 50, 50, 400, 300)
    button = mix.游戏按钮(
        screen,
        getattr(calls, callback) if callback else None,
        "A",
        父节点=panel,
        横坐标=20,
        纵坐标=20,
        宽度=150,
        高度=50,
        事件=getattr(calls, text_callback) if text_callback else text_callback,
    )
    # the label shown changes; what 事件 gets is the text the button was built with
    button.设置文本("B")
    assert button.clip.text == "B" and button.文本 == "A"
    click(screen, button.clip)
    assert calls.log == expected


def test_disable_enable_and_delete(mix, half_screen):
    screen = half_screen
    pressed = []
    panel = mix.游戏面板(screen, 100, 100, 600, 400)
    button = mix.游戏按钮(screen, lambda: pressed.append(1), "A", 父节点=panel, 横坐标=50, 纵坐标=50, 宽度=200, 高度=80)
    button.失效()
    click(screen, button.clip)
    assert pressed == []
    button.生效()
    click(screen, button.clip)
    assert pressed == [1]
    rect = button.clip.rect.copy()
    button.删除()
    assert not button.clip.alive() and button.clip not in screen.ui_manager.get_sprite_group().sprites()
    click(screen, at=rect.center)
    assert pressed == [1]


def test_entry_box_text(mix, screen):
    panel = mix.游戏面板(screen, 0, 0, 400, 300)
    entry = mix.游戏输入框(屏幕=screen, 提示="请输入", 文本="初始", 父节点=panel, 横坐标=10, 纵坐标=10, 宽度=300, 高度=60)
    assert entry.获取文本() == "初始" and entry.clip.placeholder_text == "请输入"
    entry.设置文本("七")
    assert entry.获取文本() == "七"
    entry.清理()
    assert entry.获取文本() == ""


def text_pixels(screen, entry):
    """Pixels of the entry's text area (its scroll bar left out) bright as
    the theme's text is."""
    box = entry.clip.rect.copy()
    if entry.clip.scroll_bar is not None:
        box.width = entry.clip.scroll_bar.rect.left - box.left
    area = screen.screen.subsurface(box)
    return sum(1 for x in range(area.get_width()) for y in range(area.get_height()) if sum(area.get_at((x, y))[:3]) > 450)


@pytest.mark.parametrize("field", ["the shot box's items", "the shot box's backdrops", "a field 44 pixels high"])
def test_a_field_one_row_high_shows_what_is_typed_past_its_first_row(mix, make_screen, field):
    """Typed past its width, a field too low for its scroll bar's arrows
    wraps onto rows it cannot show at once: it shows the row being typed,
    and its scroll bar stays within its text."""
    screen = make_screen(1280, 720)
    if field.startswith("the shot box"):
        board = Board(screen, 1280, 720, 900, 480)
        box = mix.分镜配置框(board, lambda *args: None, 横坐标=0, 纵坐标=0)
        box.展现()
        entry = box.物品输入框 if field.endswith("items") else box.背景输入框
    else:
        panel = mix.游戏面板(screen, 0, 0, 400, 300)
        entry = mix.游戏输入框(屏幕=screen, 父节点=panel, 横坐标=10, 纵坐标=10, 宽度=240, 高度=44)
    frames(screen, 2)
    click(screen, entry.clip)
    for k in range(30):
        post_text("气球，"[k % 3])
        frame(screen)
    frames(screen, 3)
    assert len(entry.获取文本()) == 30 and entry.clip.scroll_bar is not None
    assert 0 <= entry.clip.scroll_bar.start_percentage <= 1
    assert text_pixels(screen, entry) > 40


def text_bands(screen, entry):
    """The runs of pixel rows of the entry's text area that hold text, top to
    bottom, as (first, last) rows: a row with bright pixels in three columns
    or more (the edit cursor is narrower), a run ending at three empty rows
    (less than the space between two lines)."""
    box = entry.clip.rect.copy()
    if entry.clip.scroll_bar is not None:
        box.width = entry.clip.scroll_bar.rect.left - box.left
    area = screen.screen.subsurface(box)
    inked = [sum(sum(area.get_at((x, y))[:3]) > 450 for x in range(area.get_width())) >= 3
             for y in range(area.get_height())]
    bands, gap = [], 3
    for y, ink in enumerate(inked):
        if ink and gap >= 3:
            bands.append([y, y])
        elif ink:
            bands[-1][1] = y
        gap = 0 if ink else gap + 1
    return [tuple(band) for band in bands]


def one_line_field(mix, animation, make_screen, field):
    """The field made as the session or a dialog makes it, on its screen."""
    if field.startswith("the shot box"):
        desktop = {"fit 1": (1920, 1080), "fit 0.8": (1024, 768), "fit 0.625": (800, 600)}[field.split(" at ")[1]]
        screen = make_screen(1280, 720, desktop_size=desktop)
        box = mix.分镜配置框(Board(screen, 1280, 720, 900, 480), lambda *args: None, 横坐标=0, 纵坐标=0)
        box.展现()
        return screen, box.物品输入框
    if field.startswith("the font dialog"):
        screen = make_screen(1600, 1200, desktop_size=(800, 600))
        dialog = animation.字体输入框(screen, lambda *args: None, 0, 0)
        dialog.展现("", {})
        return screen, dialog.字体框
    screen = make_screen(800, 600)
    panel = mix.游戏面板(screen, 0, 0, 400, 300)
    return screen, mix.游戏输入框(屏幕=screen, 父节点=panel, 横坐标=10, 纵坐标=10, 宽度=240,
                               高度=int(field.split()[2]))


@pytest.mark.parametrize("field", ["the shot box's items at fit 1", "the shot box's items at fit 0.8",
                                   "the shot box's items at fit 0.625", "the font dialog's font at fit 0.5",
                                   "a field 44 pixels high", "a field 50 pixels high"])
def test_a_scrolled_one_line_field_shows_its_line_alone(mix, animation, make_screen, monkeypatch, field):
    """A field that shows one line of its text, scrolled to another line by
    typing past its width, by the cursor's keys or by the wheel, shows that
    line and nothing of the line above or below it; a click on the top of
    the line shown places the cursor in that line."""
    screen, entry = one_line_field(mix, animation, make_screen, field)
    # where the toolkit reads the pointer between events (hovering, a held
    # button): where the events put it
    pointer = [entry.clip.rect.center]
    monkeypatch.setattr(entry.clip.ui_manager, "get_mouse_position", lambda: pointer[0])
    frames(screen, 2)
    click(screen, entry.clip)
    for k in range(100):  # past where the toolkit's scroll reaches in the lowest fields
        post_text("气球，"[k % 3])
        frame(screen)
    for step in ("typed", "click", pygame.K_UP, pygame.K_UP, pygame.K_DOWN, "wheel", pygame.K_END):
        row = entry.clip.text_box_layout.get_cursor_y_pos()
        if step == "click":
            pointer[0] = (entry.clip.text_wrap_rect.centerx, entry.clip.text_wrap_rect.top + 1)
            click(screen, at=pointer[0])
        elif step == "wheel":
            post_wheel(-1)
        elif step != "typed":
            post_keystroke(step)
        frames(screen, 5)
        assert entry.clip.scroll_bar is not None
        assert len(text_bands(screen, entry)) == 1, (step, text_bands(screen, entry))
        if step == "click":
            assert entry.clip.text_box_layout.get_cursor_y_pos() == row


def test_entry_box_lands_in_the_screens_manager_not_an_older_one(mix, make_screen):
    """The toolkit's default manager is the first one made in the process;
    an entry box must still join its own screen's manager."""
    older = pygame_gui.UIManager((800, 600))
    saved = get_default_manager()
    set_default_manager(older)
    try:
        screen = make_screen(800, 600)
        panel = mix.游戏面板(screen, 0, 0, 400, 300)
        entry = mix.游戏输入框(屏幕=screen, 父节点=panel, 横坐标=10, 纵坐标=10, 宽度=300, 高度=60)
    finally:
        set_default_manager(saved)
    assert entry.clip.ui_manager is screen.ui_manager
    assert entry.clip in screen.ui_manager.get_sprite_group().sprites()
    assert entry.clip not in older.get_sprite_group().sprites()


def test_text_box_replaces_its_rich_text(mix, screen):
    panel = mix.游戏面板(screen, 0, 0, 400, 300)
    box = mix.游戏文本(screen, "<b>旧</b>", panel, 10, 10, 300, 100)
    assert box.clip.html_text == "<b>旧</b>"
    box.设置文本("新<br>行")
    assert box.clip.html_text == "新<br>行"


def test_label_shows_its_text(mix, half_screen):
    panel = mix.游戏面板(half_screen, 0, 0, 400, 300)
    label = mix.游戏标签(half_screen, "标签", panel, 10, 10, 300, 60)
    assert isinstance(label.clip, pygame_gui.elements.UILabel) and label.clip.text == "标签"
