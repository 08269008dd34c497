"""异步加载器: one job at a time on a daemon worker, its result handed over
in 更新 on the UI thread, a sweep that follows the clock."""
import threading

import pygame
import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario


@pytest.fixture
def overlay(mix, screen, board_class):
    # a small window: a full-size panel costs pygame_gui a lot of memory
    return mix.异步加载器(board_class(screen, 窗口宽度=400, 窗口高度=300))


def gated(value):
    """A job function that returns `value` once its gate opens."""
    gate = threading.Event()

    def job(*args):
        assert gate.wait(10), "gate never opened"
        return value

    return job, gate


def test_result_reaches_the_callback_only_through_update(overlay, wait_until):
    job, gate = gated("结果")
    got = []
    overlay.开始加载(None, None, got.append, job)
    assert overlay.可见 and overlay.面板.可见 and overlay.请求线程.daemon
    overlay.更新()
    assert got == [] and overlay.可见
    gate.set()
    assert wait_until(lambda: overlay.请求完成)
    assert got == [] and overlay.请求结果 == "结果"
    overlay.更新()
    assert got == ["结果"]
    assert not overlay.可见 and not overlay.面板.可见
    overlay.更新()
    assert got == ["结果"]


def test_a_finished_job_hidden_before_update_never_calls_back(overlay, wait_until):
    got = []
    overlay.开始加载(None, None, got.append, lambda: 1)
    assert wait_until(lambda: overlay.请求完成)
    overlay.隐藏()
    overlay.更新()
    assert got == [] and not overlay.面板.可见


def test_an_abandoned_job_never_reaches_the_next_jobs_callback(overlay, wait_until):
    first_job, first_gate = gated("旧")
    second_job, second_gate = gated("新")
    first, second = [], []
    overlay.开始加载(None, None, first.append, first_job)
    abandoned = overlay.请求线程
    overlay.隐藏()
    overlay.开始加载(None, None, second.append, second_job)
    first_gate.set()
    abandoned.join(10)
    assert not abandoned.is_alive()
    overlay.更新()
    assert not overlay.请求完成 and overlay.请求结果 is None and second == []
    second_gate.set()
    assert wait_until(lambda: overlay.请求完成)
    overlay.更新()
    assert second == ["新"] and first == []


def test_a_start_while_shown_is_ignored(overlay, wait_until):
    job, gate = gated(1)
    first, second = [], []
    overlay.开始加载(None, None, first.append, job)
    worker = overlay.请求线程
    overlay.开始加载("list-element/", {"movie_id": 1}, second.append, lambda: 2)
    assert overlay.请求线程 is worker and overlay.url is None and overlay.data is None
    gate.set()
    assert wait_until(lambda: overlay.请求完成)
    overlay.更新()
    assert first == [1] and second == []


def test_the_callback_may_start_the_next_job_at_once(overlay, wait_until):
    results = []

    def chain(result):
        results.append(result)
        if result == 1:
            overlay.开始加载(None, None, chain, lambda: 2)

    overlay.开始加载(None, None, chain, lambda: 1)
    assert wait_until(lambda: overlay.请求完成)
    overlay.更新()
    assert results == [1] and overlay.可见 and overlay.面板.可见
    assert wait_until(lambda: overlay.请求完成)
    overlay.更新()
    assert results == [1, 2] and not overlay.可见


@pytest.mark.parametrize(
    "argument, received",
    [(None, ()), (0, (0,)), ("", ("",)), ([], ([],)), ("甲", ("甲",))],
)
def test_a_function_job_gets_any_argument_but_none(overlay, wait_until, argument, received):
    got = []
    overlay.开始加载("assign-element-to-player", {"k": 1}, got.append, lambda *args: args, argument)
    assert wait_until(lambda: overlay.请求完成)
    overlay.更新()
    assert got == [received]
    # kept, though a function job sends nothing
    assert overlay.url == "assign-element-to-player/" and overlay.data == {"k": 1}


@pytest.mark.parametrize(
    "url, kept",
    [("list-element/", "list-element/"), ("assign-element-to-player", "assign-element-to-player/"),
     (None, None), ("", "")],
)
def test_the_endpoint_gets_one_trailing_slash(overlay, url, kept):
    job, gate = gated(None)
    overlay.开始加载(url, None, lambda r: None, job)
    gate.set()
    assert overlay.url == kept


@pytest.mark.filterwarnings("ignore::pytest.PytestUnhandledThreadExceptionWarning")
def test_a_job_ended_by_system_exit_still_hands_over_none(overlay, wait_until):
    def leave():
        raise SystemExit

    got = []
    overlay.开始加载(None, None, got.append, leave)
    overlay.请求线程.join(10)
    assert overlay.请求完成
    overlay.更新()
    assert got == [None]


def test_the_sweep_follows_the_clock_and_turns_at_both_ends(overlay, monkeypatch):
    now = [4000]
    monkeypatch.setattr(pygame.time, "get_ticks", lambda: now[0])
    job, gate = gated(None)
    overlay.开始加载(None, None, lambda r: None, job)
    seen = []
    for ticks in (4000, 4016, 10500, 10516, 30000, 30016):
        now[0] = ticks
        overlay.更新()
        seen.append((overlay.进度条进度, overlay.进度条方向, overlay.进度条.current_progress))
    gate.set()
    # first frame: the time since pygame started (the overlay's first job)
    expected = [(0.4, 1), (0.4016, 1), (1.0, -1), (0.9984, -1), (0.0, 1), (0.0016, 1)]
    for (progress, direction, percent), (want, want_direction) in zip(seen, expected):
        assert progress == pytest.approx(want) and direction == want_direction
        assert percent == pytest.approx(want * 100)
    assert overlay.最后动画时间 == 30016


class Area:
    def __init__(self, x, y, w, h):
        self.横坐标, self.纵坐标, self.宽度, self.高度 = x, y, w, h


@pytest.mark.parametrize(
    "parent, panel, bar, label",
    [
        # the whole 1600 x 900 window, shown at ratio 0.5
        (None, (0, 0, 800, 450), (300, 205, 200, 40), (350, 260, 100, 50)),
        # a parent narrower than the bar: the bar overhangs it
        (Area(100, 50, 300, 200), (50, 25, 150, 100), (-25, 30, 200, 40), (25, 85, 100, 50)),
    ],
)
def test_overlay_geometry(mix, half_screen, board_class, parent, panel, bar, label):
    overlay = mix.异步加载器(board_class(half_screen), 父容器=parent)
    assert not overlay.可见 and not overlay.面板.可见
    assert tuple(overlay.面板.clip.relative_rect) == panel
    assert tuple(overlay.进度条.relative_rect) == bar
    assert tuple(overlay.加载文本.relative_rect) == label
    assert overlay.加载文本.text == "AI思考中..."


@pytest.mark.slow
def test_the_interpreter_exits_cleanly_with_workers_still_running(cloud_service):
    said, lines = run_scenario(RUNNERS / "tasks_runner.py", "loading_at_exit", {},
                               env={"DRUV_SERVER_URL": cloud_service.url, "SDL_VIDEODRIVER": "dummy"}, timeout=60)
    assert said == "exiting"
    assert lines == []  # nothing said, before or at exit
