"""The Tk window shell and the Tk widget wrappers, under Xvfb: geometry and
centring, the root's life, embedding the pygame display, and the widgets'
options, text, typing, traces and placement."""
import os

import pytest
from helpers.processes import run_scenario
from helpers import RUNNERS
from helpers.xvfb import TK_SCREENS

tkinter = pytest.importorskip("tkinter")

RUNNER = RUNNERS / "shell_runner.py"


class RecordingTk:
    """Stands in for `tkinter` in the module namespace and keeps every root
    it makes, so a test sees each Tk() call and can destroy what a failed
    constructor left behind."""

    def __init__(self):
        self.roots = []

    def __getattr__(self, name):
        return getattr(tkinter, name)

    def Tk(self):
        root = tkinter.Tk()
        self.roots.append(root)
        return root

    def destroy_all(self):
        for root in self.roots:
            try:
                root.destroy()
            except tkinter.TclError:
                pass


@pytest.fixture
def recording_tk(mix, tk_display, monkeypatch):
    recorder = RecordingTk()
    monkeypatch.setattr(mix, "tkinter", recorder)
    yield recorder
    recorder.destroy_all()


# -- 窗口 ------------------------------------------------------------------------


def test_class_shapes(mix):
    members = {
        "窗口": ["__init__", "root", "屏幕宽度", "容器", "屏幕高度", "运行", "退出"],
        "窗口部件": ["__init__", "root", "摆放", "网格", "安装", "修改文本", "获取文本", "宽度", "高度"],
        "窗口按钮": ["__init__", "绑定点击事件"],
        "窗口标签": ["__init__"],
        "窗口输入框": ["__init__", "绑定输入事件"],
        "窗口文本框": ["__init__", "修改文本", "获取文本"],
        "窗口列表": ["__init__", "添加"],
    }
    for name, expected in members.items():
        cls = getattr(mix, name)
        assert cls.__module__ == "mix"
        assert [k for k in vars(cls) if k == "__init__" or not k.startswith("__")] == expected, name
        base = object if name in ("窗口", "窗口部件") else mix.窗口部件
        assert cls.__bases__ == (base,)
    for cls, names in ((mix.窗口, ("root", "屏幕宽度", "屏幕高度")), (mix.窗口部件, ("root", "宽度", "高度"))):
        assert all(isinstance(vars(cls)[n], property) for n in names)
    assert mix.窗口.__init__.__defaults__ == (None, None, 500, 300, "澜屿数创")
    assert mix.窗口部件.网格.__defaults__ == (0, 0, None, None)
    assert mix.窗口部件.安装.__defaults__ == (None, None, None, None)
    assert mix.窗口按钮.__init__.__defaults__ == ("",) + (None,) * 6
    assert mix.窗口标签.__init__.__defaults__ == ("",) + (None,) * 7
    assert mix.窗口输入框.__init__.__defaults__ == ("",) + (None,) * 4
    assert mix.窗口列表.__init__.__defaults__ == (None,) * 4


@pytest.mark.parametrize(
    "screen, kwargs, geometry",
    [
        (0, {}, "500x300+710+390"),
        (1, {}, "500x300+432+233"),  # 432.5 and 233.5, truncated
        (1, {"宽度": 1500, "标题": "演示"}, "1500x300+-67+233"),  # -67.5 truncates toward zero
        (1, {"横坐标": 5}, "500x300+5+233"),  # centred vertically only
        (0, {"纵坐标": 7, "高度": 201}, "500x201+710+7"),
        (0, {"横坐标": 0, "纵坐标": 0}, "500x300+0+0"),  # the root is made before the icon needs it
    ],
)
def test_geometry_title_and_centring(make_window, screen, kwargs, geometry):
    window = make_window(screen=screen, **kwargs)
    window.root.update_idletasks()
    assert window.root.wm_geometry() == geometry
    x, y = geometry.split("+")[1:]
    assert (window.横坐标, window.纵坐标) == (int(x), int(y))
    assert type(window.横坐标) is int and type(window.纵坐标) is int
    assert (window.屏幕宽度, window.屏幕高度) == TK_SCREENS[screen]
    assert window.root.title() == kwargs.get("标题", "澜屿数创")


def test_root_made_once_through_the_namespace_and_kept_after_quit(recording_tk):
    from druv import mix

    window = mix.窗口()
    assert recording_tk.roots == [window.root] and window.root is window.root
    # 运行 returns once the root is destroyed; a late safety timer fails the
    # test instead of hanging it
    stuck = []
    window.root.after(10000, lambda: (stuck.append(True), window.root.destroy()))
    window.root.after(20, window.退出)
    window.运行()
    assert not stuck
    assert window.root is recording_tk.roots[0] and len(recording_tk.roots) == 1  # no new root
    with pytest.raises(tkinter.TclError):
        window.root.winfo_exists()


@pytest.mark.parametrize(
    "kwargs, broken_logo, message",
    [
        ({}, True, "couldn't open"),
        ({"宽度": 500.0}, False, "bad geometry specifier"),
    ],
)
def test_errors_reach_the_caller(mix, recording_tk, monkeypatch, tmp_path, kwargs, broken_logo, message):
    if broken_logo:
        monkeypatch.setattr(mix, "logo_file", lambda: str(tmp_path / "missing.png"))
    with pytest.raises(tkinter.TclError, match=message):
        mix.窗口(**kwargs)
    assert len(recording_tk.roots) == 1


def test_container_fills_the_window_and_names_it_for_sdl(make_window):
    window = make_window(宽度=320, 高度=200)
    assert window.容器() is None
    window.root.update()
    (frame,) = window.root.winfo_children()
    assert os.environ["SDL_WINDOWID"] == str(frame.winfo_id())
    assert frame.pack_info()["fill"] == "both" and frame.pack_info()["expand"] == 1
    assert (frame.winfo_width(), frame.winfo_height()) == (320, 200)
    window.root.geometry("400x260")  # the frame follows the window
    window.root.update()
    assert (frame.winfo_width(), frame.winfo_height()) == (400, 260)


def in_the_frame(xvfb, name, arguments, timeout):
    """Runs the shell_runner scenario `name` on screen 0 of the test X
    server, SDL drawing through X11 -> what it returned."""
    said, _ = run_scenario(RUNNER, name, arguments, env={"DISPLAY": f"{xvfb}.0", "SDL_VIDEODRIVER": "x11"},
                           timeout=timeout)
    return said


@pytest.mark.slow
def test_pygame_display_opens_inside_the_frame(mix, xvfb):
    """With SDL's X11 driver the display opened after 容器 is the frame's
    native window: pygame's pixels appear inside the Tk window."""
    said = in_the_frame(xvfb, "display_in_frame", {}, 60)
    assert said["frame is the display"] and said["toplevel is the root"]
    inside_top_left, inside_bottom_right, outside = said["pixels"]
    assert inside_top_left == inside_bottom_right == [250, 20, 30]
    assert outside != [250, 20, 30]


@pytest.mark.slow
def test_display_in_the_frame_takes_pointer_and_keys(mix, xvfb, xdotool):
    """Clicks, pointer moves and keys that reach the X server reach the
    display opened inside the frame, as they reach a window of its own; a Tk
    button laid over the window still takes its own clicks."""
    said = in_the_frame(xvfb, "pointer_and_keys", {"xdotool": xdotool}, 120)
    assert said["events"] == [
        ["MouseButtonDown", [100, 80], 1], ["MouseButtonUp", [100, 80], 1],
        ["MouseButtonDown", [150, 90], 3], ["MouseButtonUp", [150, 90], 3],
        ["TextInput", "a", None],
    ]
    assert said["pointer"] == [150, 90]
    assert said["tk clicked"] == [True] and said["display presses"] == 0  # the button's click is Tk's alone


@pytest.mark.slow
@pytest.mark.parametrize("close", ["quit", "destroy"])  # the second: the close button's way
def test_drawing_after_the_window_goes_raises(mix, xvfb, close):
    """Once the window holding the display is gone, a frame step or drawing
    raises pygame's error (the display ended with the frame) instead of an X
    error that ends the process; the host goes on."""
    said = in_the_frame(xvfb, "drawing_after_close", {"close": close}, 60)
    assert said == {"steps": ["pygame.error"] * 3, "went on": True}


@pytest.mark.slow
@pytest.mark.parametrize("close", ["quit", "destroy"])
def test_a_host_reopens_its_window(mix, xvfb, close):
    """A host that closes its window and opens a new one, twice over: each
    new display opens inside the new window's frame and shows what is drawn
    there (Tk's X errors on the windows that went stay Tk's to handle). A
    screen opened once the last window has gone gets a window of its own,
    and the host goes on."""
    said = in_the_frame(xvfb, "reopen", {"close": close}, 90)
    assert said == {"windows": [[True, True]] * 3,
                    "after": {"SDL_WINDOWID set": False, "in a closed frame": False}, "went on": True}


# -- widgets ------------------------------------------------------------------------


def shown_text(widget):
    """What the Tk widget itself shows."""
    clip = widget.clip
    if isinstance(clip, tkinter.Text):
        return clip.get("1.0", "end-1c")
    if isinstance(clip, tkinter.Entry):
        return clip.get()
    return clip.cget("text")


@pytest.mark.parametrize("name", ["窗口按钮", "窗口标签", "窗口输入框", "窗口文本框"])
def test_text_is_shown_changed_and_read_back(mix, make_window, name):
    window = make_window()
    widget = getattr(mix, name)(window, "开始")
    assert shown_text(widget) == widget.获取文本() == "开始"
    widget.修改文本("两行\n文字")
    assert shown_text(widget) == widget.获取文本() == "两行\n文字"


def type_into(window, clip, keys):
    clip.pack()
    window.root.update()
    clip.focus_force()
    window.root.update()
    for key in keys:
        clip.event_generate("<KeyPress>", keysym=key)
    window.root.update()


@pytest.mark.parametrize("name", ["窗口输入框", "窗口文本框"])
def test_typed_text_is_read_back(mix, make_window, name):
    window = make_window()
    widget = getattr(mix, name)(window, "ab")
    widget.clip.mark_set("insert", "end") if name == "窗口文本框" else widget.clip.icursor("end")
    type_into(window, widget.clip, ["c", "d"])
    assert widget.获取文本() == "abcd"


def test_input_traces_fire_on_typing_and_on_set_and_add_up(mix, make_window):
    window = make_window()
    entry = mix.窗口输入框(window)
    first, second = [], []
    entry.绑定输入事件(lambda *args: first.append(args))
    type_into(window, entry.clip, ["x"])
    assert [a[1:] for a in first] == [("", "w")] and first[0][0] == str(entry.text_var)
    entry.修改文本("y")
    assert len(first) == 2
    entry.绑定输入事件(lambda *args: second.append(args))
    entry.修改文本("z")
    assert (len(first), len(second)) == (3, 1)


def test_second_click_binding_replaces_the_first(mix, make_window):
    window = make_window()
    button = mix.窗口按钮(window, "按")
    calls = []
    button.绑定点击事件(lambda: calls.append("first"))
    button.绑定点击事件(lambda: calls.append("second"))
    button.clip.invoke()
    assert calls == ["second"]


@pytest.mark.parametrize(
    "name, args, options",
    [
        ("窗口按钮", ("文", 12, 3, "#102030", "#f0e0d0", 7, 5),
         {"width": 12, "height": 3, "bg": "#102030", "fg": "#f0e0d0", "padx": 7, "pady": 5}),
        ("窗口标签", ("文", 12, 3, "red", "blue", 7, 5, 80),
         {"width": 12, "height": 3, "bg": "red", "fg": "blue", "padx": 7, "pady": 5, "wraplength": 80}),
        ("窗口输入框", ("文", 9, "red", "blue", "*"), {"width": 9, "bg": "red", "fg": "blue", "show": "*"}),
        ("窗口文本框", ("文", 20, 4, "red", "blue", 6, 2),
         {"width": 20, "height": 4, "bg": "red", "fg": "blue", "padx": 6, "pady": 2}),
        ("窗口列表", (8, 5, "red", "blue"), {"width": 8, "height": 5, "bg": "red", "fg": "blue"}),
    ],
)
def test_options_reach_the_tk_widget(mix, make_window, name, args, options):
    window = make_window()
    widget = getattr(mix, name)(window, *args)
    assert widget.root is window.root and widget.clip.master is window.root
    assert {k: widget.clip.cget(k) for k in options} == options


@pytest.mark.parametrize(
    "name, twin",
    [("窗口按钮", "Button"), ("窗口标签", "Label"), ("窗口输入框", "Entry"), ("窗口文本框", "Text"),
     ("窗口列表", "Listbox")],
)
def test_bare_wrapper_looks_like_a_plain_tk_widget(mix, make_window, name, twin):
    window = make_window()
    widget = getattr(mix, name)(window)
    plain = getattr(tkinter, twin)(window.root)
    assert (widget.宽度, widget.高度) == (plain.winfo_reqwidth(), plain.winfo_reqheight())
    assert [widget.clip.cget(k) for k in ("bg", "fg")] == [plain.cget(k) for k in ("bg", "fg")]
    assert widget.获取文本() == ""


def test_grid_and_pack_with_and_without_spacing(mix, make_window):
    gridded = make_window()
    a, b = mix.窗口标签(gridded, "a"), mix.窗口标签(gridded, "b")
    a.网格()
    b.网格(2, 3, 4, 5)
    pick = lambda info, *keys: tuple(info[k] for k in keys)  # noqa: E731
    assert pick(a.clip.grid_info(), "row", "column", "padx", "pady") == (0, 0, 0, 0)
    assert pick(b.clip.grid_info(), "row", "column", "padx", "pady") == (2, 3, 4, 5)

    packed = make_window()
    c, d, e = (mix.窗口标签(packed, t) for t in "cde")
    c.安装()
    d.安装(3, 4, tkinter.X, tkinter.LEFT)
    e.摆放(10, 20)
    assert pick(c.clip.pack_info(), "side", "fill", "padx", "pady") == ("top", "none", 0, 0)
    assert pick(d.clip.pack_info(), "side", "fill", "padx", "pady") == ("left", "x", 3, 4)
    packed.root.update()
    assert (e.clip.winfo_x(), e.clip.winfo_y()) == (10, 20)


def test_grid_and_container_exclude_each_other(mix, make_window):
    window = make_window()
    window.容器()
    with pytest.raises(tkinter.TclError):
        mix.窗口按钮(window, "x").网格()
    beside = mix.窗口按钮(window, "y")
    beside.安装()
    beside.摆放(5, 5)


def test_list_rows_go_before_the_index(mix, make_window):
    rows = mix.窗口列表(make_window())
    rows.添加(0, "b")
    rows.添加(0, "a")
    rows.添加(tkinter.END, "c")
    assert rows.clip.get(0, tkinter.END) == ("a", "b", "c")


def test_widgets_of_a_second_window_use_its_own_root(mix, make_window):
    make_window()  # the process's first root
    second = make_window(screen=1)
    entry = mix.窗口输入框(second, "起")
    assert entry.clip.get() == "起"
    entry.修改文本("改")
    assert entry.clip.get() == "改"
    type_into(second, entry.clip, ["x"])
    assert entry.获取文本() == "x改"
