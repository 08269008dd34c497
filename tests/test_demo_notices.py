"""Whatever tells the user something, the host's canvas object, the
library's own lines (printed, or through the media module's 输出) or the
host itself, shows in the window's strip as well as on the terminal, on
the UI thread or from a worker."""

import pytest

from helpers.demos import demo_scenario
from helpers import RUNNERS
from helpers.processes import run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "demo_runner.py"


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


def test_lines_told_within_one_frame_all_show_and_stay_their_time(tmp_path):
    """A failure the host tells and the lines a worker has the library
    print in the same frame: each line for the user shows, in order, none
    pushed out before it could be read; the lines that only follow the
    library's work, and a bare label whose trace goes to standard error,
    stay on the terminal. Each goes with its time."""
    said, lines = run_scenario(RUNNER, "told_in_one_frame", {"folder": str(tmp_path), "seconds": 5.0}, timeout=120)
    assert said["first"] == ["素材: 加载失败", "第1件事失败了", "第2件事失败了", "第3件事失败了", "第4件事失败了"], said
    assert said["later"] == [], said
    assert "开始下载: 103.png" in lines and "请求出错，请截图联系管理员：" in lines  # the terminal has them


@pytest.mark.parametrize("case, arguments", [
    ("a broken picture", {"argv": ["--cloud-library", "--headless", "--frames", "60"], "break_picture": 103}),
    ("the service stopped", {"argv": ["--cloud", "--headless", "--frames", "60"], "stop_service": True}),
], ids=["a broken picture", "the service stopped"])
def test_the_cloud_demos_say_what_failed_in_words_the_user_knows(case, arguments):
    status, found, lines, stderr = demo_scenario(RUNNER, "strip_lines", arguments, timeout=180)
    assert status == 0, stderr[-3000:]
    shown = found["shown"]
    progress = [line for line in shown if line.startswith(("开始下载", "处理完成", "_load_category", "new name", "data",
                                                           "✓", "任务完成", "正在执行"))]
    assert progress == [] and not any(line.rstrip().endswith(("：", ":")) for line in shown), shown
    assert not any(found["temporary"] in line for line in shown), shown  # no file of the library's own folders
    if case == "a broken picture":
        assert any("蓝色气球" in line for line in shown), shown
    else:
        assert any(line.startswith("素材: 加载失败") for line in shown), shown



def test_the_cloud_demo_without_its_service_says_why_and_a_click_tries_again():
    """Nothing answers at the service's address: the window says the
    categories did not load and why, and offers a click; once the service
    is back, the click lists them."""
    status, found, _, stderr = demo_scenario(RUNNER, "categories_without_service",
                                             {"argv": ["--cloud", "--headless", "--frames", "30"]}, timeout=180)
    assert status == 0, stderr[-3000:]
    [failed] = [line for line in found["shown"] if line.startswith("分类: 加载失败")]
    assert "ConnectionError" in failed and "Connection refused" in failed and "重新加载分类" in failed, failed
    assert found["listed"] == ["人物", "场景"], found
    assert not any(line.rstrip().endswith(("：", ":")) for line in found["shown"]), found["shown"]


def test_a_material_without_layers_says_why_and_its_click_fetches_it_again():
    """猫咪's archive did not unpack, then the service went down: its
    打开图层 says why it has no layers and fetches it again, and the window
    says why that failed too, naming it."""
    status, found, _, stderr = demo_scenario(RUNNER, "layers_without_service",
                                             {"argv": ["--cloud-library", "--headless", "--frames", "30"]},
                                             timeout=180)
    assert status == 0, stderr[-3000:]
    shown = found["shown"]
    [no_layers] = [line for line in shown if line.startswith("没有图层")]
    assert no_layers.startswith("没有图层：猫咪：") and "重新下载" in no_layers, shown
    again = [line for line in shown[shown.index(no_layers):] if line.startswith("素材下载失败：猫咪：")]
    assert again and "Connection refused" in again[0], shown


@pytest.mark.parametrize("told", ["a line", "a namer", "both"])
def test_a_screen_that_told_the_user_something_goes_once_its_host_lets_it_go(make_screen, told):
    """The strip and the namers a screen's lines go through are the
    screen's own: they do not keep its UI manager (tens of megabytes) alive
    after it, screen after screen."""
    import gc
    import weakref

    from host.notices import name_files, tell

    def used():
        screen = make_screen(800, 600)
        if told != "a line":
            name_files(screen, lambda line, screen=screen: line)
        if told != "a namer":
            tell(screen, "素材: 加载失败")
        return weakref.ref(screen.ui_manager)

    make_screen(800, 600)  # pygame_gui keeps the first UI manager of a process as its default
    managers = [used(), used()]
    gc.collect()
    assert [manager() for manager in managers] == [None, None]
