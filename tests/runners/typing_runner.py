"""Types into one text field the system makes, key by key, as a user does:
the events a keyboard sends go through the screen's event poll and a frame
is drawn after each key. test_typing.py runs it in a subprocess, so that an
error out of the frame (or a crash) ends only this process.

    python typing_runner.py typed '{"field": FIELD}'

FIELD is a key of FIELDS. For each of its turns (turns()) the field is
emptied and left unfocused (its placeholder shows), then clicked and typed
into. The scenario says (helpers.processes.say_result), and nothing else
is printed: "shown", {turn: what the field holds after it}; "expected",
what it should hold (the text the turn's keys leave, or for a field that
takes no typing what it held before).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import sys
import tempfile
from typing import Callable, NamedTuple

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pygame  # noqa: E402
import pygame_gui  # noqa: E402
from helpers.processes import scenario_main  # noqa: E402
from ui_driving import click, frame, post_keystroke, post_text  # noqa: E402

LENGTH = 500


def _repeat(pattern):
    return (pattern * (LENGTH // len(pattern) + 1))[:LENGTH]


def _edits(line_breaks):
    """Words typed on and on, the text wrapping over rows (and broken into
    lines with Return where the field takes several): every third word
    partly typed over through a selection made with Shift+Left, every fifth
    partly taken back with Backspace over a selection. The keys, and the
    text they leave."""
    keys, text = [], ""
    for n in range(60):
        word = f"w{n:02d}abc" if n % 2 else f"第{n:02d}句话"
        end = "\n" if line_breaks and n % 4 == 1 else " "
        keys += [*word, "return" if end == "\n" else end]
        text += word + end
        if n % 3 == 2:
            keys += ["S-left"] * 3 + ["X"]
            text = text[:-3] + "X"
        elif n % 5 == 4:
            keys += ["S-left"] * 2 + ["backspace"]
            text = text[:-2]
    return keys, text


# Markup characters among the ASCII: the fields show what is typed, not
# what it would mean as markup.
TYPED = {
    "ascii": _repeat("qwertyuiopASDFGHJKL0123456789<b>&amp;;'\"!?"),
    "words": _repeat("the quick brown fox jumps over a lazy dog "),
    "chinese": _repeat("今天是个好日子我们出发吧，山川湖海。"),
    "emoji": _repeat("😀🎉🐍🌟👍🚀"),
}


def turns(line_breaks):
    """turn: (keys, the text they leave); a key is a character or a named
    key. Return ends a one-line field's input instead of breaking a line."""
    return {**{label: (list(text), text) for label, text in TYPED.items()}, "edits": _edits(line_breaks)}


NAMED_KEYS = {"S-left": (pygame.K_LEFT, pygame.KMOD_SHIFT), "backspace": (pygame.K_BACKSPACE, 0),
              "return": (pygame.K_RETURN, 0)}


class Field(NamedTuple):
    """The pygame_gui element a user clicks, and what reads its text; a
    field that takes no typing (a text display) keeps the text it shows."""

    element: object
    text: Callable[[], str]
    takes_typing: bool = True


def _board(screen):
    from host.board import Board

    return Board(screen, 1280, 720)


def _input_dialog(screen, an, name, part):
    board = _board(screen)
    if name == "坐标输入框":
        dialog = an.坐标输入框(board, print, 0, 0, 居中=True)
    else:
        dialog = an.通用输入框(board, print, 居中=True, 提示="请输入一行文字")
    dialog.展现()
    entry = getattr(dialog, part)
    return Field(entry.clip, entry.获取文本)


def _option_prompt(screen, an):
    dialog = an.下拉选项输入框(_board(screen), ["甲", "乙"], 居中=True, 提示="请选择一项")
    dialog.展现()
    (prompt,) = [e for e in dialog.面板.clip.get_container().elements if type(e) is pygame_gui.elements.UITextBox]
    return Field(prompt, lambda: prompt.html_text, takes_typing=False)


def _font_dialog(screen, an, part):
    dialog = an.字体输入框(screen, print, 40, 100)
    dialog.展现("示例文字", None)
    entry = getattr(dialog, part)
    return Field(entry.clip, entry.获取文本)


def _entry_box(screen, mix, hint="提示", height=150):
    entry = mix.游戏输入框(屏幕=screen, 提示=hint, 横坐标=100, 纵坐标=100, 宽度=400, 高度=height)
    return Field(entry.clip, entry.获取文本)


def _text_box(screen, mix):
    box = mix.游戏文本(screen, "一段<b>文字</b>", 横坐标=100, 纵坐标=100, 宽度=400, 高度=150)
    return Field(box.clip, lambda: box.clip.html_text, takes_typing=False)


def _file_dialog(screen, mix, kind, part):
    folder = tempfile.mkdtemp()
    dialog = getattr(mix, kind)(pygame.Rect(20, 5, 620, 590), screen.ui_manager, initial_file_path=folder)
    line = getattr(dialog, part)
    return Field(line, line.get_text)


def _shot_box(screen, mix, part):
    box = mix.分镜配置框(_board(screen), print, 居中=True)
    box.展现()
    entry = getattr(box, part)
    return Field(entry.clip, entry.获取文本)


FIELDS = {
    "坐标输入框.X输入": lambda screen, mix, an: _input_dialog(screen, an, "坐标输入框", "X输入"),
    "坐标输入框.Y输入": lambda screen, mix, an: _input_dialog(screen, an, "坐标输入框", "Y输入"),
    "通用输入框.输入": lambda screen, mix, an: _input_dialog(screen, an, "通用输入框", "输入"),
    "下拉选项输入框.提示": lambda screen, mix, an: _option_prompt(screen, an),
    "字体输入框.文本框": lambda screen, mix, an: _font_dialog(screen, an, "文本框"),
    "字体输入框.字体框": lambda screen, mix, an: _font_dialog(screen, an, "字体框"),
    "字体输入框.字体大小框": lambda screen, mix, an: _font_dialog(screen, an, "字体大小框"),
    "游戏输入框": lambda screen, mix, an: _entry_box(screen, mix),
    # a placeholder that needs a scroll bar, which goes when the box takes the focus
    "游戏输入框.长提示": lambda screen, mix, an: _entry_box(screen, mix, "很长的提示 " * 40, 60),
    "游戏文本": lambda screen, mix, an: _text_box(screen, mix),
    "CustomFileDialog.file_path_text_line": lambda screen, mix, an: _file_dialog(
        screen, mix, "CustomFileDialog", "file_path_text_line"),
    "CustomFileDialog.search": lambda screen, mix, an: _file_dialog(screen, mix, "CustomFileDialog", "search"),
    "SaveFileDialog.file_path_text_line": lambda screen, mix, an: _file_dialog(
        screen, mix, "SaveFileDialog", "file_path_text_line"),
    "SaveFileDialog.search": lambda screen, mix, an: _file_dialog(screen, mix, "SaveFileDialog", "search"),
    "SaveFileDialog.file_name": lambda screen, mix, an: _file_dialog(screen, mix, "SaveFileDialog", "file_name"),
    "分镜配置框.物品输入框": lambda screen, mix, an: _shot_box(screen, mix, "物品输入框"),
    "分镜配置框.背景输入框": lambda screen, mix, an: _shot_box(screen, mix, "背景输入框"),
}


def press(screen, key):
    """One key, then a frame: a key down, its text and a key up for a key of
    the keyboard; only the text for what an input method composes."""
    if key in NAMED_KEYS:
        code, mod = NAMED_KEYS[key]
        post_keystroke(code, mod=mod)
    elif key.isascii():
        post_keystroke(ord(key.lower()), key)
    else:
        post_text(key)
    frame(screen)


def typed(field):
    """Each turn typed into the field `field` (a key of FIELDS) -> {"shown":
    {turn: what the field holds after it}, "expected": what it should
    hold}."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples"))
    from druv import animation, mix

    pygame.init()
    screen = mix.游戏屏幕(1280, 720)
    made = FIELDS[field](screen, mix, animation)
    frame(screen)
    before = made.text()
    plan = turns(line_breaks=isinstance(made.element, pygame_gui.elements.UITextEntryBox))
    shown = {}
    for turn, (label, (keys, _)) in enumerate(plan.items()):
        screen.ui_manager.set_focus_set(None)
        if made.takes_typing:
            made.element.set_text("")
        frame(screen)
        # a pointer's press and release often reach the program between the same two frames; a slower click spans two
        click(screen, made.element, same_frame=turn % 2 == 0)
        for key in keys:
            press(screen, key)
        shown[label] = made.text()
    expected = {label: text if made.takes_typing else before for label, (_, text) in plan.items()}
    return {"shown": shown, "expected": expected}


if __name__ == "__main__":
    scenario_main(typed)
