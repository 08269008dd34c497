"""The Tk shell demo under Xvfb: its scripted tour drives the pygame scene
from Tk widgets, and its screenshot holds both toolkits' pixels."""

from PIL import Image


def test_tk_demo_tour_and_screenshot(xvfb, run_demo, tmp_path):
    out = tmp_path / "shell.png"
    r = run_demo("--shell", "--frames", "70", "--out", out, env={"DISPLAY": f"{xvfb}.0"}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    tour = ["输入: '窗口里的 pygame'", "颜色: 绿", "暂停", "继续", "笔记: '笔记：Tk 与 pygame 同窗'"]
    assert [line for line in lines if line.split(":")[0] in ("输入", "颜色", "暂停", "继续", "笔记")] == tour
    assert lines[-1] == "70 frames"

    shot = Image.open(out).convert("RGB")
    assert shot.size == (760, 420)
    scene = {colour for _, colour in shot.crop((0, 0, 540, 420)).getcolors(1 << 20)}
    strip = {colour for _, colour in shot.crop((540, 0, 760, 420)).getcolors(1 << 20)}
    assert (28, 32, 44) in scene and (60, 200, 120) in scene  # pygame: background, the green ball
    assert (52, 58, 74) in strip  # pygame's panel colour shows between the widgets
    assert (255, 255, 255) in strip and (217, 217, 217) in strip  # Tk: entry and list, button
