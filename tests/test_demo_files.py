"""The file dialogs demo runs headless: two pictures opened by double click
land on the canvas, and the frame is saved into the folder chosen in the
save dialog, asking before it replaces a picture."""
import pygame

from conftest import EXAMPLES


def test_files_demo_tour(run_demo, tmp_path):
    out = tmp_path / "files.png"
    r = run_demo("--files", "--headless", "--frames", 30, "--out", out, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert [line for line in lines if line.startswith(("打开:", "导出:", "已保存:"))] == [
        "打开: 晨光.png", "打开: 湖水.JPG", "导出: 导出/画面.png", "已保存: 画面.png"]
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
