"""Asking before a save replaces a file: the user's own files are never
overwritten without a word. A file the host itself wrote in this run (a
video exported a minute ago, saved again under the same name) is replaced
without asking; any other file that is there asks replace or cancel in
pygame_gui's confirmation dialog, modal over the window.

    question = ask_to_replace(screen, path, save, made=self.made)
    ... each event of the frame: question and question.handle(event)

``save()`` runs at once when nothing is in the way, else when the user
confirms; a cancel runs nothing.

What a save dialog hands over (its folder and the name typed) is made a
path first, or refused with the line that says why:

    path, why = save_path(folder, name, (".png", ".jpg"), ".png")
"""
import html
import os

import pygame

from .options import name_problem

SIZE = (440, 220)  # pixels: the dialog's text, its two buttons and its title bar
LONGEST_NAME = 120  # characters of a name the question shows


class ReplaceQuestion:
    """The open question for one path; `then()` runs if the user replaces."""

    def __init__(self, screen, path, then):
        from pygame_gui.windows import UIConfirmationDialog

        self.path, self.then = path, then
        box = pygame.Rect((0, 0), SIZE)
        box.center = screen.screen.get_rect().center
        folder, name = os.path.split(path)
        self.dialog = UIConfirmationDialog(
            box, f"「{shown(name)}」已经存在，替换它吗？<br><br>{shown(folder)}", screen.ui_manager,
            window_title="替换文件", action_short_name="替换", blocking=True)

    @property
    def open(self):
        return self.dialog.alive()

    def handle(self, event):
        """One event of the frame (as the screen's poll hands it out); True
        when it was this question's answer."""
        import pygame_gui

        raw = getattr(event, "event", event)
        if raw.type != pygame_gui.UI_CONFIRMATION_DIALOG_CONFIRMED:
            return False
        if getattr(raw, "ui_element", None) is not self.dialog:
            return False
        self.dialog.kill()
        self.then()
        return True

    def close(self):
        """Cancels: nothing is replaced."""
        self.dialog.kill()


def shown(text):
    """A name as the question's text shows it: bytes that were no UTF-8
    spelled out, no NUL, not longer than LONGEST_NAME, and escaped from the
    text box's markup (a name may hold "<" or "&")."""
    text = text.encode("utf-8", "backslashreplace").decode("utf-8").replace("\0", "")
    if len(text) > LONGEST_NAME:
        text = text[:LONGEST_NAME - 1] + "…"
    return html.escape(text)


def ask_to_replace(screen, path, then, made=()):
    """Runs then() now when `path` is free or a file this run made (in
    `made`); otherwise asks first and returns the open ReplaceQuestion."""
    if not os.path.lexists(path) or os.path.abspath(path) in {os.path.abspath(p) for p in made}:
        then()
        return None
    return ReplaceQuestion(screen, path, then)


def save_path(folder, name, suffixes, default):
    """(the path, None) of the file `name` names in `folder`, or (None, the
    line that says why it cannot be saved). A name is a file of the folder
    the dialog shows, never a path into another one; its suffix (one of
    `suffixes`, any case) says the file's kind, and a name without one gets
    `default`. A name with spaces at its ends is refused as the command
    line refuses it (options.name_problem), never saved other than typed."""
    why = name_problem(name)
    if why:
        return None, f"保存失败：{why}"
    name = name.strip()
    stem, suffix = os.path.splitext(name)
    if not stem.strip() or (not suffix and stem.startswith(".") and stem.lower() in suffixes):
        return None, "保存失败：文件名是空的"
    if "/" in name or (os.altsep and os.altsep in name) or os.sep in name or name in (".", ".."):
        return None, f"保存失败：文件名不能含有文件夹：{name}"
    if "\0" in name:
        return None, f"保存失败：文件名里有不能用的字符：{name!r}"
    if not suffix:
        name += default
    elif suffix.lower() not in suffixes:
        return None, f"保存失败：不能保存成这种文件：{suffix}（可以用 {'、'.join(suffixes)}）"
    if not os.path.isdir(folder):
        return None, f"保存失败：没有这个文件夹：{folder}"
    path = os.path.join(os.path.abspath(folder), name)
    if os.path.isdir(path):
        return None, f"保存失败：这是一个文件夹：{path}"
    return path, None
