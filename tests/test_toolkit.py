"""The function type behind every function and method: it must bind, fail
and introspect like a Python function of the same signature."""
import _thread
import inspect
import pickle
import posixpath
import threading
import types

import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario

# Python twins of mix's functions, of the same signatures and qualified names


class 游戏组件:
    def 移动(self, 横坐标, 纵坐标, 初始=False):
        pass

    def 鼠标移动(自己, 事件):
        pass


class 游戏矩形:
    def __init__(self, 左, 右, 上, 下):
        pass


def theme_file(theme_name):
    pass


def 开始游戏():
    pass


@pytest.fixture(scope="module")
def twin():
    return {made.__name__: made for made in (游戏组件, 游戏矩形, theme_file, 开始游戏)}


def outcome(fn, args, kwargs):
    try:
        fn(*args, **kwargs)
    except TypeError as e:
        return str(e)
    except Exception:
        pass  # bound fine; the body itself failed on the bare test object
    return "ok"


CALLS = [
    ("theme_file", (), {}),
    ("theme_file", ("a", "b"), {}),
    ("theme_file", (), {"name": 1}),
    ("theme_file", ("a",), {"theme_name": "b"}),
    ("开始游戏", (1,), {}),
    ("开始游戏", (), {"x": 1}),
    ("游戏矩形", (), {}),
    ("游戏矩形", (1, 2), {}),
    ("游戏矩形", (1, 2, 3), {"左": 0}),
    ("游戏矩形", (1, 2, 3, 4, 5), {}),
    ("游戏矩形", (), {"下": 1, "上": 2, "右": 3, "左": 4}),
    ("移动", (), {}),
    ("移动", (1,), {}),
    ("移动", (1, 2, 3, 4), {}),
    ("移动", (1,), {"纵坐标": 2}),
    ("移动", (1, 2), {"初始": True, "横坐标": 3}),
    ("移动", (1, 2), {"foo": 1}),
    ("移动", (), {"".join(["横", "坐标"]): 1, "纵坐标": 2}),
    ("鼠标移动", (), {"自己": None}),
    ("鼠标移动", (), {"自己": None, "事件": None}),
    ("鼠标移动", (None, None), {"self": None}),
]


def resolve(ns, name, bound):
    if name in ("移动", "鼠标移动"):
        cls = ns["游戏组件"]
        return getattr(cls.__new__(cls), name) if bound else getattr(cls, name)
    return ns[name]


@pytest.mark.parametrize("bound", [False, True])
@pytest.mark.parametrize("name, args, kwargs", CALLS)
def test_binding_and_errors_match_python(mix, twin, name, args, kwargs, bound):
    ours = resolve(vars(mix), name, bound)
    theirs = resolve(twin, name, bound)
    assert outcome(ours, args, kwargs) == outcome(theirs, args, kwargs)


def test_introspection_matches_python(mix, twin):
    pairs = [
        (mix.游戏组件.移动, twin["游戏组件"].移动),
        (mix.游戏组件.鼠标移动, twin["游戏组件"].鼠标移动),
        (mix.theme_file, twin["theme_file"]),
        (mix.游戏矩形.__init__, twin["游戏矩形"].__init__),
    ]
    for ours, theirs in pairs:
        assert ours.__name__ == theirs.__name__
        assert ours.__qualname__ == theirs.__qualname__
        assert ours.__defaults__ == theirs.__defaults__
        assert str(inspect.signature(ours)) == str(inspect.signature(theirs))
        assert ours.__module__ == "mix" and ours.__kwdefaults__ is None
    assert str(inspect.signature(mix.CustomManager.__init__)) == "(self, *args, **kwargs)"
    assert "移动" in repr(mix.游戏组件.移动)


def test_methods_bind_like_functions(mix, display):
    c = mix.游戏组件()
    f = mix.游戏组件.__dict__["移动"]
    assert f.__get__(None, mix.游戏组件) is f
    assert c.移动.__func__ is f and c.移动.__self__ is c
    assert pickle.loads(pickle.dumps(f)) is f
    f.note = "attributes like a Python function"
    assert f.__dict__["note"] == f.note


def test_defaults_in_use_are_the_ones_shown(mix, twin, display):
    f = mix.游戏组件.移动
    saved = f.__defaults__
    # the binding code reads the tuple directly: anything else is refused, as Python refuses it
    for bad in ([True], "a", 1):
        with pytest.raises(TypeError) as theirs:
            twin["游戏组件"].移动.__defaults__ = bad
        with pytest.raises(TypeError, match=str(theirs.value)):
            f.__defaults__ = bad
    assert f.__defaults__ is saved
    try:
        f.__defaults__ = (True,)  # 初始 now defaults to true: the anchor stays
        c = mix.游戏组件()
        c.移动(5, 6)
        assert (c.x, c.origin_x) == (5, 0)
        f.__defaults__ = None
        with pytest.raises(TypeError, match="missing 1 required positional argument: '初始'"):
            c.移动(5, 6)
    finally:
        f.__defaults__ = saved
    assert f.__defaults__ == (False,) and f.__defaults__[0] is False


@pytest.mark.parametrize("module, name", [("mix", "游戏矩形"), ("mix", "游戏组件"), ("animation", "图层精灵")])
def test_calling_a_class_follows_what_the_host_changes_on_it(module, name):
    """A class is called as a Python class of the same shape is: whatever
    the host sets, deletes or derives on it decides the call. Apart: a
    class's __new__ once set is never quite as it was."""
    said, _ = run_scenario(RUNNERS / "class_calls_runner.py", "calls", {"module": module, "name": name})
    ours, twins = ({case: outcome[side] for case, outcome in said.items()} for side in (0, 1))
    assert ours == twins


def test_module_names_are_looked_up_at_call_time(mix, monkeypatch, display):
    class Marked(mix.游戏矩形):
        pass

    c = mix.游戏组件(图层=__import__("pygame").Surface((4, 4)))
    monkeypatch.setattr(mix, "游戏矩形", Marked)
    assert type(c.矩形) is Marked
    monkeypatch.delattr(mix, "pygame")
    with pytest.raises(NameError, match="name 'pygame' is not defined"):
        mix.开始游戏()


@pytest.mark.slow
def test_cycle_through_a_function_dict_is_collected(host_package):
    # a failed import leaves a module whose functions nothing else holds
    root = host_package(
        """
        import sys
        from pygame_gui.elements import UIWindow
        _seen = sys.modules.get("mix")
        """
    )
    said, _ = run_scenario(RUNNERS / "startup_runner.py", "abandoned_function_cycle", {},
                           env={"PYTHONPATH": str(root)})
    assert said == "collected"


def start_thread(fn, *args):
    threading.Thread(target=fn, args=args, daemon=True).start()


def start_bare_thread(fn, *args):
    """A thread with no Python frame under the callable."""
    _thread.start_new_thread(fn, args)


@pytest.mark.parametrize("start", ["threading.Thread", "_thread", "游戏屏幕.启动任务"])
def test_module_names_resolve_on_any_thread(animation, monkeypatch, request, start):
    """转相对路径 is animation's: its names resolve in animation's namespace,
    rebindings included, whoever calls it on whatever thread (here also mix's
    worker, whose own namespace has no druv_current_directory)."""
    calls, done = [], threading.Event()

    def relpath(path, start):
        calls.append((path, start, threading.get_ident()))
        done.set()

    path = types.SimpleNamespace(join=posixpath.join, isabs=posixpath.isabs, relpath=relpath)
    monkeypatch.setattr(animation, "os", types.SimpleNamespace(path=path))
    monkeypatch.setattr(animation, "druv_current_directory", "/start")
    if start == "threading.Thread":
        start_thread(animation.转相对路径, "file")
    elif start == "_thread":
        start_bare_thread(animation.转相对路径, "file")
    else:
        request.getfixturevalue("screen").启动任务("t", animation.转相对路径, ("file",), None)
    assert done.wait(10), "the callback never ran"
    ((path, start_dir, ident),) = calls
    assert (path, start_dir) == ("/start/file", "/start") and ident != threading.get_ident()


@pytest.mark.slow
@pytest.mark.parametrize("loop", [
    # a druv call reaching the limit inside its own work
    "limit inside a call",
    # druv functions calling each other with no Python frame between
    "hook set to a method",
    "callback set to the press handler",
])
def test_recursion_ends_in_recursion_error(loop):
    said, _ = run_scenario(RUNNERS / "recursion_runner.py", "in_a_call", {"loop": loop}, timeout=60)
    assert said is not None and said.startswith("maximum recursion depth exceeded"), said
