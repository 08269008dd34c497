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

    # the two pictures sit on the canvas where the host placed them
    assert near((800, 100), (240, 180, 60)) and near((770, 220), (60, 140, 220))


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
