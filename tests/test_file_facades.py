"""The file facades end to end: the host builds one, routes the pick events
that 游戏屏幕.事件() returns to its 文件选中, and gets its callback."""
import types

import pygame
import pytest
from PIL import Image

from helpers.boards import Board
from ui_driving import double_click, frames, press

pytestmark = pytest.mark.usefixtures("c_locale")


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)


@pytest.fixture
def folder(tmp_path):
    root = tmp_path / "media"
    root.mkdir()
    (root / "sub").mkdir()
    for name in ("a.png", "B.JPG", "notes.txt", "clip.wmv", "clip.flv", "song.mp3"):
        if name.lower().endswith((".png", ".jpg")):
            Image.new("RGB", (40, 30), (90, 160, 60)).save(root / name, format="PNG")
        else:
            (root / name).write_text(name)
    return root


def route(events, *facades):
    """The host's part: every pick event goes to the facades' 文件选中."""
    for event in events:
        if event.类型 == event.文件选中:
            for facade in facades:
                facade.文件选中(event)


def row(facade, name):
    (record,) = [r for r in facade.clip.file_selection_list.item_list if r["text"] == name]
    return record["button_element"]


def listed_files(facade):
    return [name for name, kind in facade.clip.current_file_list if kind == "#file_list_item"]


@pytest.mark.parametrize("facade, dialog, extra", [
    ("文件管理器", "DoubleClickFileDialog", {"allowed_suffixes": {".png"}}),
    ("文件保存器", "SaveFileDialog", {}),
])
def test_dialog_built_in_canvas_pixels(mix, half_screen, monkeypatch, facade, dialog, extra):
    made = Recorder()
    monkeypatch.setattr(mix, dialog, lambda **kwargs: made(kwargs) or types.SimpleNamespace(**kwargs))
    args = {"文件后缀": {".png"}} if facade == "文件管理器" else {}
    built = getattr(mix, facade)(Board(half_screen), "start", 横坐标=100, 纵坐标=50, 宽度=600, 高度=580, **args)
    ((kwargs,),) = made.calls
    title = "请选择合适的文件" if facade == "文件管理器" else "请选择要保存的目录"
    assert kwargs == {"rect": pygame.Rect(50, 25, 300, 290), "manager": half_screen.ui_manager,
                      "window_title": title, "initial_file_path": "start", "allow_picking_directories": False,
                      "allow_existing_files_only": True, **extra}
    assert built.clip.rect == kwargs["rect"] and built.active is True and built.回调 is None


def test_ratio_one_uses_the_values_as_given_and_a_size_is_required(mix, screen, monkeypatch):
    made = Recorder()
    monkeypatch.setattr(mix, "DoubleClickFileDialog", lambda **kwargs: made(kwargs["rect"]))

    def no_conversion(value):
        raise AssertionError("converted at ratio 1")

    monkeypatch.setattr(screen, "标准数据转实际画板", no_conversion, raising=False)
    mix.文件管理器(Board(screen), 横坐标=10.7, 纵坐标=20, 宽度=600, 高度=580)
    assert made.calls == [(pygame.Rect(10, 20, 600, 580),)]
    with pytest.raises(TypeError):
        mix.文件管理器(Board(screen), 宽度=600)


def test_open_facade_calls_back_for_every_double_clicked_file(mix, screen, folder):
    picked = Recorder()
    facade = mix.文件管理器(Board(screen), str(folder), mix.图片文件后缀, picked, 宽度=620, 高度=590)
    assert listed_files(facade) == ["B.JPG", "a.png"]  # suffixes in any letter case
    events = double_click(screen, row(facade, "a.png"))
    route(events, facade)
    route(double_click(screen, row(facade, "B.JPG")), facade)
    assert picked.calls == [(str(folder / "a.png"),), (str(folder / "B.JPG"),)]
    assert facade.active and facade.clip.alive()

    facade.关闭()
    route(events, facade)  # a pick after 关闭 is ignored
    assert len(picked.calls) == 2 and not facade.clip.alive() and not facade.active


def test_open_facade_ignores_another_dialogs_picks(mix, screen, folder):
    mine, theirs = Recorder(), Recorder()
    second = mix.文件管理器(Board(screen), str(folder / "sub"), None, theirs, 宽度=620, 高度=590)
    first = mix.文件管理器(Board(screen), str(folder), None, mine, 宽度=620, 高度=590)  # in front
    events = double_click(screen, row(first, "notes.txt"))
    route(events, first, second)
    assert mine.calls == [(str(folder / "notes.txt"),)] and theirs.calls == []


def test_open_facade_names_an_empty_pick(mix, screen, folder, monkeypatch):
    picked = Recorder()
    facade = mix.文件管理器(Board(screen), str(folder), None, picked, 宽度=620, 高度=590)
    monkeypatch.setattr(mix, "random_str", lambda: "fresh")
    facade.文件选中(types.SimpleNamespace(文本="", 元素=facade.clip))
    assert picked.calls == [(mix.create_resource_path("fresh"),)]


def test_video_suffixes(mix, screen, folder):
    facade = mix.文件管理器(Board(screen), str(folder), mix.视频文件后缀, 宽度=620, 高度=590)
    assert listed_files(facade) == ["clip.flv", "clip.wmv"]


def test_save_facade_gets_folder_and_name_once(mix, screen, folder):
    saved = Recorder()
    board = Board(screen)
    facade = mix.文件保存器(board, str(folder), saved, 宽度=620, 高度=590)
    facade.clip.file_name.set_text("导出.png")
    events = press(screen, facade.clip.ok_button) + frames(screen, 1)
    route(events, facade)
    assert saved.calls == [(str(folder), "导出.png")] and not facade.active and not facade.clip.alive()
    route(events, facade)  # handed in again after the save: ignored
    assert len(saved.calls) == 1 and board.提示 == []


def test_save_facade_asks_for_a_name(mix, screen, folder):
    saved = Recorder()
    board = Board(screen)
    facade = mix.文件保存器(board, str(folder), saved, 宽度=620, 高度=590)
    facade.确定()  # the program's OK: the same pick the user's OK posts
    route(frames(screen, 1), facade)
    assert board.提示 == ["请输入要保存的文件名称！"] and saved.calls == [] and facade.active
    facade.确定()  # the dialog is closed: nothing more is posted
    route(frames(screen, 1), facade)
    assert board.提示 == ["请输入要保存的文件名称！"]
    facade.关闭()
    assert not facade.active
