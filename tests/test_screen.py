"""游戏屏幕: fit ratio, units, the off-screen form, the event poll, the frame
step, the snapshot, and CustomManager's focus hand-over."""
import os
import types

import pygame
import pygame_gui
import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario


class _Proxy:
    """A stand-in module: the given attributes, the rest from the real one."""

    def __init__(self, real, **override):
        self._real = real
        self.__dict__.update(override)

    def __getattr__(self, name):
        return getattr(self._real, name)


def _desktop_in_namespace(mix, monkeypatch, width, height):
    """Replaces pygame.display.Info as mix's own namespace sees it: the
    screen looks `pygame` up there each time it runs."""
    real_info = pygame.display.Info

    def info():
        return types.SimpleNamespace(current_w=width, current_h=height, real=real_info())

    display = _Proxy(pygame.display, Info=info)
    monkeypatch.setattr(mix, "pygame", _Proxy(pygame, display=display))


@pytest.mark.parametrize(
    "design, ratio, kind, size, font_points",
    [
        ((2560, 1440), 0.75, float, (1920.0, 1080.0), 7),
        ((1600, 900), 1, int, (1600, 900), 10),
        ((1920, 1080), 1.0, float, (1920.0, 1080.0), 10),
        ((1920, 1200), 0.9, float, (1728.0, 1080.0), 9),
        ((1000, 2000), 0.54, float, (540.0, 1080.0), 5),
    ],
)
def test_fit_ratio_table(mix, monkeypatch, design, ratio, kind, size, font_points):
    pygame.init()
    _desktop_in_namespace(mix, monkeypatch, 1920, 1080)
    s = mix.游戏屏幕(*design)
    assert s.适配比例 == pytest.approx(ratio) and type(s.适配比例) is kind
    assert s._fit_ratio is s.适配比例
    assert (s.宽度, s.高度) == pytest.approx(size)
    assert s.尺寸 == (s.宽, s.高) == (s.宽度, s.高度)
    assert s.screen.get_size() == tuple(int(v) for v in size)
    loaded = s.ui_manager.get_theme().get_font_dictionary().loaded_fonts
    assert f"druv_regular_aa_{font_points}" in loaded
    assert s.标准数据转实际画板(10) == font_points


def test_unit_conversions_at_three_quarters(make_screen):
    s = make_screen(2560, 1440)
    assert s.标准数据转实际画板(100) == 75 and type(s.标准数据转实际画板(100)) is int
    assert s.实际画板转标准数据(75) == 100.0
    assert s.标准数据转实际画板(3) == 2
    assert s.标准数据转实际画板(-3) == -2  # toward zero, not floor
    assert type(s).实际画板转标准数据.__doc__ == "保存就不用取整了 更精确"


def test_units_at_ratio_one(screen):
    assert screen.适配比例 == 1 and type(screen.适配比例) is int
    assert screen.标准数据转实际画板(7) == 7
    back = screen.实际画板转标准数据(7)
    assert back == 7.0 and type(back) is float


def test_constructor_state_and_environment(make_screen, mix):
    s = make_screen(800, 600, 初识横坐标=10.9, 初识纵坐标=-5)
    assert os.environ["SDL_VIDEO_WINDOW_POS"] == "10,-5"
    assert os.environ["SDL_IME_SHOW_UI"] == "1"
    assert isinstance(s.ui_manager, mix.CustomManager)
    assert s.screen is pygame.display.get_surface()
    assert s.preview_image is s.preview_image_x is s.preview_image_y is None
    assert isinstance(s.clock, type(pygame.time.Clock()))
    assert s.task_queue.empty() and s.result_queue.empty() and s.task_queue is not s.result_queue
    assert s.ui_manager.get_theme() is not None
    make_screen(800, 600)
    assert os.environ["SDL_VIDEO_WINDOW_POS"] == "50,50"


def test_argument_errors(mix, screen):
    with pytest.raises(TypeError):
        screen.标准数据转实际画板()
    with pytest.raises(TypeError):
        screen.事件(序号=1, 其它=2)
    with pytest.raises(AttributeError):
        screen.适配比例 = 2
    with pytest.raises(TypeError):
        mix.游戏屏幕(800, 600, None)  # a position that is not a number


@pytest.mark.slow
def test_offscreen_form(mix, make_screen):
    s = make_screen(4000, 3000, desktop_size=(1920, 1080), 系统=True)
    assert s.适配比例 == 1 and type(s.适配比例) is int
    assert s.screen.get_size() == (4000, 3000) and s.screen is not pygame.display.get_surface()
    assert s.screen.get_flags() & pygame.SRCALPHA == 0
    for name in ("ui_manager", "clock", "task_queue", "result_queue", "preview_image"):
        assert not hasattr(s, name), name
    pygame.event.clear()
    assert s.事件() == []  # no pending event: the UI manager is not needed
    pygame.event.post(pygame.event.Event(pygame.USEREVENT))
    with pytest.raises(AttributeError):
        s.事件()
    with pytest.raises(AttributeError):
        s.刷新()
    s.长方形((255, 0, 0), mix.游戏矩形(0, 10, 0, 10), 0)
    assert s.screen.get_at((5, 5)) == (255, 0, 0, 255)

    # In a fresh process: no window opens at all.
    said, _ = run_scenario(RUNNERS / "screen_runner.py", "offscreen", {"width": 4000, "height": 3000},
                           env={"SDL_VIDEODRIVER": "dummy"})
    assert said == {"display surface": False, "size": [4000, 3000]}


def test_caption_icon_active_and_text_input(screen, tmp_path, monkeypatch):
    screen.设置标题("标题 druv")
    assert pygame.display.get_caption()[0] == "标题 druv"
    icon = tmp_path / "icon.png"
    pygame.image.save(pygame.Surface((16, 16)), str(icon))
    assert screen.设置图标(str(icon)) is None
    with pytest.raises(FileNotFoundError):
        screen.设置图标(str(tmp_path / "missing.png"))
    assert screen.活跃 == pygame.display.get_active()
    calls = []
    monkeypatch.setattr(pygame.key, "start_text_input", lambda: calls.append("start"))
    monkeypatch.setattr(pygame.key, "stop_text_input", lambda: calls.append("stop"))
    assert screen.开启输入模式() is None and screen.关闭输入模式() is None
    assert calls == ["start", "stop"]


# -- the event poll ---------------------------------------------------------------


class _Recorder:
    """Records what reaches the UI manager; posts an event while it handles
    the first one it sees."""

    def __init__(self, manager, post=None):
        self.seen = []
        self.manager = manager
        self.post = post

    def __call__(self, event):
        self.seen.append(event)
        if self.post is not None:
            pygame.event.post(self.post)
            self.post = None
        return True  # "consumed": the poll lists it anyway


def test_event_poll_wraps_and_hands_every_event_to_the_ui(mix, screen):
    screen.事件()  # drain what opening the display queued
    late = pygame.event.Event(pygame.USEREVENT, which="late")
    recorder = _Recorder(screen.ui_manager, post=late)
    screen.ui_manager.process_events = recorder
    posted = [pygame.event.Event(pygame.USEREVENT, which=i) for i in range(3)]
    for e in posted:
        pygame.event.post(e)

    events = screen.事件(序号=7)
    assert isinstance(events, mix.列表) and events.序号 == 7
    assert all(type(e) is mix.游戏事件 for e in events)
    assert [e.event.which for e in events] == [0, 1, 2]
    assert [e.which for e in recorder.seen] == [0, 1, 2]
    assert all(w.event is r for w, r in zip(events, recorder.seen))

    # posted while the first poll ran: it comes with the next one
    again = screen.事件()
    assert again.序号 == "无"
    assert [e.event.which for e in again] == ["late"]


def test_event_poll_without_events_does_not_call_the_ui(screen):
    screen.事件()
    recorder = _Recorder(screen.ui_manager)
    screen.ui_manager.process_events = recorder
    assert screen.事件() == [] and recorder.seen == []


def test_event_poll_reaches_real_widgets(screen):
    screen.事件()
    button = pygame_gui.elements.UIButton(pygame.Rect(10, 10, 100, 40), "OK", manager=screen.ui_manager)
    for kind in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP):
        pygame.event.post(pygame.event.Event(kind, pos=(20, 20), button=1, touch=False, window=None))
    screen.事件()
    pressed = [e for e in screen.事件() if e.类型 == pygame_gui.UI_BUTTON_PRESSED]
    assert [e.元素 for e in pressed] == [button]
    button.kill()


def _key(kind, key, mod=0, unicode=""):
    return pygame.event.Event(kind, key=key, mod=mod, unicode=unicode, scancode=0, window=None)


PASTE = (pygame.K_v, pygame.KMOD_CTRL, "v")
BACKSPACE = (pygame.K_BACKSPACE, 0, "")


# What reaches pygame's queue while a frame runs long with a key held: its
# press, then a repeat every 25 ms, with no release between. Two quick
# presses each have their release.
@pytest.mark.parametrize("key, presses, held, text", [
    (PASTE, 1, 20, "粘贴的文字"),
    (PASTE, 2, 0, "粘贴的文字粘贴的文字"),
    (PASTE, 2, 5, "粘贴的文字粘贴的文字"),
    (BACKSPACE, 1, 20, "abcdef"),
    (BACKSPACE, 3, 0, "abcd"),
])
def test_a_held_key_acts_once_per_frame_however_long_the_frame(screen, key, presses, held, text):
    screen.事件()
    entry = pygame_gui.elements.UITextEntryBox(pygame.Rect(10, 10, 300, 100), "", manager=screen.ui_manager)
    screen.ui_manager.set_focus_set(entry)
    if key is BACKSPACE:
        entry.set_text("abcdefg")
    pygame.scrap.put_text("粘贴的文字")
    for n in range(presses):
        pygame.event.post(_key(pygame.KEYDOWN, *key))
        if n < presses - 1:
            pygame.event.post(_key(pygame.KEYUP, *key))
    for _ in range(held):
        pygame.event.post(_key(pygame.KEYDOWN, *key))
    events = screen.事件()
    assert len([e for e in events if e.类型 == pygame.KEYDOWN]) == presses
    assert entry.get_text() == text
    # held on: the next frame takes one repeat more
    for _ in range(held):
        pygame.event.post(_key(pygame.KEYDOWN, *key))
    screen.事件()
    assert entry.get_text() == ({PASTE: text + "粘贴的文字", BACKSPACE: text[:-1]}[key] if held else text)
    entry.kill()


# -- the frame step ----------------------------------------------------------------------


def test_refresh_draws_ui_then_preview(screen):
    screen.事件()
    panel = pygame_gui.elements.UIPanel(pygame.Rect(0, 0, 200, 200), manager=screen.ui_manager)
    screen.填充((0, 0, 0))
    screen.刷新()
    ui_colour = screen.screen.get_at((100, 100))
    assert ui_colour != (0, 0, 0, 255)  # the panel is drawn over the host's fill

    preview = pygame.Surface((30, 40))
    preview.fill((250, 10, 20))
    screen.preview_image, screen.preview_image_x, screen.preview_image_y = preview, 10, 20
    screen.填充((0, 0, 0))
    screen.刷新()
    s = screen.screen
    assert s.get_at((10, 20)) == (250, 10, 20, 255) and s.get_at((39, 59)) == (250, 10, 20, 255)
    assert s.get_at((9, 20)) == ui_colour and s.get_at((40, 60)) == ui_colour

    screen.preview_image = None
    screen.填充((0, 0, 0))
    screen.刷新()
    assert s.get_at((10, 20)) == ui_colour
    panel.kill()


def test_refresh_ticks_without_a_cap(screen):
    class Clock:
        """Records the frame step's ticks; a cap would be an argument."""

        def __init__(self):
            self.ticks = []

        def tick(self, *cap):
            self.ticks.append(cap)
            return 16

    screen.clock = Clock()
    screen.刷新()
    screen.刷新()
    assert screen.clock.ticks == [(), ()]


def test_export_gives_independent_snapshots(mix, screen):
    screen.填充((1, 2, 3))
    first = screen.导出()
    screen.填充((9, 9, 9))
    second = screen.导出()
    assert type(first) is mix.游戏组件 and first is not second
    assert first.image.get_at((0, 0)) == (1, 2, 3, 255)
    assert second.image.get_at((0, 0)) == (9, 9, 9, 255)
    assert first.origin_image is None and first.x == 0 and first.image_path is None


# -- CustomManager.set_focus_set --------------------------------------------------------------


class Element:
    def __init__(self, name, focused=False, fail=False):
        self.name, self.is_focused, self.fail = name, focused, fail
        self.calls = []

    def focus(self):
        self.calls.append("focus")
        self.is_focused = True

    def unfocus(self):
        self.calls.append("unfocus")
        if self.fail:
            raise RuntimeError("unfocus failed")
        self.is_focused = False

    def __repr__(self):
        return self.name


@pytest.fixture
def manager(screen):
    return screen.ui_manager


def test_focus_same_object_does_nothing(manager):
    a = Element("a", focused=True)
    held = {a}
    manager.focused_set = held
    manager.set_focus_set(held)
    assert a.calls == [] and manager.focused_set is held


def test_focus_none_unfocuses_everything(manager):
    a, b = Element("a", True), Element("b", True)
    manager.focused_set = {a, b}
    assert manager.set_focus_set(None) is None
    assert a.calls == b.calls == ["unfocus"] and manager.focused_set is None


def test_focus_overlapping_sets(manager):
    shared, old_only, new_only = Element("shared", True), Element("old", True), Element("new")
    manager.focused_set = {shared, old_only}
    new = {shared, new_only}
    manager.set_focus_set(new)
    assert manager.focused_set is new
    assert shared.calls == [] and old_only.calls == ["unfocus"] and new_only.calls == ["focus"]


def test_focus_a_ui_element_takes_its_focus_set(manager):
    entry = pygame_gui.elements.UITextEntryLine(pygame.Rect(0, 0, 200, 30), manager=manager)
    old = Element("old", True)
    manager.focused_set = {old}
    manager.set_focus_set(entry)
    assert old.calls == ["unfocus"]
    assert manager.focused_set == entry.get_focus_set() and entry.is_focused
    entry.kill()


def test_focus_other_kinds_leave_none(manager):
    a = Element("a", True)
    manager.focused_set = {a}
    manager.set_focus_set([a])  # a list is neither an element nor a set
    assert a.calls == ["unfocus"] and manager.focused_set is None


def test_focus_error_is_reported_not_raised(manager, capsys):
    bad = Element("bad", True, fail=True)
    old = {bad}
    manager.focused_set = old
    assert manager.set_focus_set({Element("x")}) is None
    out, err = capsys.readouterr()
    assert out == "焦点系统异常，请截图发给管理员：\n"
    assert "Traceback" in err and "RuntimeError: unfocus failed" in err
    assert manager.focused_set is old
