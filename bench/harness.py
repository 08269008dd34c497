"""Paired benchmarks: ours against a baseline, in the same run.

Each sample times both sides back to back, the order swapping from sample
to sample, so drift in the machine's speed (other jobs, frequency, caches)
falls on both alike. Warm-up samples are thrown away. The result is the
median of the per-pair ratios ours / baseline with its quartiles, and the
median time per call of each side.

    from harness import compare, Measured, report

    compare("c.移动(3, 4)", ("c.移动(3, 4)", ours_env), ("c.移动(3, 4)", py_env))
    compare("frame", lambda: ours(frame), lambda: bare(frame), number=1)
    compare("frame", Measured(ours_frame), Measured(bare_frame))  # sides time themselves
    report("import", [(ours_s, base_s), ...])                      # pairs measured elsewhere

A side is a zero-argument callable, a ``(statement, globals)`` pair for
timeit, or ``Measured(fn)`` where ``fn()`` does its own untimed preparation
and returns the seconds of the part to count. Without ``number`` the call
count per sample grows until a sample of ours takes about ``target`` seconds.
"""
import statistics
import timeit
import unicodedata
from dataclasses import dataclass

__all__ = ["Measured", "Result", "SideProcess", "compare", "pairs_of", "report", "header"]


class Measured:
    """A side that returns its own elapsed seconds (one call per sample)."""

    def __init__(self, fn):
        self.fn = fn


@dataclass
class Result:
    label: str
    ours: float  # median seconds per call
    theirs: float
    ratio: float  # median of the paired ratios
    q1: float
    q3: float
    pairs: int

    def line(self, unit="µs"):
        scale = {"ns": 1e9, "µs": 1e6, "ms": 1e3, "s": 1.0}[unit]
        return (f"{_pad(self.label, 44)} {self.ours * scale:10.1f} {self.theirs * scale:10.1f} {unit:2}"
                f" {self.ratio:7.3f} [{self.q1:.3f} – {self.q3:.3f}] n={self.pairs}")


def _pad(text, width):
    """Left-aligned to a width in terminal columns (CJK characters take two)."""
    columns = sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in text)
    return text + " " * max(width - columns, 0)


def header(ours="ours", theirs="baseline"):
    print(f"{'':44} {ours:>10} {theirs:>10} {'':2} {'ratio':>7} [quartiles]")


def _runner(side):
    """side -> run(number) -> seconds for `number` calls."""
    if isinstance(side, Measured):
        def run(number):
            return sum(side.fn() for _ in range(number))
        return run
    if isinstance(side, tuple):
        stmt, env = side
        return timeit.Timer(stmt, globals=env).timeit
    return timeit.Timer(side).timeit


def _calibrate(run, target):
    number = 1
    while True:
        if run(number) >= target or number >= 1 << 24:
            return number
        number *= 2


def summarize(label, pairs):
    """A Result from (ours_seconds, baseline_seconds) per call, one pair per
    sample."""
    ratios = [a / b for a, b in pairs]
    if len(ratios) >= 2:
        q1, _, q3 = statistics.quantiles(ratios, n=4, method="inclusive")
    else:
        q1 = q3 = ratios[0]
    return Result(label, statistics.median(a for a, _ in pairs), statistics.median(b for _, b in pairs),
                  statistics.median(ratios), q1, q3, len(pairs))


def compare(label, ours, theirs, *, number=None, samples=41, warmup=4, target=0.01, unit="µs", quiet=False):
    """Times both sides in alternating pairs and prints one line (unless
    quiet); returns the Result."""
    run_ours, run_theirs = _runner(ours), _runner(theirs)
    if isinstance(ours, Measured) or isinstance(theirs, Measured):
        number = number or 1
    elif number is None:
        number = _calibrate(run_ours, target)
    pairs = []
    for i in range(warmup + samples):
        if i % 2:
            b = run_theirs(number)
            a = run_ours(number)
        else:
            a = run_ours(number)
            b = run_theirs(number)
        if i >= warmup:
            pairs.append((a / number, b / number))
    result = summarize(label, pairs)
    if not quiet:
        print(result.line(unit), flush=True)
    return result


def pairs_of(samples, ours, theirs):
    """Alternating paired samples of two zero-argument timers (each returns
    its own seconds): [(ours, theirs), ...], the order swapping from pair to
    pair."""
    pairs = []
    for i in range(samples):
        if i % 2:
            b, a = theirs(), ours()
        else:
            a, b = ours(), theirs()
        pairs.append((a, b))
    return pairs


def report(label, pairs, unit="ms"):
    """Prints and returns the Result of pairs measured by the caller (each
    pair from one sample, in alternating order where the caller can)."""
    result = summarize(label, pairs)
    print(result.line(unit), flush=True)
    return result


class SideProcess:
    """A process of one build of druv (a checkout, `root`, put first on its
    path with its examples and this folder) running `script` with `args`,
    which answers each line it is sent with one line of JSON. Its standard
    error goes to `stderr`, as subprocess takes it (None: this process's)."""

    QUIET = object()  # the default: standard error dropped

    def __init__(self, root, script, args, cwd, stderr=QUIET):
        import os
        import subprocess
        import sys

        here = os.path.dirname(os.path.abspath(__file__))
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([root, os.path.join(root, "examples"), here]))
        if stderr is SideProcess.QUIET:
            stderr = subprocess.DEVNULL
        self.process = subprocess.Popen([sys.executable, "-c", script, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=stderr, text=True, env=env, cwd=cwd)

    def ask(self, line=""):
        import json

        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError("the side ended")
        return json.loads(answer)

    def close(self):
        self.process.stdin.close()
        self.process.wait()
