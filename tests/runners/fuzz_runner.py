"""Calls every public function, method, constructor and property getter of
druv.mix and druv.animation with bad values; test_fuzz.py runs it in a
subprocess, so that a crash or a hang ends only this process.

Each call gives one parameter a bad value and the others something
plausible (a default, or a value chosen by the parameter's name, so the bad
one is looked at past the first check). Methods run on an instance built the
same way, or on a bare one when the constructor refuses the plausible
values. New classes and functions are found by walking the modules.

Environment:
    DRUV_FUZZ=all       every bad value for every parameter (default: one,
                        sampled per parameter with a fixed seed)
    DRUV_FUZZ_SEED=N    another sample
    DRUV_FUZZ_LOG       file that gets each call's label before the call
    DRUV_FUZZ_OUT       file that gets the result as JSON at the end
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import faulthandler
import gc
import inspect
import json
import os
import random
import resource
import sys
import tempfile
import types

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pygame  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/, the helpers
from helpers.boards import Canvas, Settings  # noqa: E402

from druv import animation, mix  # noqa: E402

# Seconds for one call before it counts as a hang: the slowest call takes
# about a second on a 2-core machine kept busy by two other processes.
DEADLINE = 120
# A call that asks for absurd memory fails here, instead of making the
# machine's out-of-memory killer pick a process.
MEMORY_LIMIT = 4 << 30

# What a caller must never see: the binding layer's or the C++ runtime's
# own words instead of a Python error.
FOREIGN_MESSAGES = ("Unable to cast", "C++", "std::", "pybind11", "unknown exception", "basic_string", "_M_")

# Classes whose constructor takes what no parameter name tells.
CONSTRUCT = {
    "CustomManager": lambda world: mix.CustomManager((800, 600)),
    "联合按钮": lambda world: animation.联合按钮(world.board, mix.游戏矩形(0, 100, 0, 40), "片段", None,
                                           mix.游戏字体(world.screen), 权重=1),
    "游戏列表": lambda world: animation.游戏列表(world.screen, animation.列表(["甲", ("乙", "#b")]),
                                           隐藏矩形=mix.游戏矩形(-500, -400, 0, 100), 显示矩形=mix.游戏矩形(0, 100, 0, 100)),
    "图层精灵": lambda world: shaped_sprite(world),
}

# Callables that wait by design.
SKIP = {
    "游戏屏幕.execute_tasks": "the worker loop waits for tasks for ever",
}


def shaped_sprite(world):
    """A layer sprite with a timeline to play: a plain key, then a key of
    states, its member of a group whose box is known at both ends."""
    def record(**values):
        return animation.字典({
            "编号": 1, "文件": world.picture, "横坐标": 0, "纵坐标": 0, "origin_x": 0, "origin_y": 0, "宽度": 8,
            "高度": 8, "缩放比例": 1, "旋转中心": "", "相对坐标": (1, 1), "原始缩放比例": 1, "大盘矩形": (0, 0, 10, 10),
            "旋转角度": 0, "循环次数": 1, "大盘旋转角度": 0, "大盘缩放比例": 1, **values})

    sprite = animation.图层精灵(world.board, record(), 1)
    sprite.塑造("a", record(横坐标=5), 1)
    sprite.塑造("b", record(横坐标=9, 状态列表=animation.列表([record(横坐标=3)])), 1)
    return sprite


class Foreign:
    """An object of no class of ours, as `self` or any argument."""


def bad_values():
    return [
        ("None", None),
        ("nan", float("nan")),
        ("inf", float("inf")),
        ("-inf", float("-inf")),
        ("10**30", 10**30),
        ("2**63", 2**63),
        ("-2**63", -(2**63)),
        ("()", ()),
        ("(1, 2, 3)", (1, 2, 3)),
        ("bytes", b"\xff\x00"),
        ("zero-size surface", pygame.Surface((0, 0))),
        ("foreign self", Foreign()),
        ("rectangle past 64 bits", types.SimpleNamespace(
            x=2**62, y=2**62, width=2**62, height=2**62, left=2**62, top=2**62, right=2**63, bottom=2**63,
            左=2**64, 右=2**65, 上=2**64, 下=2**65)),
    ]


class World:
    """What plausible arguments are made of: a screen, the host's canvas
    and settings, a picture file, an event."""

    def __init__(self, folder, window):
        mix.开始游戏()
        self.folder = folder
        self.screen = mix.游戏屏幕(800, 600)
        self.board = Canvas(self.screen, folder)
        self.settings = Settings(folder)
        self.image = pygame.Surface((8, 8), pygame.SRCALPHA)
        self.picture = os.path.join(folder, "picture.png")
        pygame.image.save(self.image, self.picture)
        self.event = mix.游戏事件(pygame.event.Event(pygame.MOUSEMOTION, pos=(1, 1), rel=(0, 0), buttons=(0, 0, 0)))
        self.by_name = {
            "屏幕": self.screen, "screen": self.screen, "画板": self.board, "全局配置": self.settings,
            "回调": lambda *a, **k: None, "事件": self.event, "event": self.event,
            "矩形": mix.游戏矩形(0, 10, 0, 10), "新矩形": mix.游戏矩形(5, 15, 5, 15), "rect": mix.游戏矩形(0, 10, 0, 10),
            "image": self.image, "图层": self.image, "图片路径": self.picture, "image_path": self.picture,
            "文本": "文本", "text": "文本", "提示": "提示", "标题": "标题",
            "横坐标": 10, "纵坐标": 10, "宽度": 300, "高度": 100, "width": 300, "height": 100,
            "颜色": (10, 20, 30), "color": (10, 20, 30), "背景颜色": "#102030", "前景颜色": "#c8c8c8",
            "folder_path": self.folder, "路径": self.folder, "current_directory": self.folder,
            "选项列表": ["甲", "乙"], "ratio": 1, "缩放比例": 1, "fit_ratio": 1, "角度": 30,
            "relative_rect": pygame.Rect(0, 0, 100, 50), "manager": self.screen.ui_manager, "位置": (10, 10),
            "默认X": 0, "默认Y": 0, "图标别名": "图标", "图标信息": None, "窗口": window,
            "图标库": animation.列表(),
        }

    def plausible(self, param):
        """A value that fits the parameter's name, else its default, else 1."""
        if param.name in self.by_name:
            return self.by_name[param.name]
        return 1 if param.default is param.empty else param.default


def public(module):
    short = module.__name__.rpartition(".")[2]
    for name, obj in vars(module).items():
        if name.startswith("_") or getattr(obj, "__module__", None) != short:
            continue
        yield name, obj


def unnamed_classes(modules):
    """The classes the modules made for their own use and name nowhere (a
    callback's class, a stream's): a caller meets their instances all the
    same."""
    named = {id(obj) for module in modules for obj in vars(module).values()}
    shorts = {module.__name__.rpartition(".")[2] for module in modules}
    found = [obj for obj in gc.get_objects()
             if isinstance(obj, type) and getattr(obj, "__module__", None) in shorts and id(obj) not in named]
    return sorted(found, key=lambda cls: (cls.__module__, cls.__qualname__))


def parameters(fn):
    try:
        sig = inspect.signature(fn)
    except (TypeError, ValueError):
        return []
    return [p for p in sig.parameters.values() if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]


class Fuzzer:
    def __init__(self, folder, every_value, seed, log):
        self.folder = folder
        self.world = None
        self.window = None
        self.bad = bad_values()
        self.every_value = every_value
        self.seed = seed
        self.log = log
        self.calls = 0
        self.problems = []

    def values_for(self, label, name):
        if self.every_value:
            return self.bad
        return [random.Random(f"{self.seed}:{label}:{name}").choice(self.bad)]

    def attempt(self, label, fn, args):
        self.log.write(label + "\n")
        self.log.flush()
        self.calls += 1
        faulthandler.dump_traceback_later(DEADLINE, exit=True)
        try:
            return fn(*args)
        except BaseException as e:  # noqa: B902 (SystemExit from a host-style exit counts as Python's own)
            message = f"{type(e).__name__}: {e}"
            # MemoryError: under the address-space limit, what would have
            # been the out-of-memory killer's work
            if isinstance(e, (SystemError, MemoryError)) or any(m in message for m in FOREIGN_MESSAGES):
                self.problems.append(f"{label} -> {message}")
            return None
        finally:
            faulthandler.cancel_dump_traceback_later()
            self.check_standard_streams(label)

    def check_standard_streams(self, label):
        """A call must not close the process's standard input, output or
        error (open() takes an int for a descriptor and closes it after);
        the loss would only show when the interpreter flushes at exit."""
        for fd in (0, 1, 2):
            try:
                os.fstat(fd)
            except OSError as e:
                self.problems.append(f"{label} -> closed standard descriptor {fd}: {e}")
                os.dup2(os.open(os.devnull, os.O_RDWR), fd)  # so that later calls and the exit go on

    def base_args(self, params):
        return [self.world.plausible(p) for p in params]

    def each_bad_call(self, label, fn, params, base, first=0):
        """fn(*base) with one parameter at a time (from `first` on) bad."""
        for i in range(first, len(params)):
            for text, value in self.values_for(label, params[i].name):
                args = list(base)
                args[i] = value
                self.attempt(f"{label}({params[i].name}={text})", fn, args)

    def instance(self, cls):
        """An instance built from plausible arguments, else a bare one."""
        if cls.__qualname__ in CONSTRUCT:
            made = self.attempt(f"{cls.__qualname__}(made)", CONSTRUCT[cls.__qualname__], [self.world])
        else:
            made = self.attempt(f"{cls.__qualname__}(plausible)", cls, self.base_args(parameters(cls.__init__)[1:]))
        if made is None:
            made = self.attempt(f"{cls.__qualname__}.__new__", cls.__new__, [cls])
        return made

    def function(self, fn):
        params = parameters(fn)
        self.each_bad_call(fn.__qualname__, fn, params, self.base_args(params))

    def new_world(self):
        """A constructor that fails half-way can leave its element in the UI
        manager, where it breaks every later element: each class gets a
        world of its own (and all share one Tk window: Tcl cannot always
        start again in one process)."""
        if self.window is None:
            try:  # where a display exists (the test starts Xvfb)
                self.window = mix.窗口()
            except Exception:
                self.window = False
        self.world = World(tempfile.mkdtemp(dir=self.folder), self.window or None)

    skip = SKIP

    def getter(self, label, fget, obj):
        if obj is not None:
            self.attempt(label, fget, [obj])
        for text, value in self.values_for(label, "self"):
            self.attempt(f"{label}(self={text})", fget, [value])

    unnamed = True  # the walk takes the classes the modules name nowhere as well

    def walk(self, shard=0, shards=1):
        """Every public class and function of both modules; with `shards`,
        only every shards-th of them from the `shard`-th on, so that the
        walk can be spread over processes that run side by side."""
        self.new_world()
        members = [obj for module in (mix, animation) for _, obj in list(public(module))]
        if self.unnamed:
            members += unnamed_classes((mix, animation))
        for obj in members[shard::shards]:
            if isinstance(obj, type):
                self.cls(obj)
            elif callable(obj) and obj.__qualname__ not in self.skip:
                self.function(obj)  # functions share the world of the class before them

    def cls(self, cls):
        self.new_world()
        obj = self.instance(cls)
        for name, member in vars(cls).items():
            label = f"{cls.__qualname__}.{name}"
            if label in self.skip:
                continue
            if isinstance(member, property):
                self.getter(label, member.fget, obj)
            elif callable(member) and type(member).__module__ == "druv" and name != "__init__":
                params = parameters(member)
                if params:
                    self.each_bad_call(label, member, params, [obj] + self.base_args(params[1:]))
        # the constructor last: a failed one may leave an element behind
        init = parameters(cls.__init__)
        self.each_bad_call(f"{cls.__qualname__}.__init__", lambda *a: cls(*a[1:]), init,
                           [None] + self.base_args(init[1:]), first=1)


def main():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    every_value = os.environ.get("DRUV_FUZZ") == "all"
    seed = int(os.environ.get("DRUV_FUZZ_SEED", "1"))
    out = os.environ["DRUV_FUZZ_OUT"]
    with open(os.environ["DRUV_FUZZ_LOG"], "w", encoding="utf-8") as log, \
            tempfile.TemporaryDirectory(prefix="druv-fuzz-") as folder:
        fuzzer = Fuzzer(folder, every_value, seed, log)
        fuzzer.walk()
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"calls": fuzzer.calls, "problems": fuzzer.problems}, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
