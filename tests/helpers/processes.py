"""Fresh interpreters that see the same packages as the tests: runner
modules' scenarios, scripts and examples/demo.py run apart, the peak memory
a scenario's work adds, and copies of the built package with a host's own
media module."""
import json
import os
import shutil
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import druv

from helpers import DEMO


def python_env(env=None):
    """The environment of a fresh interpreter that sees the same packages,
    with `env` on top."""
    full_env = dict(os.environ)
    # what screens built in this process wrote is not the new process's
    for name in ("SDL_VIDEO_WINDOW_POS", "SDL_IME_SHOW_UI", "SDL_WINDOWID"):
        full_env.pop(name, None)
    full_env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    full_env.update(env or {})
    return full_env


def run_script(path, *args, **kwargs):
    """Runs a script with these arguments in a fresh interpreter that sees
    the same packages."""
    return _run_interpreter([str(path), *args], **kwargs)


RESULT = "RESULT "  # a runner's line of what its scenario returned


def say_result(result):
    """A runner's last word: what its scenario returned, as JSON on a line
    of its own (a background thread may have left one open)."""
    sys.stdout.write("\n" + RESULT + json.dumps(result, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def scenario_main(*scenarios):
    """A runner module's command line: runs the scenario its first argument
    names with the JSON keyword arguments of its second, then says what it
    returned (say_result)."""
    by_name = {scenario.__name__: scenario for scenario in scenarios}
    say_result(by_name[sys.argv[1]](**json.loads(sys.argv[2])))


def memory(field):
    """This process's memory figure `field` of /proc/self/status, in bytes
    (VmRSS now, VmHWM its peak so far)."""
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))


def peak_of(work):
    """Calls work() in a scenario -> {"growth": the bytes it added to this
    process's peak RSS, "result": repr of what it returned}. The peak is
    the process's own high-water mark, so whatever ran before in the
    process must have peaked lower."""
    before = memory("VmRSS")
    result = work()
    return {"growth": memory("VmHWM") - before, "result": repr(result)}


def run_scenario(runner, name, arguments, **kwargs):
    """Runs the scenario `name` of the runner module `runner` with these
    keyword arguments in a fresh interpreter (the runner ends with
    say_result) -> (what the scenario returned, the lines printed before)."""
    result, printed, _ = run_scenario_heard(runner, name, arguments, **kwargs)
    return result, printed


def run_scenario_heard(runner, name, arguments, **kwargs):
    """run_scenario for a test that hears both streams: what the library
    says on standard error (the error after a failure's printed line, a
    setting it ignores) is part of what the scenario shows -> (what the
    scenario returned, the lines on standard output, the lines on standard
    error)."""
    r = run_script(runner, name, json.dumps(arguments), **kwargs)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    result, printed = said_result(r.stdout)
    return result, printed, r.stderr.splitlines()


def said_result(stdout):
    """What a process said with say_result, from its output -> (the
    result, the lines printed before and after)."""
    at = stdout.rfind("\n" + RESULT)
    assert at >= 0, stdout[-3000:]
    line, _, after = stdout[at + 1:].partition("\n")
    return json.loads(line[len(RESULT):]), stdout[:at].splitlines() + after.splitlines()


def _run_interpreter(argv, *, cwd=None, env=None, timeout=120):
    return subprocess.run(
        [sys.executable, *argv],
        cwd=cwd,
        env=python_env(env),
        capture_output=True,
        text=True,
        errors="surrogateescape",  # a name that is not UTF-8, printed as its bytes
        timeout=timeout,
    )


def read_until(proc, wanted, patience):
    """The lines of `proc`'s standard output (a text pipe) up to and with
    the line `wanted` -> (whether it came, the lines read). They are read
    on a thread of their own, so a child that goes quiet without ending
    costs `patience` seconds, not the run: a deadline that only tells a
    hang, never how fast the child is. The child's standard error must not
    be a pipe nobody reads (a file, say): one that fills would stop the
    child before it prints the line."""
    import queue
    import threading

    lines = queue.Queue()

    def read():
        for line in proc.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)  # the child closed its output: it ended

    threading.Thread(target=read, daemon=True).start()
    heard, deadline = [], time.monotonic() + patience
    while True:
        try:
            line = lines.get(timeout=max(deadline - time.monotonic(), 0))
        except queue.Empty:
            return False, heard
        if line is None:
            return False, heard
        heard.append(line)
        if line.strip() == wanted:
            return True, heard


def run_demo_script(*argv, **kwargs):
    """Runs examples/demo.py with these options in a fresh interpreter."""
    return run_script(DEMO, *map(str, argv), **kwargs)


def host_package(folder, media_source, name="hostpkg"):
    """A copy of the built package under another name in a folder of its
    own under `folder`, whose media module is the given source: how a host
    with its own media module sees the modules. -> the folder to put on
    sys.path."""
    package_dir = Path(druv.__path__[0])
    root = Path(folder) / f"site-{name}"
    pkg = root / name
    pkg.mkdir(parents=True)
    for item in package_dir.iterdir():
        if item.suffix == ".so" or item.name in ("themes", "assets"):
            if item.is_dir():
                shutil.copytree(item, pkg / item.name)
            else:
                shutil.copy2(item, pkg / item.name)
    (pkg / "__init__.py").write_text("")
    (pkg / "media.py").write_text(textwrap.dedent(media_source), encoding="utf-8")
    return root


def sleeping_program(folder, name, before=""):
    """A program `name` in `folder` (made if missing) that runs the shell
    lines `before` (its arguments are "$@"), writes its process id into
    `name`.pid beside it and sleeps, as itself (exec keeps the id)."""
    folder.mkdir(parents=True, exist_ok=True)
    program = folder / name
    program.write_text(f"#!/bin/sh\n{before}\necho $$ > '{folder / name}.pid'\nexec sleep 600\n")
    program.chmod(0o755)
    return program


def alive(pid):
    """Whether process `pid` still runs (a zombie, killed and not yet
    reaped by whoever adopted it, runs no more)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


def wait_until(test, seconds):
    """Whether test() came true within `seconds` (a deadline that only
    detects a hang)."""
    deadline = time.monotonic() + seconds
    while not test():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
