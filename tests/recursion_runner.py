"""Deep recursion through every public function, method, constructor and
property getter that the fuzz runner finds, under a raised recursion limit;
test_recursion.py runs it in a subprocess, so that running off the end of
the C stack ends only this process.

Each callable gets, in place of one argument, a value whose every use
(attribute, number, truth, length, item, comparison, ...) calls the same
callable again with the same arguments: a body that looks at the value
recurses through our function type until something refuses to go deeper.
That must be a RecursionError, never a crash.

Environment:
    DRUV_RECURSION_LIMIT   sys.setrecursionlimit before the walk
    DRUV_RECURSION_THREAD  "1": the walk runs on a worker thread
    DRUV_FUZZ_LOG, DRUV_FUZZ_OUT   as for the fuzz runner
"""
import json
import os
import resource
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_runner  # noqa: E402
from fuzz_runner import Fuzzer  # noqa: E402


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

    def getter(self, label, fget, obj):
        self.recurse(f"{label}(self=boomerang)", fget, [None], 0)


def walk(result):
    with open(os.environ["DRUV_FUZZ_LOG"], "w", encoding="utf-8") as log, \
            tempfile.TemporaryDirectory(prefix="druv-recursion-") as folder:
        runner = Recursion(folder, log)
        runner.walk()
        result.update(calls=runner.calls, deep=runner.deep, problems=runner.problems)


def main():
    resource.setrlimit(resource.RLIMIT_AS, (fuzz_runner.MEMORY_LIMIT, fuzz_runner.MEMORY_LIMIT))
    sys.setrecursionlimit(int(os.environ["DRUV_RECURSION_LIMIT"]))
    result = {}
    if os.environ.get("DRUV_RECURSION_THREAD") == "1":
        worker = threading.Thread(target=walk, args=(result,))
        worker.start()
        worker.join()
    else:
        walk(result)
    with open(os.environ["DRUV_FUZZ_OUT"], "w", encoding="utf-8") as f:
        json.dump(result, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
