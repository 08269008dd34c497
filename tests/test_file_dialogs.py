"""The open and save file dialogs: construction and start paths, the listing,
the path and search lines, row clicks, deletion behind a confirmation, and the
pick events, driven through real clicks where a user would click."""
import ast
import inspect
import locale
import os
from pathlib import Path

import pygame
import pygame_gui
import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario
from PIL import Image
from pygame_gui import (UI_CONFIRMATION_DIALOG_CONFIRMED, UI_FILE_DIALOG_PATH_PICKED, UI_SELECTION_LIST_NEW_SELECTION,
                        UI_TEXT_ENTRY_CHANGED, UI_TEXT_ENTRY_FINISHED)

from ui_driving import click, double_click, frame, frames, press, quick_clicks, raw


CUSTOM_METHODS = [
    "__init__", "_highlight_file_name_for_editing", "update_current_file_list", "_validate_file_path",
    "_validate_file_or_dir_path", "_validate_path_in_existing_directory", "_validate_path_exists_and_of_allowed_type",
    "process_event", "_process_search_events", "_process_file_path_entry_events", "_process_file_list_events",
    "_change_directory_path", "_process_confirmation_dialog_events", "_process_mini_file_operation_button_events"]
SAVE_METHODS = [
    "__init__", "_highlight_file_name_for_editing", "_validate_file_path", "_validate_file_or_dir_path",
    "_validate_path_in_existing_directory", "_validate_path_exists_and_of_allowed_type", "_process_search_events",
    "_process_file_path_entry_events", "_process_file_list_events", "_process_confirmation_dialog_events",
    "_process_mini_file_operation_button_events", "_change_directory_path", "update_current_file_list",
    "process_event", "_process_ok_cancel_events", "send_ok_event"]

FOLDERS = ["Zeta", "alpha", "beta"]
FILES = ["B.txt", "a.txt", "c.PNG", "d.png", "notes.md"]


pytestmark = pytest.mark.usefixtures("c_locale")


@pytest.fixture
def tree(tmp_path):
    root = tmp_path / "tree"
    root.mkdir()
    for name in FOLDERS:
        (root / name).mkdir()
    for name in FILES:
        if name.lower().endswith(".png"):
            Image.new("RGB", (30, 20), (40, 120, 200)).save(root / name, format="PNG")
        else:
            (root / name).write_text(name)
    return root


@pytest.fixture
def casefold_collation(monkeypatch):
    """A collation that differs from code-point order, as a typical
    locale's does ("a.txt" before "B.txt")."""
    monkeypatch.setattr(locale, "strxfrm", str.casefold)


def open_dialog(mix, screen, kind="CustomFileDialog", **kwargs):
    return getattr(mix, kind)(pygame.Rect(20, 5, 620, 590), screen.ui_manager, **kwargs)


def rows(dialog):
    return [name for name, _ in dialog.current_file_list]


def row_button(dialog, name):
    (record,) = [r for r in dialog.file_selection_list.item_list if r["text"] == name]
    return record["button_element"]


def picks(events):
    return [raw(e) for e in events if raw(e).type == UI_FILE_DIALOG_PATH_PICKED]


def send(dialog, event_type, element, **attrs):
    dialog.process_event(pygame.event.Event(event_type, {"ui_element": element, **attrs}))


# -- classes and construction -------------------------------------------------------


def test_class_shapes(mix):
    def members(cls):
        return [k for k in vars(cls) if k == "__init__" or not k.startswith("__") and k != "_abc_impl"]

    window = pygame_gui.elements.UIWindow
    assert mix.CustomFileDialog.__bases__ == (window,) and members(mix.CustomFileDialog) == CUSTOM_METHODS
    assert mix.SaveFileDialog.__bases__ == (window,) and members(mix.SaveFileDialog) == SAVE_METHODS
    assert not issubclass(mix.SaveFileDialog, mix.CustomFileDialog)
    assert mix.DoubleClickFileDialog.__bases__ == (mix.CustomFileDialog,)
    assert members(mix.DoubleClickFileDialog) == ["__init__", "process_event"]
    assert str(inspect.signature(mix.DoubleClickFileDialog.__init__)) == "(self, *args, **kwargs)"
    for cls in (mix.CustomFileDialog, mix.SaveFileDialog):
        defaults = cls.__init__.__defaults__
        assert defaults == ("pygame-gui.file_dialog_title_bar", None, None, defaults[3], False, False, 1, False)
        assert (defaults[3].object_id, defaults[3].class_id) == ("#file_dialog", None)
        for name in ("_validate_path_in_existing_directory", "_validate_path_exists_and_of_allowed_type"):
            assert isinstance(vars(cls)[name], staticmethod)
        assert cls.__init__.__annotations__["initial_file_path"] == "Optional[str]"
        assert cls.__init__.__annotations__["rect"] == "RectLike"
        assert cls.process_event.__annotations__ == {"event": "pygame.event.Event", "return": "bool"}
        assert cls._validate_path_exists_and_of_allowed_type.__annotations__ == {
            "path_to_validate": "Path", "allow_directories": "bool", "return": "bool"}


class Text(str):
    pass


@pytest.mark.parametrize("kind", ["CustomFileDialog", "SaveFileDialog"])
@pytest.mark.parametrize("kwargs, argument", [
    ({"visible": True}, "visible"),
    ({"initial_file_path": Path(".")}, "initial_file_path"),
    ({"window_title": Text("title")}, "window_title"),
])
def test_argument_types_are_checked_before_anything_is_made(mix, screen, kind, kwargs, argument):
    sprites = len(screen.ui_manager.get_sprite_group().sprites())
    with pytest.raises(TypeError, match=f"{kind}\\(\\): {argument} must be"):
        open_dialog(mix, screen, kind, **kwargs)
    assert len(screen.ui_manager.get_sprite_group().sprites()) == sprites


@pytest.mark.parametrize("start, flags, directory, file, selected, deletable", [
    ("", {"allow_picking_directories": True}, ".", ".", "cwd", False),
    ("tree/B.txt", {}, "tree", "tree/B.txt", "B", True),
    ("tree/new.txt", {}, "tree", "tree/new.txt", "new", False),
    ("nowhere/x.txt", {}, ".", None, None, False),
    ("tree/B.txt", {"allow_existing_files_only": True}, "tree", "tree/B.txt", None, True),
])
def test_start_path(mix, screen, tree, monkeypatch, start, flags, directory, file, selected, deletable):
    cwd = tree.parent.resolve()
    monkeypatch.chdir(cwd)
    dialog = open_dialog(mix, screen, initial_file_path=start, **flags)
    assert dialog.current_directory_path == str((cwd / directory).resolve())
    assert dialog.last_valid_directory_path == dialog.current_directory_path
    line = dialog.file_path_text_line
    if file is None:
        assert dialog.current_file_path is None and line.get_text() == dialog.current_directory_path
    else:
        assert dialog.current_file_path == (cwd / file).resolve() and line.get_text() == str(dialog.current_file_path)
    if selected is None:
        assert line.select_range == [0, 0] and not line.is_focused
    else:
        stem = cwd.name if selected == "cwd" else selected
        assert line.get_text()[slice(*line.select_range)] == stem and line.is_focused
    assert dialog.delete_button.is_enabled == deletable
    assert rows(dialog) == [r["text"] for r in dialog.file_selection_list.item_list]


@pytest.mark.parametrize("name, fits", [("B.txt", True), ("n" * 200 + ".txt", False)])
def test_path_line_scrolls_only_to_show_the_file_name(mix, screen, tree, name, fits):
    """A start path that fits the line is shown from its first character; a
    longer one is scrolled just far enough that its end, the name being
    edited, shows."""
    dialog = open_dialog(mix, screen, initial_file_path=str(tree / name))
    line = dialog.file_path_text_line
    text_width = line.font.get_rect(line.get_text()).width
    assert (text_width < line.rect.width) == fits
    if fits:
        assert line.start_text_offset == 0
    else:
        assert 0 < line.start_text_offset < text_width
        assert text_width - line.start_text_offset < line.rect.width


def test_layout_of_both_dialogs(mix, screen, tree):
    custom = open_dialog(mix, screen, initial_file_path=str(tree))
    save = open_dialog(mix, screen, "SaveFileDialog", initial_file_path=str(tree))
    assert isinstance(custom.file_selection_list, mix.IconSelectionList)
    assert custom.file_selection_list.current_directory == str(tree.resolve())
    assert type(save.file_selection_list) is pygame_gui.elements.UISelectionList
    w, h = custom.get_container().get_size()
    assert custom.file_selection_list.relative_rect.height == h - 130
    assert save.file_selection_list.relative_rect.height == h - 220
    assert save.file_name.relative_rect.top == h - 90 and save.file_name.get_text() == ""
    assert save.ok_button.rect.right < save.cancel_button.rect.left
    assert [b.text for b in (custom.home_button, custom.delete_button, custom.parent_directory_button,
                             custom.refresh_button)] == ["⌂", "⌧", "↑", "⇪"]
    assert custom.most_specific_combined_id == "#file_dialog"
    assert custom.file_path_text_line.placeholder_text == custom.search.placeholder_text == "搜索"


# -- listing ---------------------------------------------------------------------------


@pytest.mark.parametrize("suffixes, key, expected", [
    (None, "", FOLDERS[1:] + FOLDERS[:1] + ["a.txt", "B.txt", "c.PNG", "d.png", "notes.md"]),
    ({".png"}, "", ["alpha", "beta", "Zeta", "c.PNG", "d.png"]),  # ".PNG" is a picture too
    ({".JPG", ".Png"}, "", ["alpha", "beta", "Zeta", "c.PNG", "d.png"]),
    (set(), "", ["alpha", "beta", "Zeta"]),
    (".md", "", ["alpha", "beta", "Zeta", "notes.md"]),  # a str is a set of one-letter suffixes
    (None, "ta", ["beta", "Zeta"]),
    (None, "B", ["B.txt"]),  # the search key is case-sensitive
    (None, "at", []),
])
def test_listing_folders_first_filtered_and_collated(mix, screen, tree, casefold_collation, suffixes, key, expected):
    dialog = open_dialog(mix, screen, initial_file_path=str(tree), allowed_suffixes=suffixes)
    dialog.search_key = key
    dialog.update_current_file_list()
    assert rows(dialog) == expected
    kinds = {name: kind for name, kind in dialog.current_file_list}
    assert all(kinds[n] == ("#directory_list_item" if n in FOLDERS else "#file_list_item") for n in expected)
    empty = tree / "alpha"
    dialog.current_directory_path = str(empty)
    dialog.update_current_file_list()
    assert dialog.current_file_list == [] and dialog.last_valid_directory_path == str(empty)


def test_a_missing_locale_falls_back_to_code_point_order(mix, screen, tree, casefold_collation, monkeypatch, capsys):
    def refuse(category, value=None):
        raise locale.Error("unsupported locale setting")

    monkeypatch.setattr(locale, "setlocale", refuse)
    dialog = open_dialog(mix, screen, initial_file_path=str(tree))
    assert rows(dialog) == ["Zeta", "alpha", "beta", "B.txt", "a.txt", "c.PNG", "d.png", "notes.md"]
    assert capsys.readouterr().out.splitlines() == ["无法使用系统的区域设置：unsupported locale setting"]


@pytest.mark.slow
@pytest.mark.parametrize("kind", ["DoubleClickFileDialog", "SaveFileDialog"])
def test_names_that_are_not_utf8_are_left_out_with_a_message(mix, screen, tree, capsys, kind):
    folder = os.fsencode(tree)
    open(os.path.join(folder, b"\xff\xfe.txt"), "w").close()  # e.g. a GBK name unpacked here
    os.mkdir(os.path.join(folder, b"\xfa"))
    dialog = open_dialog(mix, screen, kind, initial_file_path=str(tree))
    frames(screen, 2)  # the rows are drawn
    assert rows(dialog) == ["Zeta", "alpha", "beta", "B.txt", "a.txt", "c.PNG", "d.png", "notes.md"]
    (line,) = capsys.readouterr().out.splitlines()
    label, names = line.split("：", 1)
    assert label == "无法显示的文件名，未列出" and sorted(ast.literal_eval(names)) == ["\udcfa", "\udcff\udcfe.txt"]
    send(dialog, UI_TEXT_ENTRY_CHANGED, dialog.search, text="a")  # every keystroke lists again, quietly
    assert rows(dialog) == ["Zeta", "alpha", "beta", "a.txt"] and capsys.readouterr().out == ""


@pytest.mark.parametrize("kind", ["CustomFileDialog", "SaveFileDialog"])
def test_a_link_that_loops_is_listed_with_the_folders_and_never_followed(mix, screen, tree, capsys, kind):
    os.symlink("loop", tree / "loop")  # ln -s loop loop
    os.symlink("loop.png", tree / "loop.png")
    dialog = open_dialog(mix, screen, kind, initial_file_path=str(tree))
    frames(screen, 2)  # the rows are drawn (a thumbnail is asked only of regular files)
    assert rows(dialog) == ["Zeta", "alpha", "beta", "loop", "loop.png", "B.txt", "a.txt", "c.PNG", "d.png", "notes.md"]
    assert dialog.last_valid_directory_path == str(tree) and capsys.readouterr().out == ""
    double_click(screen, row_button(dialog, "loop"))  # a link that leads nowhere is not entered
    assert dialog.current_directory_path == str(tree) and rows(dialog)[3] == "loop"


@pytest.fixture
def refusing(monkeypatch):
    """refusing(path): os.scandir raises PermissionError for that folder
    from now on; returns the list of folders scanned."""
    real = os.scandir
    refused, scanned = set(), []

    def scandir(path="."):
        scanned.append(os.fspath(path))
        if os.fspath(path) in refused:
            raise PermissionError(13, "Permission denied", os.fspath(path))
        return real(path)

    monkeypatch.setattr(os, "scandir", scandir)

    def refuse(path):
        refused.add(str(path))
        return scanned

    return refuse


def test_unreadable_start_folder_opens_empty_with_a_message(mix, screen, tree, refusing, capsys):
    scanned = refusing(tree)
    dialog = open_dialog(mix, screen, initial_file_path=str(tree))
    assert scanned == [str(tree), str(tree)]  # the attempt and one fallback, no loop
    assert dialog.current_file_list == [] and dialog.file_selection_list.item_list == []
    assert capsys.readouterr().out.startswith("无法读取文件夹：")


def test_entering_an_unreadable_folder_stays_where_it_was(mix, screen, tree, refusing):
    dialog = open_dialog(mix, screen, initial_file_path=str(tree / "B.txt"))
    before = dialog.current_file_list
    refusing(tree / "alpha")
    dialog._change_directory_path(tree / "alpha")
    assert dialog.current_directory_path == dialog.last_valid_directory_path == str(tree)
    assert dialog.current_file_list == before
    assert dialog.current_file_path == tree / "alpha" / "B.txt"  # the carried name points into the refused folder
    assert not dialog.delete_button.is_enabled


# -- path line, search line, mini buttons ------------------------------------------------


@pytest.mark.parametrize("text, finished, only_existing, directory, file, deletable, listed", [
    ("B.txt", False, False, "", "B.txt", True, None),
    ("new.txt", False, False, "", "new.txt", False, None),
    ("new.txt", False, True, "new.txt", None, False, None),
    ("alpha", False, False, "alpha", None, False, None),
    ("alpha", True, False, "alpha", None, False, "alpha"),
    ("new.txt", True, False, "", "new.txt", False, ""),
    ("B.txt", True, True, "", "B.txt", True, ""),
    ("nowhere/x.txt", False, False, "", None, False, None),  # back to the last folder listed
    ("nowhere/x.txt", True, False, "", None, False, None),
    ("a" * 300, False, False, "", None, False, None),  # more than a name may hold: as if no such folder
    ("a" * 300 + "/x.txt", True, False, "", None, False, None),
    ("B.txt/x", True, False, "", "B.txt/x", False, ""),  # its folder is a file: the last folder listed
])
def test_path_line_edits(mix, screen, tree, text, finished, only_existing, directory, file, deletable, listed):
    dialog = open_dialog(mix, screen, initial_file_path=str(tree / "a.txt"), allow_existing_files_only=only_existing)
    before = dialog.current_file_list
    line = dialog.file_path_text_line
    line.set_text(str(tree / text))
    send(dialog, UI_TEXT_ENTRY_FINISHED if finished else UI_TEXT_ENTRY_CHANGED, line, text=line.get_text())
    assert dialog.current_directory_path == str(tree / directory).rstrip("/")
    assert dialog.current_file_path == (None if file is None else tree / file)
    assert dialog.delete_button.is_enabled == deletable
    if listed is None:
        assert dialog.current_file_list is before and line.get_text() == str(tree / text)
    else:
        assert rows(dialog) == sorted(os.listdir(tree / listed), key=lambda n: (not (tree / listed / n).is_dir(), n))
        assert line.get_text() == str(tree / (file or directory)).rstrip("/")


def test_search_line_filters_every_edit(mix, screen, tree, casefold_collation):
    dialog = open_dialog(mix, screen, initial_file_path=str(tree))
    for key, expected in (("ta", ["beta", "Zeta"]), ("t", ["beta", "Zeta", "a.txt", "B.txt", "notes.md"]),
                          ("", ["alpha", "beta", "Zeta", "a.txt", "B.txt", "c.PNG", "d.png", "notes.md"])):
        send(dialog, UI_TEXT_ENTRY_CHANGED, dialog.search, text=key)
        shown = [r["text"] for r in dialog.file_selection_list.item_list]
        assert dialog.search_key == key and shown == rows(dialog) == expected
    assert dialog.file_selection_list.current_directory == str(tree)


def test_mini_buttons(mix, screen, tree, monkeypatch):
    monkeypatch.setenv("HOME", str(tree / "beta"))
    dialog = open_dialog(mix, screen, initial_file_path=str(tree / "a.txt"))
    assert dialog.delete_button.is_enabled
    (tree / "a.txt").unlink()
    press(screen, dialog.refresh_button)  # the same folder again, the file tested again
    assert "a.txt" not in rows(dialog) and not dialog.delete_button.is_enabled
    press(screen, dialog.home_button)
    assert dialog.current_directory_path == str(tree / "beta")
    assert dialog.current_file_path == tree / "beta" / "a.txt"  # the name travels along
    assert dialog.file_selection_list.current_directory == str(tree / "beta")
    press(screen, dialog.parent_directory_button)
    assert dialog.current_directory_path == str(tree)
    dialog._change_directory_path(Path("/"))
    press(screen, dialog.parent_directory_button)  # the root's parent is the root
    assert dialog.current_directory_path == "/"


# -- rows, deletion, picks --------------------------------------------------------------------


def test_row_clicks(mix, screen, tree):
    dialog = open_dialog(mix, screen, initial_file_path=str(tree))
    press(screen, row_button(dialog, "B.txt"))
    assert dialog.current_file_path == tree / "B.txt" and dialog.delete_button.is_enabled
    assert dialog.file_path_text_line.get_text() == str(tree / "B.txt")
    press(screen, row_button(dialog, "alpha"))  # folders cannot be picked here
    assert dialog.current_file_path == tree / "B.txt" and not dialog.delete_button.is_enabled
    assert dialog.file_path_text_line.get_text() == str(tree / "B.txt")
    double_click(screen, row_button(dialog, "beta"))  # entered, the picked name carried along
    assert dialog.current_directory_path == str(tree / "beta") and rows(dialog) == []
    assert dialog.current_file_path == tree / "beta" / "B.txt"


def test_a_click_after_entering_a_folder_starts_a_new_double_click(mix, screen, tmp_path):
    """In a/a/a… the folder entered lists a row of the same name where the
    double-clicked one was: a third quick click there selects it, it does
    not go one folder deeper."""
    (tmp_path / "a" / "a" / "a" / "a").mkdir(parents=True)
    dialog = open_dialog(mix, screen, "DoubleClickFileDialog", initial_file_path=str(tmp_path))
    with quick_clicks(screen):
        for _ in range(3):
            click(screen, row_button(dialog, "a"))
            frames(screen, 3)
    assert dialog.current_directory_path == str(tmp_path / "a")
    assert [r["selected"] for r in dialog.file_selection_list.item_list] == [True]


@pytest.mark.parametrize("case", ["confirmed", "vanished", "now a folder", "another dialog"])
def test_delete_acts_on_the_file_the_question_named(mix, screen, tree, case):
    dialog = open_dialog(mix, screen, initial_file_path=str(tree))
    press(screen, row_button(dialog, "a.txt"))
    press(screen, dialog.delete_button)
    question = dialog.delete_confirmation_dialog
    assert "a.txt" in question.confirmation_text.html_text
    # the pick moves on while the question is open
    send(dialog, UI_SELECTION_LIST_NEW_SELECTION, dialog.file_selection_list, text="B.txt")
    assert dialog.current_file_path == tree / "B.txt"
    if case == "vanished":
        (tree / "a.txt").unlink()
    elif case == "now a folder":
        (tree / "a.txt").unlink()
        (tree / "a.txt").mkdir()
    if case == "another dialog":
        send(dialog, UI_CONFIRMATION_DIALOG_CONFIRMED, object())
    else:
        press(screen, question.confirm_button)
    assert (tree / "B.txt").is_file()
    if case == "confirmed":
        assert not (tree / "a.txt").exists()
        assert dialog.current_file_path is None and not dialog.delete_button.is_enabled
        assert "a.txt" not in rows(dialog) and dialog.file_path_text_line.get_text() == str(tree)
    else:
        assert (tree / "a.txt").exists() == (case != "vanished")
        assert dialog.current_file_path == tree / "B.txt" and dialog.delete_button.is_enabled


def test_double_click_picks_the_clicked_file_and_stays_open(mix, screen, tree):
    dialog = open_dialog(mix, screen, "DoubleClickFileDialog", initial_file_path=str(tree),
                         allow_existing_files_only=True)
    events = double_click(screen, row_button(dialog, "B.txt"))
    events += double_click(screen, row_button(dialog, "d.png"))
    found = picks(events)
    assert [(e.text, e.ui_element, e.ui_object_id) for e in found] == [
        (str(tree / "B.txt"), dialog, "#file_dialog"), (str(tree / "d.png"), dialog, "#file_dialog")]
    assert list(found[0].dict) == ["text", "ui_element", "ui_object_id"]
    assert dialog.alive()

    # a folder is entered, not picked
    assert picks(double_click(screen, row_button(dialog, "alpha"))) == []
    assert dialog.current_directory_path == str(tree / "alpha")


def test_double_click_on_a_vanished_file_picks_nothing(mix, screen, tree):
    """An earlier valid choice is not picked in place of the row that was
    double-clicked."""
    dialog = open_dialog(mix, screen, "DoubleClickFileDialog", initial_file_path=str(tree),
                         allow_existing_files_only=True)
    press(screen, row_button(dialog, "a.txt"))
    (tree / "B.txt").unlink()
    events = double_click(screen, row_button(dialog, "B.txt"))
    assert picks(events) == [] and dialog.current_file_path == tree / "a.txt"


@pytest.mark.filterwarnings("ignore:Pygame GUI event types can now be used directly")
def test_save_ok_posts_two_events_and_closes(mix, screen, tree):
    dialog = open_dialog(mix, screen, "SaveFileDialog", initial_file_path=str(tree))
    events = press(screen, dialog.ok_button) + frame(screen)
    posted = [raw(e) for e in events if raw(e).type == UI_FILE_DIALOG_PATH_PICKED
              or raw(e).type == pygame.USEREVENT and getattr(raw(e), "user_type", None) == UI_FILE_DIALOG_PATH_PICKED]
    assert [e.type for e in posted] == [pygame.USEREVENT, UI_FILE_DIALOG_PATH_PICKED]
    assert posted[0].user_type == UI_FILE_DIALOG_PATH_PICKED
    assert all((e.text, e.ui_object_id) == (str(tree), "#file_dialog") for e in posted)
    assert list(posted[1].dict) == ["text", "ui_element", "ui_object_id"]
    assert not dialog.alive() and dialog.file_name.get_text() == ""
    dialog.send_ok_event()  # a closed dialog posts nothing more
    assert picks(frames(screen, 2)) == []


def test_save_cancel_closes_without_a_pick_and_double_click_prints(mix, screen, tree, capsys):
    dialog = open_dialog(mix, screen, "SaveFileDialog", initial_file_path=str(tree))
    send(dialog, pygame_gui.UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION, dialog.file_selection_list, text="alpha")
    assert capsys.readouterr().out == "alpha\n" and dialog.current_directory_path == str(tree / "alpha")
    events = press(screen, dialog.cancel_button) + frame(screen)
    assert picks(events) == [] and not dialog.alive()


@pytest.mark.slow
def test_media_without_uiwindow_stops_the_import_at_the_dialogs(host_package):
    root = host_package("import pygame_gui\n")
    said, _ = run_scenario(RUNNERS / "startup_runner.py", "host_import", {},
                           env={"PYTHONPATH": str(root)})
    assert said == "name 'UIWindow' is not defined"
