"""Whatever tells the user something, the host's canvas object, the
library's own lines (printed, or through the media module's 输出) or the
host itself, shows in the window's strip as well as on the terminal, on
the UI thread or from a worker."""
import pytest

from helpers import EXAMPLES

TOLD = """
import os, sys, threading
sys.path.insert(0, {examples!r})
import host
from host.notices import _strips
from druv import mix
folder = {folder!r}
screen = host.open_screen("told")
canvas = host.Canvas(screen, folder)
loop = host.Loop(screen, host.Demo(), headless=True, tour=host.Tour())
loop.step()
{action}
loop.step(); loop.step()
strip = _strips.get(screen.ui_manager)
print("TOLD", strip.text if strip is not None and strip.visible else None, flush=True)
"""

PICTURE = """
from PIL import Image
Image.new("RGB", (40, 20), (200, 30, 30)).save(os.path.join(folder, "p.png"))
"""


@pytest.mark.parametrize("action, told", [
    # a number the host's validator refuses (the icons' 设置坐标 dialog, typed "abc")
    ("canvas.确保整数('abc')", "无效的数字：'abc'"),
    # the library's one-line report of a refusal
    (PICTURE + "mix.游戏组件(os.path.join(folder, 'p.png')).缩放(100000)", "图片缩放失败："),
    # the library's line through the media module's 输出
    ("open(os.path.join(folder, 'd.txt'), 'w').close(); mix.阅读结构化文档(os.path.join(folder, 'd.txt'))",
     "【{folder}/d.txt】没有内容！"),
    # the library's line from a worker thread: shown at the next frame
    ("open(os.path.join(folder, 'w.txt'), 'w').close(); "
     "t = threading.Thread(target=mix.阅读结构化文档, args=(os.path.join(folder, 'w.txt'),)); t.start(); t.join()",
     "【{folder}/w.txt】没有内容！"),
], ids=["host validator", "library report", "library 输出", "from a worker"])
def test_a_line_for_the_user_shows_in_the_window(run_py, tmp_path, action, told):
    r = run_py(TOLD.format(examples=str(EXAMPLES), folder=str(tmp_path), action=action), timeout=120)
    assert r.returncode == 0, r.stderr[-3000:]
    lines = r.stdout.splitlines()
    shown, told = lines[-1].removeprefix("TOLD "), told.format(folder=tmp_path)
    assert shown.startswith(told) and any(line.startswith(told) for line in lines[:-1]), lines
