"""Recursion through our functions under a raised recursion limit ends in
RecursionError, never in a crash: the calls refuse to go deeper when the
thread's C stack runs low, whatever the limit says. Each scenario runs in a
subprocess, where running off the stack would only end that process."""
import json
import signal
import textwrap
from pathlib import Path

import pytest

RUNNER = Path(__file__).with_name("recursion_runner.py")

LIMITS = [10000, 50000, 100000]

# A method that calls another through the object, that other rebound on the
# instance to call the first again: the recursion stays in our functions
# except for one Python frame a level.
SCENARIOS = {
    "旋转 through execute_scaling": """
        c.execute_scaling = c.旋转
        c.旋转(30)
    """,
    "缩放 through execute_scaling": """
        c.execute_scaling = lambda image: c.缩放(2)
        c.缩放(3)
    """,
    "刷新图片 through 旋转": """
        c.旋转 = lambda angle, pivot: c.刷新图片(path)
        c.刷新图片(path)
    """,
    "矩形 through 游戏矩形": """
        mix.游戏矩形 = lambda **edges: c.矩形
        c.矩形
    """,
}


# the worker's stack size: 0 for the platform's default, or a small one
THREADS = {"main thread": None, "worker thread": 0, "worker with a 256 KiB stack": 256 << 10}


@pytest.mark.parametrize("thread", list(THREADS))
@pytest.mark.parametrize("limit", LIMITS)
@pytest.mark.parametrize("scenario", list(SCENARIOS))
def test_deep_recursion_raises_recursion_error(run_py, tmp_path, scenario, limit, thread):
    body = textwrap.indent(textwrap.dedent(SCENARIOS[scenario]).strip(), " " * 8)
    script = textwrap.dedent(f"""
        import sys, threading
        import pygame
        import druv.mix as mix
        pygame.display.init()
        pygame.display.set_mode((64, 64))
        path = {str(tmp_path / "p.png")!r}
        pygame.image.save(pygame.Surface((8, 6)), path)
        c = mix.游戏组件(path)
        sys.setrecursionlimit({limit})

        def scenario():
            try:
        %s
            except RecursionError as e:
                print("RecursionError:", e)

        stack = {THREADS[thread]!r}
        if stack is not None:
            threading.stack_size(stack)
            worker = threading.Thread(target=scenario)
            worker.start()
            worker.join()
        else:
            scenario()
        print("still here")
        """) % body
    r = run_py(script, env={"SDL_VIDEODRIVER": "dummy"})
    assert r.returncode == 0, f"ended by {_how(r.returncode)}\n{r.stderr[-2000:]}"
    assert "RecursionError: maximum recursion depth exceeded" in r.stdout, r.stdout + r.stderr[-2000:]
    assert r.stdout.rstrip().endswith("still here")


def _how(returncode):
    return signal.Signals(-returncode).name if returncode < 0 else f"exit status {returncode}"


def test_every_callable_recursing_through_its_argument(run_py, tmp_path):
    """The walk on the main thread (the scenarios above cover both kinds of
    thread; the stack left is the same question on each)."""
    log, out = tmp_path / "calls.log", tmp_path / "result.json"
    env = {"DRUV_FUZZ_LOG": str(log), "DRUV_FUZZ_OUT": str(out), "HOME": str(tmp_path),
           "DRUV_RESOURCE_DIR": str(tmp_path), "DRUV_SERVER_URL": "http://127.0.0.1:9", "DRUV_SERVER_TIMEOUT": "1",
           "DISPLAY": "", "WAYLAND_DISPLAY": "", "DRUV_RECURSION_LIMIT": "100000",
           "DRUV_RECURSION_THREAD": "0"}
    r = run_py(f"import runpy; runpy.run_path({str(RUNNER)!r}, run_name='__main__')", cwd=tmp_path, env=env,
               timeout=900)
    last = log.read_text(encoding="utf-8").splitlines()[-1:] if log.exists() else []
    assert r.returncode == 0 and out.exists(), f"{_how(r.returncode)} in {last}\n{r.stderr[-3000:]}"
    result = json.loads(out.read_text(encoding="utf-8"))
    assert result["calls"] > 300  # the walk found the modules' members
    assert result["deep"] > 100  # and most of them looked at their argument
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
