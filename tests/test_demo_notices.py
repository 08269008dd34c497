"""Whatever tells the user something, the host's canvas object, the
library's own lines (printed, or through the media module's 输出) or the
host itself, shows in the window's strip as well as on the terminal, on
the UI thread or from a worker."""
from pathlib import Path

import pytest

from helpers.processes import run_scenario

RUNNER = Path(__file__).with_name("demo_runner.py")


@pytest.mark.parametrize("teller, told", [
    # a number the host's validator refuses (the icons' 设置坐标 dialog, typed "abc")
    ("host validator", "无效的数字：'abc'"),
    # the library's one-line report of a refusal
    ("library report", "图片缩放失败："),
    # the library's line through the media module's 输出
    ("library 输出", "【{folder}/d.txt】没有内容！"),
    # the library's line from a worker thread: shown at the next frame
    ("from a worker", "【{folder}/w.txt】没有内容！"),
], ids=["host validator", "library report", "library 输出", "from a worker"])
def test_a_line_for_the_user_shows_in_the_window(tmp_path, teller, told):
    said, lines = run_scenario(RUNNER, "told", {"folder": str(tmp_path), "teller": teller}, timeout=120)
    told = told.format(folder=tmp_path)
    assert said["told"].startswith(told) and any(line.startswith(told) for line in lines), (said, lines)
