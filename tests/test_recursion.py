"""Recursion through our functions under a raised recursion limit ends in
RecursionError, never in a crash: the calls refuse to go deeper when the
thread's C stack runs low, whatever the limit says. Each scenario runs in a
subprocess, where running off the stack would only end that process."""
import json
import signal

import pytest
from helpers import RUNNERS
from helpers.processes import run_script, said_result

RUNNER = RUNNERS / "recursion_runner.py"

LIMITS = [10000, 50000, 100000]

# the worker's stack size: 0 for the platform's default, or a small one
THREADS = {"main thread": None, "worker thread": 0, "worker with a 256 KiB stack": 256 << 10}


def run_apart(name, arguments, **kwargs):
    """The recursion_runner scenario `name` in a fresh interpreter -> (what
    it returned, the finished process); a process that ended otherwise
    fails the test, saying how it ended."""
    r = run_script(RUNNER, name, json.dumps(arguments), **kwargs)
    assert r.returncode == 0, f"ended by {_how(r.returncode)}\n{r.stderr[-2000:]}"
    return said_result(r.stdout)[0], r


@pytest.mark.slow
@pytest.mark.parametrize("thread", list(THREADS))
@pytest.mark.parametrize("limit", LIMITS)
@pytest.mark.parametrize("loop", ["旋转 through execute_scaling", "缩放 through execute_scaling", "刷新图片 through 旋转",
                                  "矩形 through 游戏矩形"])
def test_deep_recursion_raises_recursion_error(tmp_path, loop, limit, thread):
    """A method that calls another through the object, that other rebound on
    the instance to call the first again."""
    said, r = run_apart("through_an_object", {"loop": loop, "limit": limit, "stack": THREADS[thread],
                                              "picture": str(tmp_path / "p.png")}, env={"SDL_VIDEODRIVER": "dummy"})
    assert said is not None and said.startswith("maximum recursion depth exceeded"), r.stdout + r.stderr[-2000:]


def _how(returncode):
    return signal.Signals(-returncode).name if returncode < 0 else f"exit status {returncode}"


# The walk is long: spread over processes that run side by side, each
# taking every SHARDS-th member from its own on.
SHARDS = 8


@pytest.mark.slow
@pytest.mark.parametrize("shard", range(SHARDS))
def test_every_callable_recursing_through_its_argument(tmp_path, shard):
    """The walk on the main thread (the scenarios above cover both kinds of
    thread; the stack left is the same question on each)."""
    log = tmp_path / "calls.log"
    env = {"HOME": str(tmp_path), "DRUV_RESOURCE_DIR": str(tmp_path), "DRUV_SERVER_URL": "http://127.0.0.1:9",
           "DRUV_SERVER_TIMEOUT": "1", "DISPLAY": "", "WAYLAND_DISPLAY": ""}
    r = run_script(RUNNER, "every_callable", json.dumps({"log": str(log), "limit": 100000, "on_worker": False,
                                                          "shard": shard, "shards": SHARDS}),
                   cwd=tmp_path, env=env, timeout=900)
    last = log.read_text(encoding="utf-8").splitlines()[-1:] if log.exists() else []
    assert r.returncode == 0, f"{_how(r.returncode)} in {last}\n{r.stderr[-3000:]}"
    result, _ = said_result(r.stdout)
    # the walk found its share of the modules' members (over 300 in all),
    # and most of them looked at their argument
    assert result["calls"] > 20 and result["deep"] > result["calls"] // 3, result
    assert result["problems"] == []


class Again:
    """A value whose iteration calls `fn` with it again."""

    def __init__(self, fn):
        self.fn = fn

    def __iter__(self):
        return self.fn(self)


# A call that reads its argument only after costly work (a font loaded, a
# surface made) does that work again at every level of a recursing
# argument: seconds for one call of the recursion walk.
COSTLY = {
    "右键菜单 before its font": ("animation", "font_file",
                              lambda m, value: m.右键菜单(value, ["a"], "x", 1)),
    "draw_bar_heights before its surface": ("mix", "pygame.Surface",
                                            lambda m, value: m.draw_bar_heights(value, 300, 100, 10)),
}


@pytest.mark.parametrize("case", list(COSTLY))
def test_a_recursing_argument_is_read_before_costly_work(mix, animation, monkeypatch, case):
    import pygame

    pygame.font.init()
    module_name, costly, call = COSTLY[case]
    module = {"mix": mix, "animation": animation}[module_name]
    owner_name, _, name = costly.rpartition(".")
    owner = __import__(owner_name) if owner_name else module
    real, done = getattr(owner, name), []
    monkeypatch.setattr(owner, name, lambda *a, **k: (done.append(1), real(*a, **k))[1])
    with pytest.raises(RecursionError):
        call(module, Again(lambda value: call(module, value)))
    assert done == []
