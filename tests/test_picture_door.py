"""The picture door's workers, the processes that judge and decode every
picture from outside: one that ends, between pictures or while it decodes
one, is a refusal of that picture (a line saying how it ended) and is
replaced; one that overruns its deadline is ended; a picture that overran
is refused again at once, without another deadline; no interpreter to
start one is a refusal, not a hang; a host that forks gets workers of its
own; and a worker ends with the process that started it. Each case runs in
a fresh interpreter (picture_runner.py)."""
import os
import signal
import subprocess
import sys
import time

import pytest
from helpers.hostile_pictures import repeated_scan_jpeg
from helpers import RUNNERS
from helpers.processes import python_env, run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "picture_runner.py"
ENV = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


@pytest.fixture
def pictures(tmp_path):
    """(a 40 × 20 PNG, a JPEG whose decoding repeats one scan for minutes)"""
    from PIL import Image

    good, slow = tmp_path / "good.png", tmp_path / "slow.jpg"
    Image.new("RGBA", (40, 20), (200, 30, 30, 255)).save(good)
    slow.write_bytes(repeated_scan_jpeg(2048, 337 << 10))
    return str(good), str(slow)


@pytest.mark.parametrize("stop, why", [(False, "the picture decoder ended by SIGKILL while decoding it"),
                                       (True, "decoding it took longer than 4 s")])
def test_a_worker_that_ends_or_stops_is_a_refusal_and_is_replaced(pictures, stop, why):
    good, slow = pictures
    seen, _ = run_scenario(RUNNER, "worker_ends", {"good": good, "slow": slow, "stop": stop}, env=ENV, timeout=120)
    first, between, ended, after = seen["loads"]
    assert first == between == after == [40, 20]
    assert ended == f"picture {slow!r} not loaded: {why}"
    assert seen["replaced"]


def test_a_picture_that_overran_is_refused_at_once_the_next_time(pictures):
    _, slow = pictures
    seen, _ = run_scenario(RUNNER, "overran_twice", {"slow": slow}, env=ENV, timeout=120)
    first, second = seen["refusals"]
    assert "decoding it took more processor time than its size allows" in first and second == first
    assert seen["kept"]  # no worker was ended for it a second time


def test_no_interpreter_to_start_a_worker_is_a_refusal(pictures):
    good, _ = pictures
    said, _ = run_scenario(RUNNER, "without_interpreter", {"good": good}, env=ENV, timeout=120)
    assert said == (f"picture {good!r} not loaded: no picture decoder could be started: sys.executable names no "
                    "interpreter")


def test_a_forked_host_opens_pictures_with_workers_of_its_own(pictures):
    good, _ = pictures
    seen, _ = run_scenario(RUNNER, "forked", {"good": good}, env=ENV, timeout=120)
    assert seen == {"child": "[40, 20]", "status": 0, "parent": [40, 20]}


def test_a_worker_ends_with_the_process_that_started_it(pictures):
    good, _ = pictures
    host = subprocess.Popen([sys.executable, str(RUNNER), "worker_then_wait", f'{{"good": "{good}"}}'],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=python_env(ENV))
    try:
        line = host.stdout.readline()
        assert line.startswith("WORKERS "), line
        workers = [int(pid) for pid in line.split()[1:]]
        assert workers
    finally:
        host.kill()
        host.wait()

    def alive(pid):
        try:
            with open(f"/proc/{pid}/status") as f:
                return "\nState:\tZ" not in f.read()
        except FileNotFoundError:
            return False

    # a bound on waiting for what would otherwise never end, not on speed
    deadline = time.monotonic() + 30
    while any(alive(pid) for pid in workers) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = [pid for pid in workers if alive(pid)]
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    assert not left
