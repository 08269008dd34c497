"""Calls of a class after a host changed it, run apart from the tests:
test_toolkit.py starts one here per class, beside a Python twin of it
made the same way, in a fresh interpreter (some changes cannot be undone).

    python class_calls_runner.py calls '{"module": "mix", "name": "游戏矩形"}'

Says, for each change, what a call then gives on our class and on the twin.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import importlib
import os

from helpers.processes import scenario_main

# arguments that make an instance, by position and by keyword
ARGUMENTS = {"游戏矩形": ((0, 10, 0, 10), {"左": 0, "右": 10, "上": 0, "下": 10}),
             "游戏组件": ((None,), {"图层": None}),
             "图层精灵": ((), {})}


def as_said(fn):
    try:
        return repr(fn())
    except TypeError as e:
        return f"TypeError: {e}"


def replace_init(cls, args, kwargs):
    def __init__(self, *args, **kwargs):
        self.given = args, kwargs

    cls.__init__ = __init__
    return lambda: cls(1, 2, 三=3).given


def init_returning(cls, args, kwargs):
    cls.__init__ = lambda self, *args, **kwargs: 5
    return lambda: cls(1, 2)


def init_of_another_class(cls, args, kwargs):
    import druv.mix as mix

    other = mix.游戏组件 if cls.__name__ == "游戏矩形" else mix.游戏矩形
    cls.__init__ = other.__init__
    return lambda: sorted(vars(cls(*ARGUMENTS[other.__name__][0])))


def replace_new(cls, args, kwargs):
    cls.__new__ = staticmethod(lambda c, *args, **kwargs: ("made by __new__", args, kwargs))
    return lambda: cls(1, 左=2)


def drop_init(cls, args, kwargs):
    del cls.__init__
    return lambda: cls(1, 2)


def subclass(cls, args, kwargs):
    class Sub(cls):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            self.sub = True

    return lambda: (type(Sub(**kwargs)).__name__, Sub(*args).sub)


def unpacked(cls, args, kwargs):
    return lambda: (type(cls(*args)).__name__, type(cls(**kwargs)).__name__, type(cls(*list(args), **{})).__name__)


def wrong_arguments(cls, args, kwargs):
    return lambda: cls(*args, *args, 未知=1)


# in order: each change stands on the class for the ones after it
CHANGES = [unpacked, wrong_arguments, subclass, init_returning, init_of_another_class, replace_init, drop_init,
           replace_new]


def calls(module, name):
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    ours = getattr(importlib.import_module(f"druv.{module}"), name)
    ours_init = ours.__init__
    # the twin: a Python class of the same name whose __init__ takes the same arguments
    twin = type(name, (), {"__init__": lambda self, *args, **kwargs: ours_init(self, *args, **kwargs)})
    args, kwargs = ARGUMENTS[name]
    return {change.__name__: [as_said(change(cls, args, kwargs)) for cls in (ours, twin)] for change in CHANGES}


if __name__ == "__main__":
    scenario_main(calls)
