"""Deep recursion through our functions under a raised recursion limit, run
apart from the tests: test_recursion.py and test_toolkit.py start a
scenario here in a fresh interpreter, so that running off the end of the C
stack ends only this process. Each says where its recursion ended, as JSON
(helpers.processes.say_result).

    python recursion_runner.py SCENARIO JSON-KEYWORDS

through_an_object and in_a_call: a method that calls another through the
object, or a druv call that reaches the limit inside its own work, must end
in a RecursionError.

every_callable: the walk through every public function, method,
constructor and property getter that the fuzz runner finds. Each callable
gets, in place of one argument, a value whose every use (attribute, number,
truth, length, item, comparison, ...) calls the same callable again with the
same arguments: a body that looks at the value recurses through our
function type until something refuses to go deeper. That must be a
RecursionError, never a crash.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import resource
import sys
import tempfile
import threading

sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))]
import fuzz_runner  # noqa: E402
from fuzz_runner import Fuzzer  # noqa: E402
from helpers.processes import scenario_main  # noqa: E402


# Callables that cannot recurse harmlessly, with the reason.
SKIP = {
    **fuzz_runner.SKIP,
    "游戏屏幕.启动任务": "each level starts a worker thread that waits for tasks for ever",
}


class Boomerang:
    """Calls `fn(*args)` again (with itself among the args) whenever a body
    uses it. Once a RecursionError has come back, every use fails at once,
    so unwinding costs one level per level and never recurses anew."""

    reached = False  # shared: one RecursionError disarms every boomerang

    def __init__(self):
        self.fn = None
        self.args = ()
        self.hit = False

    def _again(self, *_, **__):
        if Boomerang.reached:
            raise TypeError("boomerang spent")
        try:
            return self.fn(*self.args)
        except RecursionError:
            Boomerang.reached = True
            self.hit = True
            raise
        except BaseException:
            Boomerang.reached = True
            raise

    def __getattr__(self, name):
        if name.startswith("__") or name in ("fn", "args", "hit"):
            raise AttributeError(name)
        return self._again()

    __call__ = __float__ = __int__ = __index__ = __bool__ = __len__ = __iter__ = __getitem__ = _again
    __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = __contains__ = __fspath__ = _again
    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = __truediv__ = __rtruediv__ = _again
    __floordiv__ = __rfloordiv__ = __neg__ = __abs__ = __round__ = __str__ = _again
    __hash__ = object.__hash__


class Recursion(Fuzzer):
    """The fuzz runner's walk, with one boomerang per callable in place of
    its bad values."""

    def __init__(self, folder, log):
        super().__init__(folder, False, 1, log)
        self.deep = 0       # calls that recursed down to a RecursionError
        self.shallow = []   # callables that never used the boomerang

    def recurse(self, label, fn, args, i):
        boomerang = Boomerang()
        args = list(args)
        args[i] = boomerang
        boomerang.fn, boomerang.args = fn, tuple(args)
        Boomerang.reached = False
        self.attempt(label, fn, args)
        if boomerang.hit:
            self.deep += 1
        else:
            self.shallow.append(label)

    def each_bad_call(self, label, fn, params, base, first=0):
        # the first argument a body is likely to look at: the one after
        # `self` for methods, else the first
        if len(params) > first:
            i = first + 1 if len(params) > first + 1 and params[first].name in ("self", "自己") else first
            self.recurse(f"{label}({params[i].name}=boomerang)", fn, base, i)

    skip = SKIP
    # The public callables only: the classes the modules keep for their own
    # use take much of their work from other libraries (urllib3's
    # connections, pygame_gui's text box), whose Python code, recursing at
    # this raised limit, runs off the C stack in the interpreter itself.
    unnamed = False

    def getter(self, label, fget, obj):
        self.recurse(f"{label}(self=boomerang)", fget, [None], 0)


def on_a_thread(stack, work):
    """work() on this thread (stack None), or on a worker with a stack of
    that size (0: the platform's default) -> what it returned."""
    if stack is None:
        return work()
    result = []
    threading.stack_size(stack)
    worker = threading.Thread(target=lambda: result.append(work()))
    worker.start()
    worker.join()
    return result[0]


def recursion_error(loop):
    """loop() -> the RecursionError's message it ended in, or None."""
    try:
        loop()
    except RecursionError as e:
        return str(e)
    return None


# A method that calls another through the object, that other rebound on the
# instance to call the first again: the recursion stays in our functions
# except for one Python frame a level. Each gets the component, the file of
# its picture and the module.

def rotate_through_scaling(c, path, mix):
    c.execute_scaling = c.旋转
    c.旋转(30)


def scale_through_scaling(c, path, mix):
    c.execute_scaling = lambda image: c.缩放(2)
    c.缩放(3)


def reload_through_rotate(c, path, mix):
    c.旋转 = lambda angle, pivot: c.刷新图片(path)
    c.刷新图片(path)


def rect_through_rect_class(c, path, mix):
    mix.游戏矩形 = lambda **edges: c.矩形
    c.矩形


THROUGH_AN_OBJECT = {
    "旋转 through execute_scaling": rotate_through_scaling,
    "缩放 through execute_scaling": scale_through_scaling,
    "刷新图片 through 旋转": reload_through_rotate,
    "矩形 through 游戏矩形": rect_through_rect_class,
}


def through_an_object(loop, limit, stack, picture):
    """A 游戏组件 of a picture saved at `picture` on a 64 x 64 display, then
    the THROUGH_AN_OBJECT `loop` on it under recursion limit `limit`, on
    this thread or a worker (on_a_thread) -> the RecursionError's message,
    or None."""
    import pygame
    import druv.mix as mix

    pygame.display.init()
    pygame.display.set_mode((64, 64))
    pygame.image.save(pygame.Surface((8, 6)), picture)
    c = mix.游戏组件(picture)
    sys.setrecursionlimit(limit)
    return on_a_thread(stack, lambda: recursion_error(lambda: THROUGH_AN_OBJECT[loop](c, picture, mix)))


def limit_inside_a_call(mix, pygame):
    r = mix.游戏矩形(0, 10, 0, 10)

    def walk(n):
        r.是否相交(r)
        walk(n + 1)

    walk(0)


def hook_set_to_a_method(mix, pygame):
    c = mix.游戏组件(图层=pygame.Surface((4, 4)))
    c.execute_scaling = c.旋转
    c.旋转(10)


def callback_set_to_the_press_handler(mix, pygame):
    b = mix.游戏按钮(mix.游戏屏幕(200, 100), 宽度=100, 高度=40)
    b.回调 = b.command
    b.command()


IN_A_CALL = {
    # a druv call reaching the limit inside its own work
    "limit inside a call": limit_inside_a_call,
    # druv functions calling each other with no Python frame between
    "hook set to a method": hook_set_to_a_method,
    "callback set to the press handler": callback_set_to_the_press_handler,
}


def in_a_call(loop):
    """The IN_A_CALL `loop` once pygame is initialised, under the default
    recursion limit -> the RecursionError's message, or None."""
    import pygame
    import druv.mix as mix

    pygame.init()
    return recursion_error(lambda: IN_A_CALL[loop](mix, pygame))


def walk(log, result, shard, shards):
    with open(log, "w", encoding="utf-8") as log_file, \
            tempfile.TemporaryDirectory(prefix="druv-recursion-") as folder:
        runner = Recursion(folder, log_file)
        runner.walk(shard, shards)
        result.update(calls=runner.calls, deep=runner.deep, problems=runner.problems)


def every_callable(log, limit, on_worker, shard=0, shards=1):
    """The walk (its `shard`-th of `shards`) under recursion limit `limit`,
    on a worker thread or on this one; each call's label is written to the file `log` before the call ->
    how many calls it made, how many recursed down to a RecursionError, and
    the problems found."""
    resource.setrlimit(resource.RLIMIT_AS, (fuzz_runner.MEMORY_LIMIT, fuzz_runner.MEMORY_LIMIT))
    sys.setrecursionlimit(limit)
    result = {}
    if on_worker:
        worker = threading.Thread(target=walk, args=(log, result, shard, shards))
        worker.start()
        worker.join()
    else:
        walk(log, result, shard, shards)
    return result


if __name__ == "__main__":
    scenario_main(through_an_object, in_a_call, every_callable)
