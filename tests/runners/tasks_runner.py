"""Background work run apart from the tests: test_tasks.py and
test_loading_overlay.py start a scenario here in a fresh interpreter, whose
threads are its own to count and which exits with its workers still
running, as a host does when the user closes it mid-download.

    python tasks_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what it found, as JSON (helpers.processes.say_result);
whatever happens at exit comes after, in the process's exit status and
output.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import threading
import time

from helpers.processes import scenario_main


def one_task_at_a_time(count):
    """`count` tasks started on a screen one after another, each waited for
    -> the results that were not (name, twice i, i), and how many threads
    besides the main one are left."""
    from druv import mix

    mix.开始游戏()
    s = mix.游戏屏幕(800, 600)
    wrong = []
    for i in range(count):
        s.启动任务("t", lambda i=i: i * 2, (), i)
        deadline = time.monotonic() + 5
        while (got := s.查询结果()) is None and time.monotonic() < deadline:
            time.sleep(0.0005)
        if got != ("t", i * 2, i):
            wrong.append(repr(got))
    return {"wrong": wrong, "threads": threading.active_count() - 1}


# what a task that never ends does at each turn
WORK = {"sleeping": lambda: time.sleep(0.001), "busy": lambda: None}


def task_running_at_exit(work):
    """A task that never ends (WORK[work] at each turn) started on a screen;
    the process leaves 0.2 s later, the task still inside a druv call."""
    import pygame
    import druv.mix as mix

    pygame.init()
    s = mix.游戏屏幕(200, 100)
    turn = WORK[work]

    def download():
        while True:
            turn()

    s.启动任务("下载", download, (), None)
    time.sleep(0.2)
    return "leaving"


def loading_at_exit():
    """Two loading overlays: one running a function that never ends, one
    waiting on the service's slow route; the process leaves 0.2 s later."""
    import pygame
    import druv.mix as mix
    from host.board import Board

    pygame.init()
    board = Board(mix.游戏屏幕(400, 300), 400, 300)

    def busy():
        while True:
            time.sleep(0.001)

    mix.异步加载器(board).开始加载(None, None, print, busy)
    mix.异步加载器(board).开始加载("test/slow/", {"seconds": 5}, print)
    time.sleep(0.2)
    return "exiting"


if __name__ == "__main__":
    scenario_main(one_task_at_a_time, task_running_at_exit, loading_at_exit)
