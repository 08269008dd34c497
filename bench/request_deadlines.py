"""How long a request or a download against a stalled service takes to give
up: the loopback service sends its reply two bytes a second (in the body,
or already in the status line and headers), and the deadline is 1 s.

Each side is one call: make_request (DRUV_SERVER_TIMEOUT), the media
stand-in's client alone (on a fresh connection, and on the connection its
first, quick request left open), and CloudDialog.download_file
(DRUV_DOWNLOAD_TIMEOUT). The baseline is the deadline itself (a sleep of
1 s), so the ratio is the share of the deadline a stalled call uses.

    python bench/request_deadlines.py

Goal: each call returns within the deadline + 1 s.
"""
import os
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

DEADLINE = 1.0

import pygame  # noqa: E402

import druv.media as media  # noqa: E402
import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from helpers.service_faults import FaultyService  # noqa: E402  (its dripping routes)


def quietly(fn):
    """Measured side: one call with its failure lines sent nowhere."""

    def run():
        saved = sys.stdout, sys.stderr
        sys.stdout = sys.stderr = open(os.devnull, "w")
        try:
            start = time.perf_counter()
            try:
                fn()
            except TimeoutError:
                pass
            return time.perf_counter() - start
        finally:
            sys.stdout.close()
            sys.stdout, sys.stderr = saved

    return Measured(run)


def pooled(service, data):
    """Measured side: a client's second request, on the kept connection of
    its first (which is not timed), dripped."""

    def run():
        service.drip = 0
        client = media.union_cast_handler()
        client.cast_movie(postfix="list-element/", data=data)
        service.drip = 2
        try:
            return quietly(lambda: client.cast_movie(postfix="list-element/", data=data)).fn()
        finally:
            service.drip = 0

    return Measured(run)


def main():
    service = FaultyService().start()
    os.environ.update(DRUV_SERVER_URL=service.url, DRUV_SERVER_TIMEOUT=str(DEADLINE),
                      DRUV_DOWNLOAD_TIMEOUT=str(DEADLINE))
    pygame.init()
    screen = mix.游戏屏幕(800, 600)
    data = {"size": 100000, "rate": 2}
    files = f"http://127.0.0.1:{service.port}/test/"
    with tempfile.TemporaryDirectory() as folder:
        dialog = mix.CloudDialog(pygame.Rect(0, 0, 400, 300), screen.ui_manager, category=False,
                                 current_directory=folder)
        counter = iter(range(1, 1 << 30))
        sides = {
            "make_request, body dripped": lambda: mix.make_request("test/drip/", data),
            "make_request, headers dripped": lambda: mix.make_request("test/drip-headers/", data),
            "stand-in client, body dripped": lambda: media.union_cast_handler().cast_movie(postfix="test/drip/",
                                                                                          data=data),
            "download_file, body dripped": lambda: dialog.download_file(files + "drip?size=100000&rate=2",
                                                                        next(counter)),
            "download_file, headers dripped": lambda: dialog.download_file(
                files + "drip-headers?size=100000&rate=2", next(counter)),
        }
        header("stalled call", f"{DEADLINE:g} s sleep")
        sleep = Measured(lambda: (time.sleep(DEADLINE), DEADLINE)[1])
        results = [compare(label, quietly(fn), sleep, samples=7, warmup=1, unit="ms") for label, fn in sides.items()]
        results.append(compare("stand-in client, kept connection, dripped", pooled(service, {}), sleep, samples=7,
                               warmup=1, unit="ms"))
    service.stop()
    for result in results:
        verdict = "met" if result.ours <= DEADLINE + 1 else "MISSED"
        print(f"goal: returns within {DEADLINE:g} s + 1 s: {result.label}: {result.ours:.2f} s ({verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
