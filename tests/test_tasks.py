"""游戏屏幕's background task queue: 启动任务, the workers, 查询结果."""
import threading
import time

import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario

RUNNER = RUNNERS / "tasks_runner.py"


def wait_result(screen, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r = screen.查询结果()
        if r is not None:
            return r
        time.sleep(0.005)
    raise AssertionError("no result arrived")


def join(queue, timeout=60.0):
    """queue.join() that fails instead of hanging."""
    waiter = threading.Thread(target=queue.join, daemon=True)
    waiter.start()
    waiter.join(timeout)
    assert not waiter.is_alive(), "the queue still has unfinished entries"


def test_poll_without_results_returns_none_at_once(screen):
    # polled from a helper thread, so a poll that blocks fails the test
    got = []
    poller = threading.Thread(target=lambda: got.append(screen.查询结果()), daemon=True)
    poller.start()
    poller.join(5)
    assert not poller.is_alive(), "查询结果 waited for a result"
    assert got == [None]


def test_results_carry_the_same_objects(screen, capsys):
    kind, extra = object(), {"shot": 3}
    screen.启动任务(kind, lambda a, b: a + b, (2, 3), extra)
    got = wait_result(screen)
    assert got == (kind, 5, extra) and got[0] is kind and got[2] is extra
    join(screen.task_queue)
    out = capsys.readouterr().out
    assert out == f"正在执行: {kind}\n任务完成！\n"


def test_none_result_is_an_entry(screen):
    screen.启动任务("t", lambda: None, [], None)
    assert wait_result(screen) == ("t", None, None)


@pytest.mark.parametrize("args, expected", [([1, 2, 3], (1, 2, 3)), ("abc", ("a", "b", "c")), ((), ())])
def test_argument_kinds(screen, args, expected):
    screen.启动任务("t", lambda *a: a, args, None)
    assert wait_result(screen)[1] == expected


def test_entry_layout_and_daemon_workers(screen, monkeypatch):
    seen = []
    real_put = screen.task_queue.put
    monkeypatch.setattr(screen.task_queue, "put", lambda entry: (seen.append(entry), real_put(entry)))
    before = {t.ident for t in threading.enumerate()}
    screen.启动任务("kind", len, ("ab",), "extra")
    wait_result(screen)
    (entry,) = seen
    assert len(entry) == 5 and entry[0] == "kind" and entry[1] is len and entry[3] == {} and entry[4] == "extra"
    workers = [t for t in threading.enumerate() if t.ident not in before]
    assert workers and all(t.daemon for t in workers)


def test_slow_and_fast_tasks_run_at_once(screen):
    gate = threading.Event()

    def slow():
        gate.wait(5)
        return "slow"

    screen.启动任务("slow", slow, (), 1)
    screen.启动任务("fast", lambda: "fast", (), 2)
    assert wait_result(screen) == ("fast", "fast", 2)  # finished first, polled first
    gate.set()
    assert wait_result(screen) == ("slow", "slow", 1)


def test_stop_entry_ends_one_worker(screen):
    gate = threading.Event()
    for i in range(3):  # three at once: three workers
        screen.启动任务("t", lambda i=i: (gate.wait(5), i)[1], (), None)
    gate.set()
    results = sorted(wait_result(screen)[1] for _ in range(3))
    assert results == [0, 1, 2]
    join(screen.task_queue)
    names_before = {t for t in threading.enumerate() if t.daemon}
    screen.task_queue.put(None)
    join(screen.task_queue)  # the stop entry is marked done
    deadline = time.monotonic() + 60  # a bound on waiting, not on speed
    while {t for t in threading.enumerate() if t.daemon} == names_before and time.monotonic() < deadline:
        time.sleep(0.005)
    names_after = {t for t in threading.enumerate() if t.daemon}
    assert len(names_before - names_after) == 1
    # the other workers still serve the queue
    screen.task_queue.put(("t", lambda: "still", (), {}, None))
    assert wait_result(screen) == ("t", "still", None)


@pytest.mark.slow
def test_workers_are_kept_for_later_tasks():
    # one worker per task for good would be 200 threads here
    said, _ = run_scenario(RUNNER, "one_task_at_a_time", {"count": 200}, env={"SDL_VIDEODRIVER": "dummy"})
    assert said["wrong"] == []
    assert 1 <= said["threads"] <= 3


def test_as_many_workers_as_tasks_at_once(screen):
    # five tasks that can only finish together
    together = threading.Barrier(5, timeout=60)
    for i in range(5):
        screen.启动任务("t", lambda i=i: (together.wait(), i)[1], (), None)
    assert sorted(wait_result(screen)[1] for _ in range(5)) == [0, 1, 2, 3, 4]


def test_failing_task_is_reported_and_the_queue_goes_on(screen, capsys):
    def boom():
        raise ValueError("坏了")

    screen.启动任务("bad", boom, (), None)
    join(screen.task_queue)  # the failed entry is marked done too
    captured = capsys.readouterr()
    assert captured.out == "正在执行: bad\n任务执行失败：坏了\n"
    assert "Traceback" in captured.err and "ValueError: 坏了" in captured.err and "boom" in captured.err
    assert screen.查询结果() is None  # no result for it

    # the worker that took it is still alive and serving, and so are later ones
    screen.task_queue.put(("again", lambda: "ok", (), {}, None))
    assert wait_result(screen) == ("again", "ok", None)
    screen.启动任务("later", lambda: 42, (), "x")
    assert wait_result(screen) == ("later", 42, "x")


def test_malformed_entry_is_reported_and_marked_done(screen, capsys):
    screen.启动任务("ok", lambda: 1, (), None)
    wait_result(screen)
    screen.task_queue.put(("too", "short"))
    join(screen.task_queue)
    out = capsys.readouterr().out
    assert "任务执行失败：not enough values to unpack (expected 5, got 2)" in out
    screen.task_queue.put(("t", lambda: 2, (), {}, None))
    assert wait_result(screen) == ("t", 2, None)


def test_keyword_arguments_from_a_host_entry(screen):
    screen.启动任务("warm", lambda: 0, (), None)
    wait_result(screen)
    screen.task_queue.put(("kw", lambda a, b=0: (a, b), (1,), {"b": 2}, None))
    assert wait_result(screen) == ("kw", (1, 2), None)


def test_offscreen_screen_has_no_queue(make_screen):
    s = make_screen(800, 600, 系统=True)
    with pytest.raises(AttributeError):
        s.启动任务("t", len, (), None)
    with pytest.raises(AttributeError):
        s.查询结果()


@pytest.mark.slow
@pytest.mark.parametrize("work", ["sleeping", "busy"])
def test_a_task_still_running_at_exit_ends_like_a_daemon_thread(work):
    """The interpreter ends daemon threads at exit; one inside a druv call
    must not abort the process or crash it."""
    said, lines = run_scenario(RUNNER, "task_running_at_exit", {"work": work}, timeout=60)
    assert said == "leaving"
    assert lines == ["正在执行: 下载"]  # nothing said at exit


@pytest.mark.slow
@pytest.mark.parametrize("entry", ["a value read and dropped", "a value dropped as a failure leaves",
                                   "an attribute of a picture"])
def test_a_thread_letting_go_of_a_value_at_exit_ends_cleanly(entry, tmp_path):
    """Letting go of a value runs its owner's code, which may wait without
    the GIL; a daemon thread the interpreter stops there, inside druv
    letting go, must not abort the process."""
    said, _ = run_scenario(RUNNER, "letting_go_at_exit", {"entry": entry}, cwd=tmp_path, timeout=60)
    assert said == "leaving"
