"""The demo host is a program: importing it does nothing, a headless run
takes the whole dialog tour in few frames and leaves a sensible last frame."""
from pathlib import Path

import pygame

ROOT = Path(__file__).resolve().parent.parent
DEMO = ROOT / "examples" / "demo.py"


def test_demo_runs_headless_and_saves_the_last_frame(run_demo, tmp_path):
    # no --out: a headless run saves demo.png in the working folder
    r = run_demo("--basics", "--headless", "--frames", "30", cwd=tmp_path, timeout=180)
    assert r.returncode == 0, r.stderr
    out = tmp_path / "demo.png"
    assert "正在执行: 预览" in r.stdout and "任务完成！" in r.stdout
    assert "30 frames" in r.stdout and str(out) in r.stdout
    for line in ("坐标输入框 回调: '120', 0, '演示'", "通用输入框 回调: '你好'",
                 # the colour picked on the tour survives a short run
                 "字体输入框 回调: '示例文字', None, (200, 40, 90), 24, {'图层': 1}"):
        assert line in r.stdout.splitlines()
    frame = pygame.image.load(str(out))
    w, h = frame.get_size()
    assert (w, h) == (1024, 576)  # the dummy desktop (1024 x 768) fits 1280 x 720 at 0.8
    colours = {tuple(frame.get_at((x, y))) for x in range(0, w, 16) for y in range(0, h, 16)}
    assert len(colours) > 20  # pictures, text, UI and preview, not a blank fill
    # the preview card sits at the bottom right, over everything
    assert frame.get_at((w - 30, h - 30)) != frame.get_at((w // 2, 4))


def test_importing_the_demo_reads_no_arguments_and_writes_nothing(run_py, tmp_path):
    r = run_py(
        f"""
        import sys
        sys.argv = ["host.py", "--an-option-of-the-host"]
        sys.path.insert(0, {str(DEMO.parent)!r})
        import demo
        print(callable(demo.main))
        """,
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True"] and list(tmp_path.iterdir()) == []
