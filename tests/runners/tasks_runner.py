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
import gc
import threading
import time
import types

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
        deadline = time.monotonic() + 60  # a bound on waiting, not on speed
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


class _SlowToGo:
    """Garbage the interpreter collects as it ends: its teardown lets go of
    the GIL for a while, so a daemon thread that wakes then is stopped by
    the interpreter in the middle of what it was doing."""

    def __del__(self, sleep=time.sleep):  # bound now: the module's names may be gone by then
        sleep(3)


class _Unwanted:
    """A value druv asks for and lets go of at once; letting go of it runs
    code that waits without the GIL (as closing a file or a socket does)."""

    def __init__(self, going):
        self.going = going

    def __bool__(self):
        return False

    def __del__(self, sleep=time.sleep):
        self.going.set()
        sleep(0.3)


def letting_go_at_exit(entry):
    """A daemon thread's druv call lets go of the last reference to a value
    of the host's, whose teardown waits; the host leaves meanwhile."""
    import os
    import posixpath

    from druv import animation, mix

    going = threading.Event()

    def unwanted(*args):
        return _Unwanted(going)

    def refused(*args):
        del args  # the failure's traceback keeps nothing of druv's alive
        raise RuntimeError("refused")

    class Picture:
        size = (1, 1)
        mode = property(unwanted)

    path = types.SimpleNamespace(join=posixpath.join, isabs=posixpath.isabs, relpath=posixpath.relpath)
    if entry == "a value read and dropped":
        path.isabs = unwanted
    elif entry == "a value dropped as a failure leaves":
        path.join, path.relpath = unwanted, refused
    animation.os = types.SimpleNamespace(path=path)
    animation.druv_current_directory = "/start"
    calls = {"a value read and dropped": lambda: animation.转相对路径("file"),
             "a value dropped as a failure leaves": lambda: animation.转相对路径("file"),
             "an attribute of a picture": lambda: mix.ImageHandler(os.getcwd()).post_process_image(Picture())}

    def call():
        try:
            calls[entry]()
        except Exception:
            pass

    gc.disable()  # the cycle waits for the collection at the interpreter's end
    cycle = _SlowToGo()
    cycle.me = cycle
    del cycle
    threading.Thread(target=call, daemon=True).start()
    going.wait(60)
    return "leaving"


if __name__ == "__main__":
    scenario_main(one_task_at_a_time, task_running_at_exit, loading_at_exit, letting_go_at_exit)
