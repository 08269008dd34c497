"""Layer sprites per frame (图层精灵.渲染到屏幕), this checkout's build against
another checkout's, in one run.

The storyboard of layer_frame.py (its sprites, states and moving group, the
same host canvas putting each record on its icon), with pictures of one
size for every layer: 2 x 2 by default, where the frame is all the
sprites' and icons' own work and no pixel work. Two builds of druv cannot
share a process, so each plays in a worker process of its own (that
checkout first on the path; the host and this benchmark's code are this
checkout's), and the two are asked for a sample in turn, the order
swapping from sample to sample, and paired as harness pairs its samples.

    python bench/layer_builds.py [--against /work/base-3e89358] [--ours .] [--size 2] [--layers 100]

Goal: with 2 x 2 pictures, per icon ≤ 1.0 x 3e89358.
"""
import argparse
import os
import subprocess
import sys
import textwrap

from harness import header, report

HERE = os.path.dirname(os.path.abspath(__file__))

# A worker: makes the sprites, then plays `n` frames for each line "n" it
# reads and writes the seconds they took.
WORKER = """
import itertools, os, sys, tempfile, time
sys.path.insert(0, sys.argv[1])
import headless
headless.prepare()
import druv.animation as an
import layer_frame as lf
from PIL import Image
from host.board import Canvas

size, layers = int(sys.argv[2]), int(sys.argv[3])
screen = headless.offscreen()
folder = tempfile.mkdtemp(prefix="druv-bench-")
files = []
for k in range(6):
    path = os.path.join(folder, f"layer{k}.png")
    Image.new("RGBA", (size, size), (40 * k, 160, 255 - 30 * k, 255)).save(path)
    files.append(an.转相对路径(path))
sprites = lf.make_sprites(Canvas(screen, folder), files, layers, seed=layers)
icons, times = an.列表(), itertools.cycle(range(lf.PLAYED))
print(an.__file__, flush=True)
for line in sys.stdin:
    took = 0.0
    for _ in range(int(line)):
        t = next(times) / lf.FPS
        start = time.perf_counter()
        for s in sprites:
            s.渲染到屏幕(t, screen, icons)
        took += time.perf_counter() - start
    print(took, flush=True)
"""


class Worker:
    def __init__(self, checkout, size, layers):
        env = dict(os.environ, PYTHONPATH=os.path.abspath(checkout))
        self.process = subprocess.Popen([sys.executable, "-c", textwrap.dedent(WORKER), HERE, str(size), str(layers)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env,
                                        cwd=os.path.abspath(checkout))
        self.module = self.process.stdout.readline().strip()  # the build it plays, once it is ready

    def frames(self, n):
        self.process.stdin.write(f"{n}\n")
        self.process.stdin.flush()
        return float(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--against", default="/work/base-3e89358", help="the other checkout, built in place")
    parser.add_argument("--ours", default=os.path.dirname(HERE), help="this checkout, or another built in place")
    parser.add_argument("--size", type=int, default=2, help="pictures' side in pixels")
    parser.add_argument("--layers", type=int, default=100)
    parser.add_argument("--frames", type=int, default=30, help="frames a sample")
    parser.add_argument("--samples", type=int, default=41)
    args = parser.parse_args()
    ours, theirs = Worker(args.ours, args.size, args.layers), Worker(args.against, args.size, args.layers)
    try:
        print(f"ours: {ours.module}\nagainst: {theirs.module}")
        for _ in range(4):  # warm-up: the icons made, the caches filled
            ours.frames(args.frames)
            theirs.frames(args.frames)
        pairs = []
        for i in range(args.samples):
            if i % 2:
                b = theirs.frames(args.frames)
                a = ours.frames(args.frames)
            else:
                a = ours.frames(args.frames)
                b = theirs.frames(args.frames)
            per_icon = args.frames * args.layers
            pairs.append((a / per_icon, b / per_icon))
    finally:
        ours.close()
        theirs.close()
    header("ours", os.path.basename(os.path.abspath(args.against)))
    report(f"{args.layers} layers, {args.size} x {args.size} pictures, per icon", pairs, unit="µs")
    print("  goal: ≤ 1.0 x with 2 x 2 pictures")


if __name__ == "__main__":
    main()
