"""The file dialogs demo runs headless: pictures opened by double click land
on the canvas inside the window, a frame saved through the save dialog is
where the user put it after the demo ends, and a save asks before it
replaces a picture."""
import pygame

from helpers import EXAMPLES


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


def test_a_save_over_a_picture_asks_replace_or_cancel(run_py, tmp_path):
    """The saved frame goes over 晨光.png only once the user chose 替换 in
    the question; a picture this run saved is saved over again at once."""
    r = run_py(f"""
        import os, sys
        sys.path.insert(0, {str(EXAMPLES)!r})
        import host
        from demo_files import FilesDemo, make_folder
        folder = {str(tmp_path)!r}
        make_folder(folder)
        screen = host.open_screen("files")
        demo = FilesDemo(screen, folder)
        loop = host.Loop(screen, demo, headless=True, tour=host.Tour())
        picture = os.path.join(folder, "晨光.png")
        with open(picture, "rb") as f:
            before = f.read()

        def steps(n=3):
            for _ in range(n):
                loop.step()

        def save_as(name):
            host.press(demo.save_button.clip)
            steps()
            demo.saver.clip.file_name.set_text(name)
            host.press(demo.saver.clip.ok_button)
            steps()

        def asked():
            question = getattr(demo, "question", None)
            return question is not None and question.open

        def answer(button):
            if asked():
                host.press(getattr(demo.question.dialog, button))
                steps()

        def kept():
            with open(picture, "rb") as f:
                return f.read() == before

        save_as("晨光.png")
        print("CASE asked", asked(), kept())
        answer("cancel_button")
        print("CASE cancelled", asked(), kept())
        save_as("晨光.png")
        answer("confirm_button")
        print("CASE replaced", asked(), kept())
        save_as("晨光.png")
        print("CASE again", asked())
        """, cwd=tmp_path, env={"SDL_VIDEODRIVER": "dummy"}, timeout=120)
    assert [line for line in r.stdout.splitlines() if line.startswith("CASE")] == [
        "CASE asked True True", "CASE cancelled False True", "CASE replaced False False", "CASE again False"]
    assert r.returncode == 0, r.stderr[-3000:]


# The tour replaced by a user's: the save dialog as it opens, a name typed, 确定.
SAVE_WHERE_IT_OPENS = f"""
import os, sys
sys.path.insert(0, {str(EXAMPLES)!r})
import demo_files, host
from host import press

def tour(self, frames):
    def named():
        print("保存对话框:", self.saver.clip.current_directory_path, flush=True)
        self.saver.clip.file_name.set_text("我的画面.png")
        return True
    return host.Tour([lambda: press(self.save_button.clip), lambda: self.saver is not None, named,
                      lambda: press(self.saver.clip.ok_button), lambda: not self.saver.active], patient=True)

demo_files.FilesDemo.tour = tour
"""


def test_a_frame_saved_where_the_dialog_opens_is_there_after_exit(run_demo, tmp_path):
    (tmp_path / "temp").mkdir()
    r = run_demo("--files", "--headless", "--frames", 10, prelude=SAVE_WHERE_IT_OPENS, cwd=tmp_path,
                 env={"TMPDIR": str(tmp_path / "temp")}, timeout=120)
    assert r.returncode == 0, r.stderr
    assert f"保存对话框: {tmp_path}" in r.stdout.splitlines()  # where the demo was started
    assert pygame.image.load(str(tmp_path / "我的画面.png")).get_size() == (1024, 576)
    assert list((tmp_path / "temp").iterdir()) == []  # nothing else of the demo's is left


# A FilesDemo on its folder in a loop of its own, as a user drives it: each
# case prints what the window shows afterwards (the strip's line, or None).
DRIVEN = """
import os, struct, sys, zlib
sys.path.insert(0, {examples!r})
import pygame, pygame_gui
import host
from host.notices import _strips
from demo_files import FilesDemo, make_folder
folder = {folder!r}
make_folder(folder)
screen = host.open_screen("files")
demo = FilesDemo(screen, folder, export_folder=os.path.join(folder, "导出"))
loop = host.Loop(screen, demo, headless=True, tour=host.Tour())

def steps(n=3):
    for _ in range(n):
        loop.step()

def told():
    strip = _strips.get(screen.ui_manager)
    return strip.text if strip is not None and strip.visible else None

def pick(path):  # what the open dialog posts on a double click
    pygame.event.post(pygame.event.Event(pygame_gui.UI_FILE_DIALOG_PATH_PICKED, text=path,
                                         ui_element=demo.opener.clip, ui_object_id="#file_dialog"))
    steps()

def save_as(name):
    host.press(demo.save_button.clip)
    steps()
    demo.saver.clip.file_name.set_text(name)
    host.press(demo.saver.clip.ok_button)
    steps()

{work}
"""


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


def test_a_picture_that_does_not_load_is_said_and_the_demo_runs_on(run_py, tmp_path):
    """A double click on a picture the library refuses: the window says
    打开失败 with the file's name, nothing is placed, and the next picture
    opens as before."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    for name, data in UNLOADABLE.items():
        (folder / name).write_bytes(data)
    r = run_py(DRIVEN.format(examples=str(EXAMPLES), folder=str(folder), work="""
host.press(demo.open_button.clip)
steps()
for name in [*%r, "晨光.png"]:
    pick(os.path.join(folder, name))
    print("CASE", name, len(demo.placed), told(), flush=True)
""" % list(UNLOADABLE)), timeout=120)
    cases = [line.split(" ", 3)[1:] for line in r.stdout.splitlines() if line.startswith("CASE")]
    assert len(cases) == len(UNLOADABLE) + 1, r.stdout[-2000:] + r.stderr[-3000:]
    for (name, placed, shown), expected in zip(cases[:-1], UNLOADABLE):
        assert (name, placed) == (expected, "0") and shown.startswith(f"打开失败：{expected}："), shown
    assert cases[-1][:2] == ["晨光.png", "1"]
    assert r.returncode == 0 and "Traceback" not in r.stderr, r.stderr[-3000:]


# name typed → what is written in 导出 (None: refused, and the line the window shows begins so)
SAVE_NAMES = [
    ("画面.png", ("画面.png", b"\x89PNG")),
    ("无后缀", ("无后缀.png", b"\x89PNG")),  # the default kind, under its suffix
    ("画面.BMP", ("画面.BMP", b"BM")),
    ("画面.jpg", ("画面.jpg", b"\xff\xd8")),
    ("../escape.png", "保存失败：文件名不能含有文件夹"),
    ("nosuch/x.png", "保存失败：文件名不能含有文件夹"),
    ("   ", "保存失败：文件名是空的"),
    (".png", "保存失败：文件名是空的"),
    ("画面.txt", "保存失败：不能保存成这种文件"),
    ("子文件夹.png", "保存失败：这是一个文件夹"),
]


def test_a_save_name_is_a_file_in_the_folder_shown(run_py, tmp_path):
    """A name typed in the save dialog names a file in the folder the dialog
    shows, of the kind its suffix says: one that leaves the folder, names a
    folder or is blank is refused with a line in the window, and nothing is
    written anywhere."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    r = run_py(DRIVEN.format(examples=str(EXAMPLES), folder=str(folder), work="""
os.mkdir(os.path.join(folder, "导出", "子文件夹.png"))
for name in %r:
    before = set(os.listdir(os.path.join(folder, "导出")))
    save_as(name)
    made = sorted(set(os.listdir(os.path.join(folder, "导出"))) - before)
    head = open(os.path.join(folder, "导出", made[0]), "rb").read(4) if made else b""
    print("CASE", repr((name, made, head, told())), flush=True)
""" % [name for name, _ in SAVE_NAMES]), timeout=120)
    import ast

    cases = [ast.literal_eval(line[5:]) for line in r.stdout.splitlines() if line.startswith("CASE")]
    assert len(cases) == len(SAVE_NAMES), r.stdout[-2000:] + r.stderr[-3000:]
    for (name, made, head, shown), (_, expected) in zip(cases, SAVE_NAMES):
        if isinstance(expected, tuple):
            assert made == [expected[0]] and head.startswith(expected[1]), (name, made, head, shown)
        else:
            assert made == [] and shown is not None and shown.startswith(expected), (name, shown)
    assert sorted(p.name for p in folder.iterdir()) == sorted([*PICTURES_MADE, "导出"])  # nothing escaped
    assert r.returncode == 0 and "Traceback" not in r.stderr, r.stderr[-3000:]


PICTURES_MADE = ["晨光.png", "湖水.JPG", "森林.png", "说明.txt"]


def test_a_save_that_fails_after_替换_is_said_and_the_demo_runs_on(run_py, tmp_path):
    """替换 chosen after a folder took the file's place: the save fails,
    the window says so, and the next save lands."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    r = run_py(DRIVEN.format(examples=str(EXAMPLES), folder=str(folder), work="""
os.mkdir(os.path.join(folder, "导出", "去"))
open(os.path.join(folder, "导出", "去", "画面.png"), "wb").close()
host.press(demo.save_button.clip)
steps()
demo.saver.clip.file_name.set_text("画面.png")
demo.saver.clip.current_directory_path = os.path.join(folder, "导出", "去")
host.press(demo.saver.clip.ok_button)
steps()
print("CASE asked", demo.question is not None and demo.question.open, flush=True)
os.remove(os.path.join(folder, "导出", "去", "画面.png"))
os.mkdir(os.path.join(folder, "导出", "去", "画面.png"))
host.press(demo.question.dialog.confirm_button)
steps()
print("CASE told", told(), flush=True)
save_as("后来.png")
print("CASE later", os.path.exists(os.path.join(folder, "导出", "后来.png")), flush=True)
"""), timeout=120)
    cases = [line[5:] for line in r.stdout.splitlines() if line.startswith("CASE")]
    assert len(cases) == 3, r.stdout[-2000:] + r.stderr[-3000:]
    assert cases[0] == "asked True" and cases[1].startswith("told 保存失败：") and cases[2] == "later True"
    assert r.returncode == 0 and "Traceback" not in r.stderr, r.stderr[-3000:]


def test_opened_pictures_land_beside_the_open_dialog(run_py, tmp_path):
    """However many pictures are opened, each lands inside the window and
    none under the open dialog, where it could not be seen."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    r = run_py(DRIVEN.format(examples=str(EXAMPLES), folder=str(folder), work="""
host.press(demo.open_button.clip)
steps()
for name in ["晨光.png", "湖水.JPG", "森林.png"] * 3:
    pick(os.path.join(folder, name))
dialog, window = demo.opener.clip.rect, screen.screen.get_rect()
for picture in demo.placed:
    r = picture.矩形
    area = pygame.Rect(r.左, r.上, r.右 - r.左, r.下 - r.上)
    print("CASE", window.contains(area), not dialog.colliderect(area), flush=True)
"""), timeout=120)
    cases = [line for line in r.stdout.splitlines() if line.startswith("CASE")]
    assert len(cases) == 9 and set(cases) == {"CASE True True"}, (cases, r.stderr[-2000:])


def test_a_dialog_dragged_off_the_window_comes_back_into_reach(run_py, tmp_path):
    """A file dialog let go past an edge of the window keeps its title bar
    where the pointer can take it again."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    r = run_py(DRIVEN.format(examples=str(EXAMPLES), folder=str(folder), work="""
window = screen.screen.get_rect()
host.press(demo.open_button.clip)
steps()
host.press(demo.save_button.clip)
steps()
for dialog in (demo.opener.clip, demo.saver.clip):
    for to in [(-5000, 100), (5000, 100), (100, -5000), (100, 5000)]:
        dialog.set_position(to)
        steps(1)
        bar = pygame.Rect(dialog.rect.x, dialog.rect.y, dialog.rect.width, 30).clip(window)
        print("CASE", bar.width >= 40 and bar.height >= 20, flush=True)
"""), timeout=120)
    cases = [line for line in r.stdout.splitlines() if line.startswith("CASE")]
    assert cases == ["CASE True"] * 8, (cases, r.stderr[-2000:])
