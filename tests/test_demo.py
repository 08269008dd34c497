"""The demo host runs headless and leaves a sensible last frame."""
from pathlib import Path

import pygame

ROOT = Path(__file__).resolve().parent.parent


def test_demo_runs_headless_and_saves_the_last_frame(run_py, tmp_path):
    out = tmp_path / "last.png"
    r = run_py(
        f"""
        import runpy, sys
        sys.argv = ["demo.py", "--headless", "--frames", "40", "--out", {str(out)!r}]
        runpy.run_path({str(ROOT / "examples" / "demo.py")!r}, run_name="__main__")
        """,
        timeout=180,
    )
    assert r.returncode == 0, r.stderr
    assert "正在执行: 预览" in r.stdout and "任务完成！" in r.stdout
    assert "40 frames" in r.stdout and str(out) in r.stdout
    for dialog in ("坐标输入框 回调", "通用输入框 回调", "字体输入框 回调"):  # the scripted tour of the dialogs
        assert dialog in r.stdout
    frame = pygame.image.load(str(out))
    w, h = frame.get_size()
    assert (w, h) == (1024, 576)  # the dummy desktop (1024 x 768) fits 1280 x 720 at 0.8
    colours = {tuple(frame.get_at((x, y))) for x in range(0, w, 16) for y in range(0, h, 16)}
    assert len(colours) > 20  # pictures, text, UI and preview, not a blank fill
    # the preview card sits at the bottom right, over everything
    assert frame.get_at((w - 30, h - 30)) != frame.get_at((w // 2, 4))
