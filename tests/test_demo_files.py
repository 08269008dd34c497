"""The file dialogs demo runs headless: two pictures opened by double click
land on the canvas, and the frame is saved into the folder chosen in the
save dialog."""
import pygame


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
