"""The input dialog panel: a small panel with one button per input dialog
(坐标输入框, 通用输入框, 下拉选项输入框, 字体输入框) on a host's screen and
canvas object; every callback prints its arguments. The dialog demo shows
it alone, demo.py's basics beside its components:

    panel = add_dialog_demo(screen, board, x, y)
    ...
    handle_event(event)  # each event of the host's frame: the colour
                         # picker's result goes back to the font dialog
"""
from typing import Callable, NamedTuple

import pygame
import pygame_gui

from .loop import press


def _modules():
    from druv import animation, mix

    return mix, animation


def _printer(name):
    def callback(*args):
        print(f"{name} 回调:", ", ".join(repr(a) for a in args), flush=True)

    return callback


class DialogDemo:
    """The demo's panel, its buttons and the four dialogs they open."""

    def __init__(self, screen, board, x=20, y=20):
        _, an = _modules()
        self.screen = screen
        self.board = board
        self.panel = an.游戏面板(screen, x, y, 300, 400, 层级=4)
        self.coordinate = an.坐标输入框(board, _printer("坐标输入框"), 0, 0, 居中=True, 信息="演示")
        self.general = an.通用输入框(board, _printer("通用输入框"), 居中=True, 提示="请输入一行文字")
        self.options = an.下拉选项输入框(board, ["甲", "乙", "丙"], 居中=True, 提示="请选择一项")
        width, height = board.窗口宽度, board.窗口高度
        self.font = an.字体输入框(screen, _printer("字体输入框"), (width - 1200) // 2, (height - 500) // 2)
        openers = [
            ("坐标", self.coordinate.展现),
            ("通用", self.general.展现),
            ("下拉", self.options.展现),
            ("字体", lambda: self.font.展现("示例文字", {"图层": 1})),
        ]
        self.buttons = {}
        for row, (label, action) in enumerate(openers):
            self.buttons[label] = an.游戏按钮(
                screen, action, f"{label}输入框", 父节点=self.panel, 横坐标=20, 纵坐标=20 + 90 * row, 宽度=260,
                高度=70)

    def panels(self):
        """The dialogs open, and the font dialog's colour picker (Demo.panels)."""
        font = self.font
        out = [(d.面板.clip, d.隐藏) for d in (self.coordinate, self.general, self.options) if d.可见]
        if font.面板.可见:
            out.append((font.面板.clip, font.隐藏))
        picker = font.colour_picker
        if picker is not None and picker.alive():
            out.append((picker, picker.kill))  # the colour button comes back on as the picker goes
        return out

    def handle_event(self, event):
        raw = getattr(event, "event", event)
        if raw.type == pygame_gui.UI_COLOUR_PICKER_COLOUR_PICKED:
            if self.font.colour_picker is not None and raw.ui_element is self.font.colour_picker:
                self.font.关闭调色板(event if raw is not event else _wrap(raw))
        elif raw.type == pygame_gui.UI_DROP_DOWN_MENU_CHANGED and raw.ui_element is self.options.clip:
            print("下拉选项输入框 选中:", repr(raw.text), flush=True)

    def tour(self):
        """The steps of a headless run: open each dialog, fill it in and
        confirm it, then pick a colour for the font dialog and leave it open
        for the picture. A step is ready once what the step before it
        started (a dialog opening, the picker's colour arriving) has shown
        up, however few frames apart the host runs them."""
        font = self.font
        always = lambda: True  # noqa: E731
        closed = lambda: not (self.coordinate.可见 or self.general.可见 or self.options.可见 or font.面板.可见)  # noqa: E731
        return [
            Step(always, lambda: press(self.buttons["坐标"].clip)),
            Step(lambda: self.coordinate.可见,
                 lambda: (self.coordinate.X输入.设置文本("120"), press(self.coordinate.完成按钮.clip))),
            Step(closed, lambda: press(self.buttons["通用"].clip)),
            Step(lambda: self.general.可见,
                 lambda: (self.general.输入.设置文本("你好"), press(self.general.完成按钮.clip))),
            Step(closed, lambda: press(self.buttons["下拉"].clip)),
            Step(lambda: self.options.可见,
                 lambda: (self.options.设置选项("乙"), _report_choice(self.options), press(self.options.完成按钮.clip))),
            Step(closed, lambda: press(self.buttons["字体"].clip)),
            Step(lambda: font.面板.可见, lambda: (font.字体大小框.设置文本("24"), press(font.取色按钮.clip))),
            Step(lambda: font.colour_picker is not None,
                 lambda: (font.colour_picker.set_colour(pygame.Color(200, 40, 90)),
                          press(font.colour_picker.ok_button))),
            Step(lambda: font.has_picked, lambda: press(font.完成按钮.clip)),
            Step(closed, lambda: press(self.buttons["字体"].clip)),
        ]


class Step(NamedTuple):
    """A tour step: `action` once `ready()` says what it needs is there."""

    ready: Callable[[], bool]
    action: Callable[[], object]

    def __call__(self):
        if not self.ready():
            return False
        self.action()
        return True


def _wrap(raw):
    mix, _ = _modules()
    return mix.游戏事件(raw)


def _report_choice(options):
    print("下拉选项输入框 当前选项:", repr(options.clip.selected_option[0]), flush=True)


_current = None


def add_dialog_demo(screen, board, x=20, y=20):
    """Builds the demo on a host's screen and canvas object, its panel at
    (x, y) in design units; later events go to it through handle_event."""
    global _current
    _current = DialogDemo(screen, board, x, y)
    return _current


def handle_event(event):
    """The host's hook for each event of its frame (a 游戏事件 or a pygame
    event)."""
    if _current is not None:
        _current.handle_event(event)
