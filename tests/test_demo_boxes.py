"""The boxes demo runs headless: a shot's items and background are written
from the storyboard's names, and a task list is collected from the loopback
service's elements and handed to the host."""
import pytest

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout


def test_boxes_demo_tour(run_demo, tmp_path):
    r = run_demo("--boxes", "--headless", "--frames", 30, "--out", tmp_path / "boxes.png",
                 env={"DRUV_SERVER_URL": ""}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert "分镜配置: 第1镜 物品='苹果，篮子' 背景='夜空'" in lines
    assert "生成任务: 森林(12), red apple(13)" in lines
    assert (tmp_path / "boxes.png").stat().st_size > 0
