"""游戏事件 and 游戏字体."""
import os

import pygame
import pygame_gui
import pytest


def test_type_attributes_and_order(mix):
    e = mix.游戏事件(pygame.event.Event(pygame.USEREVENT))
    assert e.列表选中 == pygame_gui.UI_SELECTION_LIST_NEW_SELECTION
    assert e.列表双击选中 == pygame_gui.UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION
    assert e.弹窗关闭 == pygame_gui.UI_WINDOW_CLOSE
    assert e.文件选中 == pygame_gui.UI_FILE_DIALOG_PATH_PICKED
    assert set(vars(e)) == {"event", "列表选中", "列表双击选中", "弹窗关闭", "文件选中"}
    props = [k for k, v in vars(mix.游戏事件).items() if isinstance(v, property)]
    assert props == ["编码", "文本", "坐标", "类型", "按钮", "元素", "键盘", "纵坐标", "横坐标", "当前按键字典"]
    assert mix.游戏事件(event=5).event == 5  # stored, never inspected


def test_mouse_button_event(mix):
    raw = pygame.event.Event(pygame.MOUSEBUTTONDOWN, pos=(3, 4), button=1)
    e = mix.游戏事件(raw)
    assert e.event is raw
    assert (e.类型, e.坐标, e.按钮) == (pygame.MOUSEBUTTONDOWN, (3, 4), 1)
    with pytest.raises(AttributeError):
        e.坐标 = (0, 0)


def test_key_event(mix):
    raw = pygame.event.Event(pygame.KEYDOWN, key=pygame.K_a, unicode="a")
    e = mix.游戏事件(raw)
    assert e.坐标 is None
    assert (e.键盘, e.编码) == (pygame.K_a, "a")
    for name in ("按钮", "文本", "元素"):
        with pytest.raises(AttributeError):
            getattr(e, name)


def test_wheel_event_fields(mix):
    raw = pygame.event.Event(pygame.MOUSEWHEEL, x=0, y=-2)
    e = mix.游戏事件(raw)
    assert (e.横坐标, e.纵坐标) == (0, -2)
    assert e.坐标 is None
    with_pos = mix.游戏事件(pygame.event.Event(pygame.MOUSEWHEEL, x=1, y=1, pos=(7, 8)))
    assert with_pos.坐标 == (7, 8)


def test_text_and_ui_events(mix):
    assert mix.游戏事件(pygame.event.Event(pygame.TEXTINPUT, text="你")).文本 == "你"
    marker = object()
    ui = mix.游戏事件(pygame.event.Event(pygame_gui.UI_BUTTON_PRESSED, ui_element=marker))
    assert ui.元素 is marker


def test_position_lookup_errors_other_than_missing_pass(mix):
    class Odd:
        @property
        def pos(self):
            raise ValueError("broken")

    with pytest.raises(ValueError):
        mix.游戏事件(Odd()).坐标


def test_pressed_keys(mix, screen, monkeypatch):
    a = mix.游戏事件(pygame.event.Event(pygame.KEYDOWN, key=1))
    b = mix.游戏事件(pygame.event.Event(pygame.USEREVENT))
    keys = a.当前按键字典
    assert type(keys) is mix.字典
    state = pygame.key.get_pressed()
    assert list(keys) == list(range(len(state)))
    assert keys == b.当前按键字典

    class State:  # a subscript that is not the tuple's own
        def __len__(self):
            return 3

        def __getitem__(self, i):
            return i == 1

    monkeypatch.setattr(pygame.key, "get_pressed", State)
    assert a.当前按键字典 == {0: False, 1: True, 2: False}


@pytest.mark.parametrize(
    "desktop_size, design, expected_points",
    [((1920, 1080), (800, 600), 60), ((800, 600), (1600, 1200), 30), ((1920, 1080), (2560, 1440), 45)],
)
def test_font_sizes_by_ratio(mix, make_screen, desktop_size, design, expected_points):
    s = make_screen(*design, desktop_size=desktop_size)
    f = mix.游戏字体(s)
    assert f.font.point_size == expected_points
    assert (f.抗锯齿, f.颜色, f.背景颜色) == (True, None, None)
    assert set(vars(f)) == {"font", "抗锯齿", "颜色", "背景颜色"}


def test_font_size_above_ratio_one(mix, monkeypatch):
    class Screen:
        适配比例 = 1.2

    made = []
    monkeypatch.setattr(pygame.font, "Font", lambda file, size: made.append((file, size)) or "font")
    monkeypatch.setattr(mix, "font_file", lambda name: f"file:{name}")
    f = mix.游戏字体(Screen(), "黑体", 40)
    assert made == [(os.fsencode("file:黑体"), 48)] and f.font == "font"  # the name as the file system holds it
    mix.游戏字体(屏幕=Screen(), 字体大小=10.9)
    assert made[-1] == (b"file:None", 13)  # 10.9 × 1.2 = 13.08, truncated


def test_font_argument_errors(mix, screen):
    with pytest.raises(TypeError):
        mix.游戏字体()
    with pytest.raises(TypeError):
        mix.游戏字体(screen, None, 40, True, None, None, "seventh")
    with pytest.raises(TypeError):
        mix.游戏字体(screen, 字号=3)


def test_render_makes_new_components(mix, screen):
    f = mix.游戏字体(screen, 颜色=(255, 255, 255), 背景颜色=(0, 0, 0))
    one, two = f.渲染("你好"), f.渲染(文字="你好")
    assert type(one) is mix.游戏组件 and one is not two and one.image is not two.image
    assert one.image.get_size() == two.image.get_size() and one.image.get_width() > one.image.get_height()
    assert one.origin_image is one.image and one._矩形 is None and one.image_path is None
    transparent = mix.游戏字体(screen, 颜色=(255, 0, 0)).渲染("A")
    assert transparent.image.get_at((0, 0)).a == 0


@pytest.mark.parametrize("text, shown", [
    ("视频：n\udcffme.mp4", "视频：n\ufffdme.mp4"),  # a file name's byte that was no UTF-8
    ("a\0b", "ab"),
    ("长" * 5000, "长" * 999 + "…"),
], ids=["not UTF-8", "NUL", "long"])
def test_render_takes_any_text_as_a_widget_does(mix, screen, text, shown):
    f = mix.游戏字体(screen, 颜色=(255, 255, 255), 背景颜色=(0, 0, 0))
    assert f.渲染(text).image.get_size() == f.渲染(shown).image.get_size()


def test_render_colour_errors_pass(mix, screen):
    with pytest.raises((TypeError, ValueError)):
        mix.游戏字体(screen, 颜色="not a colour").渲染("x")
