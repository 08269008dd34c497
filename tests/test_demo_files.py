"""The file dialogs demo runs headless: pictures opened by double click land
on the canvas inside the window, and a frame saved through the save dialog
is where the user put it after the demo ends."""
from pathlib import Path

import pygame
import pytest

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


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

    # the two pictures sit on the canvas where the host placed them
    assert near((800, 100), (240, 180, 60)) and near((770, 220), (60, 140, 220))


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
