"""What druv's requests leave behind for the rest of the host's process:
the cost of id(), sys._getframe() and a loopback connect after 100 requests
(make_request, the media stand-in's client, asset downloads), against a
process that has imported the same modules and sent none.

Two worker processes answer timing requests over a pipe, asked in turns
(ours, then the baseline, then the other way round), so both see the same
machine. A process-wide hook (an audit hook costs every id() and connect
for the process's life) would show here as a ratio above 1.

    python bench/request_cost.py

Goal: every ratio within noise of 1.00.
"""
import os
import subprocess
import sys

import headless

headless.prepare()  # before pygame: no window, no sound device
from harness import Measured, compare, header  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from helpers.service_faults import FaultyService  # noqa: E402  (its /test/large download)

WORKER = r"""
import os, socket, sys, tempfile, time
import pygame
import druv.media as media
import druv.mix as mix

if sys.argv[1] == "ours":
    pygame.init()
    screen = mix.游戏屏幕(320, 240)
    with tempfile.TemporaryDirectory(prefix="druv-bench-requests-") as folder:
        dialog = mix.CloudDialog(pygame.Rect(0, 0, 300, 200), screen.ui_manager, category=False,
                                 current_directory=folder)
        files = os.environ["BENCH_FILES"]
        for n in range(100):
            if n % 3 == 0:
                assert mix.make_request("list-element/", {})
            elif n % 3 == 1:
                assert media.union_cast_handler().cast_movie(postfix="list-element/", data={})
            else:
                assert dialog.download_file(files + "large?size=1000", n)

listener = socket.create_server(("127.0.0.1", 0))
address = listener.getsockname()


def connect():
    c = socket.create_connection(address)
    s, _ = listener.accept()
    c.close()
    s.close()


CASES = {"id": lambda: id(CASES), "frame": sys._getframe, "connect": connect}
print("ready", flush=True)
for line in sys.stdin:
    name, number = line.split()
    fn, number = CASES[name], int(number)
    start = time.perf_counter()
    for _ in range(number):
        fn()
    print(time.perf_counter() - start, flush=True)
"""

NUMBERS = {"id": 200_000, "frame": 200_000, "connect": 300}


def start(kind, service):
    env = dict(os.environ, BENCH_FILES=f"http://127.0.0.1:{service.port}/test/", DRUV_SERVER_URL=service.url)
    worker = subprocess.Popen([sys.executable, "-c", WORKER, kind], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, env=env)
    while worker.stdout.readline().strip() != "ready":
        if worker.poll() is not None:
            raise SystemExit(f"the {kind} worker ended early")
    return worker


def asker(worker, name):
    def ask():
        worker.stdin.write(f"{name} {NUMBERS[name]}\n")
        worker.stdin.flush()
        return float(worker.stdout.readline()) / NUMBERS[name]

    return Measured(ask)


def main():
    service = FaultyService().start()
    ours, baseline = start("ours", service), start("baseline", service)
    try:
        header("after 100", "none sent")
        for name, unit in (("id", "ns"), ("frame", "ns"), ("connect", "µs")):
            label = {"id": "id()", "frame": "sys._getframe()", "connect": "loopback connect + accept"}[name]
            compare(label, asker(ours, name), asker(baseline, name), samples=21, warmup=2, unit=unit)
    finally:
        for worker in (ours, baseline):
            worker.stdin.close()
            worker.wait(10)
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
