"""The file dialogs demo runs headless: pictures opened by double click land
on the canvas inside the window, a frame saved through the save dialog is
where the user put it after the demo ends, and a save asks before it
replaces a picture."""

import pygame
import pytest

from helpers.demos import demo_scenario
from helpers import RUNNERS
from helpers.processes import run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "files_runner.py"


def files_scenario(name, folder, **arguments):
    """files_runner's scenario `name` on `folder` in a fresh interpreter,
    with `folder` its working folder -> (what it said, the lines printed
    before)."""
    return run_scenario(RUNNER, name, {"folder": str(folder), **arguments}, cwd=folder,
                        env={"SDL_VIDEODRIVER": "dummy"}, timeout=120)


def test_files_demo_tour(run_demo, tmp_path):
    out = tmp_path / "files.png"
    (tmp_path / "temp").mkdir()
    r = run_demo("--files", "--headless", "--frames", 30, "--out", out, cwd=tmp_path,
                 env={"TMPDIR": str(tmp_path / "temp")}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    [saved] = (tmp_path / "temp").glob("druv-files-demo-*/导出/画面.png")
    assert [line for line in lines if line.startswith(("打开:", "导出:", "已保存:"))] == [
        "打开: 晨光.png", "打开: 湖水.JPG", f"导出: {saved}", f"已保存: {saved}"]
    # the frame saved stays; the demo's own pictures go
    assert sorted(p.name for p in saved.parent.parent.rglob("*")) == ["导出", "画面.png"]
    frame = pygame.image.load(str(out))

    def near(pos, colour):  # scaled pictures, one a JPEG: within a few levels
        return all(abs(a - b) <= 12 for a, b in zip(frame.get_at(pos)[:3], colour))

    # the two pictures sit on the canvas where the host placed them, right of the open dialog
    assert near((926, 64), (240, 180, 60)) and near((926, 176), (60, 140, 220))


def test_a_save_over_a_picture_asks_replace_or_cancel(tmp_path):
    """The saved frame goes over 晨光.png only once the user chose 替换 in
    the question; a picture this run saved is saved over again at once."""
    said, _ = files_scenario("replace_or_cancel", tmp_path)
    assert said == [["asked", True, True], ["cancelled", False, True], ["replaced", False, False],
                    ["again", False]]


def test_a_frame_saved_where_the_dialog_opens_is_there_after_exit(tmp_path):
    """The tour replaced by a user's: the save dialog as it opens, a name
    typed, 确定."""
    (tmp_path / "temp").mkdir()
    status, _, lines, stderr = demo_scenario(RUNNER, "saved_where_it_opens",
                                             {"argv": ["--files", "--headless", "--frames", "10"]}, cwd=tmp_path,
                                             env={"TMPDIR": str(tmp_path / "temp")}, timeout=120)
    assert status == 0, stderr
    assert f"保存对话框: {tmp_path}" in lines  # where the demo was started
    assert pygame.image.load(str(tmp_path / "我的画面.png")).get_size() == (1024, 576)
    assert list((tmp_path / "temp").iterdir()) == []  # nothing else of the demo's is left


def chunk(kind, body):
    import struct
    import zlib

    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def huge_png():
    """A PNG whose header declares 60000 x 60000 pixels, and no pixels."""
    import struct

    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 60000, 60000, 8, 2, 0, 0, 0)) + chunk(
        b"IEND", b"")


def truncated_png():
    import io

    from PIL import Image

    data = io.BytesIO()
    Image.new("RGB", (64, 64), (10, 200, 10)).save(data, "PNG")
    return data.getvalue()[:60]


UNLOADABLE = {"empty.png": b"", "文字.png": b"not a picture at all\n", "truncated.png": truncated_png(),
              "huge.png": huge_png()}


def test_a_picture_that_does_not_load_is_said_and_the_demo_runs_on(tmp_path):
    """A double click on a picture the library refuses: the window says
    打开失败 with the file's name, nothing is placed, and the next picture
    opens as before."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    for name, data in UNLOADABLE.items():
        (folder / name).write_bytes(data)
    said, _ = files_scenario("open_each", folder, names=[*UNLOADABLE, "晨光.png"])
    assert len(said) == len(UNLOADABLE) + 1
    for (name, placed, shown), expected in zip(said[:-1], UNLOADABLE):
        assert (name, placed) == (expected, 0) and shown.startswith(f"打开失败：{expected}："), shown
    assert said[0][2] == "打开失败：empty.png：文件是空的", said[0]  # in words a person reads
    assert said[-1][:2] == ["晨光.png", 1]


def test_pictures_that_do_not_load_in_a_listed_folder_are_one_line(tmp_path):
    """A folder listed in the open dialog whose pictures do not load: the
    window says so in one line that counts them and names the first, not
    in one line each over the button bar."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    for name, data in UNLOADABLE.items():
        (folder / name).write_bytes(data)
    lines, _ = files_scenario("listed", folder)
    failed = [line for line in lines if line.startswith("无法加载图片")]
    assert len(failed) == 1 and failed[0].startswith("无法加载图片：共 "), lines


# name typed → what is written in 导出 (None: refused, and the line the window shows begins so)
SAVE_NAMES = [
    ("画面.png", ("画面.png", b"\x89PNG")),
    ("无后缀", ("无后缀.png", b"\x89PNG")),  # the default kind, under its suffix
    ("画面.BMP", ("画面.BMP", b"BM")),
    ("画面.jpg", ("画面.jpg", b"\xff\xd8")),
    # a space typed at an end is refused as --video refuses it: never saved under another name than typed
    ("空格.png ", "保存失败：文件名前后不能有空格：「空格.png 」"),
    (" 前后 ", "保存失败：文件名前后不能有空格：「 前后 」"),
    ("../escape.png", "保存失败：文件名不能含有文件夹"),
    ("nosuch/x.png", "保存失败：文件名不能含有文件夹"),
    ("   ", "保存失败：文件名是空的"),
    (".png", "保存失败：文件名是空的"),
    ("画面.txt", "保存失败：不能保存成这种文件"),
    ("子文件夹.png", "保存失败：这是一个文件夹"),
]


def test_a_save_name_is_a_file_in_the_folder_shown(tmp_path):
    """A name typed in the save dialog names a file in the folder the dialog
    shows, of the kind its suffix says: one that leaves the folder, names a
    folder or is blank is refused with a line in the window, and nothing is
    written anywhere."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    said, _ = files_scenario("save_each", folder, names=[name for name, _ in SAVE_NAMES])
    assert len(said) == len(SAVE_NAMES)
    for (name, made, head, shown), (_, expected) in zip(said, SAVE_NAMES):
        if isinstance(expected, tuple):
            assert made == [expected[0]] and bytes.fromhex(head).startswith(expected[1]), (name, made, head, shown)
        else:
            assert made == [] and shown is not None and shown.startswith(expected), (name, shown)
    assert sorted(p.name for p in folder.iterdir()) == sorted([*PICTURES_MADE, "导出"])  # nothing escaped


PICTURES_MADE = ["晨光.png", "湖水.JPG", "森林.png", "说明.txt"]


def test_a_save_that_fails_after_替换_is_said_and_the_demo_runs_on(tmp_path):
    """替换 chosen after a folder took the file's place: the save fails,
    the window says so, and the next save lands."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    (asked, told, later), _ = files_scenario("replace_then_fail", folder)
    assert asked is True and told.startswith("保存失败：") and later is True


def test_opened_pictures_land_beside_the_open_dialog(tmp_path):
    """However many pictures are opened, each lands inside the window and
    none under the open dialog, where it could not be seen."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    said, _ = files_scenario("opened_beside_the_dialog", folder)
    assert said == [[True, True]] * 9


def test_a_dialog_dragged_off_the_window_comes_back_into_reach(tmp_path):
    """A file dialog let go past an edge of the window keeps its title bar
    where the pointer can take it again."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    said, _ = files_scenario("dragged_off", folder)
    assert said == [True] * 8
