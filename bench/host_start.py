"""A host's start to its first picture, this checkout against another one's,
in one run: a fresh process of each build (the checkout put first on its
path; two builds of druv cannot share a process), the order swapping from
sample to sample, timed from its start to the first picture placed as a
component on the screen, as a host starts: pygame started (开始游戏), the
screen opened (游戏屏幕, which loads the window's icon), then a 640 x 480
PNG. Each side's time is the wall time its process took to say it had
the picture, interpreter start and imports included, paired as harness
pairs its samples.

    python bench/host_start.py --against /work/base-0b9f209 [--ours .] [--samples 15]

Goal: ≤ 1.3 x 0b9f209.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

from harness import header, pairs_of, report

HERE = os.path.dirname(os.path.abspath(__file__))
OURS = os.path.dirname(HERE)

HOST = """
import os, sys
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
from druv import mix
mix.开始游戏()
screen = mix.游戏屏幕(800, 600)
picture = mix.游戏组件(sys.argv[1])
screen.粘贴(picture, picture.矩形)
print(picture.image.get_size(), flush=True)
"""


def one_run(checkout, picture):
    """Seconds from starting `checkout`'s host to its first picture."""
    env = dict(os.environ, PYTHONPATH=checkout)
    started = time.perf_counter()
    host = subprocess.Popen([sys.executable, "-c", HOST, picture], env=env, cwd=checkout, stdout=subprocess.PIPE,
                            text=True)
    line = host.stdout.readline()
    seconds = time.perf_counter() - started
    host.stdout.close()
    if host.wait() != 0 or not line.startswith("(640, 480)"):
        raise SystemExit(f"{checkout}: the host did not show its picture")
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--against", default="/work/base-0b9f209", help="the other checkout, built in place")
    parser.add_argument("--ours", default=OURS, help="this checkout, built in place")
    parser.add_argument("--samples", type=int, default=15)
    args = parser.parse_args()
    from PIL import Image

    ours, theirs = os.path.abspath(args.ours), os.path.abspath(args.against)
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        picture = os.path.join(folder, "first.png")
        Image.effect_noise((640, 480), 40).convert("RGBA").save(picture)
        for checkout in (ours, theirs):  # warm-up: file caches
            one_run(checkout, picture)
        pairs = pairs_of(args.samples, lambda: one_run(ours, picture), lambda: one_run(theirs, picture))
    header(os.path.basename(ours.rstrip("/")), os.path.basename(theirs.rstrip("/")))
    report("start to the first picture", pairs, unit="ms")
    print("  goal: ≤ 1.3 x")


if __name__ == "__main__":
    main()
