"""Long layer timelines: shaping cost per key and the frame at 100k segments.

A sprite shaped key after key (图层精灵.塑造, one segment a key) must cost
the same per key however many keys came before, and a frame must not grow
with the timeline's length: it finds the few active segments of a long
timeline as fast as those of a short one.

- shaping 100,000 keys on one sprite against 10,000 keys on each of ten
  sprites, paired: 100k keys cost the ratio times 10 x 10k keys (goal: at
  most 12 x, i.e. linear with room for the allocator and the collector);
- frames of a sprite of 100,000 segments against frames of a sprite of 100
  segments at the same point of their timelines, the host applying nothing
  (goal: every frame, the first one after shaping included, under 16 ms
  off-screen); the frames draw the one active layer unless --nothing-drawn,
  which plays times past the end.

    python bench/layer_timeline.py [--pairs 7] [--frames 61] [--nothing-drawn]
"""
import argparse
import random
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

import druv.animation as an  # noqa: E402
from harness import Measured, compare, header, report  # noqa: E402
from layer_frame import IdleCanvas, make_pictures, record  # noqa: E402

KEY_LENGTH = 0.1  # seconds a key


def shaped(canvas, file, keys, seed=5):
    """(a sprite shaped with `keys` keys, seconds the shaping took). Each
    key's record is made just before it is shaped, as a host hands over the
    record it has just read, and only the 塑造 calls are timed: a list of
    all the records made beforehand would measure how much of it the
    processor's caches hold, not the shaping."""
    rng = random.Random(seed)
    clock = time.perf_counter
    sprite = an.图层精灵(画板=canvas, 编号=1, 文件=file, 图标字典=record(1, file, rng))
    took = 0.0
    for k in range(keys):
        r, key = record(1, file, rng), f"镜头{k}_1"
        start = clock()
        sprite.塑造(key, r, KEY_LENGTH)
        took += clock() - start
    return sprite, took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=7, help="pairs of shapings")
    parser.add_argument("--frames", type=int, default=61, help="frames (samples) per measurement")
    parser.add_argument("--nothing-drawn", action="store_true", help="play times past the end of the timeline")
    args = parser.parse_args()
    screen = headless.offscreen()
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        canvas = IdleCanvas(screen, folder)
        file = make_pictures(folder, 1)[0]

        # the same 100k keys either way, so both sides run as long and share
        # the machine's slow moments alike
        header("1 x 100k", "10 x 10k")
        pairs = []
        for i in range(args.pairs):
            def long():
                return shaped(canvas, file, 100_000, seed=i)[1]

            def short():
                return sum(shaped(canvas, file, 10_000, seed=i * 10 + k)[1] for k in range(10))

            if i % 2:
                a = long()
                b = short()
            else:
                b = short()
                a = long()
            pairs.append((a, b))
        r = report("塑造, a sprite's keys one by one", pairs, unit="s")
        print(f"  100k keys cost {10 * r.ratio:.2f} x 10k keys [{10 * r.q1:.2f} – {10 * r.q3:.2f}] (goal ≤ 12);"
              f" {r.ours / 100_000 * 1e6:.1f} µs a key")

        print()
        header("100k segs", "100 segs")
        long, _ = shaped(canvas, file, 100_000, seed=1)
        short, _ = shaped(canvas, file, 100, seed=1)
        icons = an.列表()
        start = time.perf_counter()
        long.渲染到屏幕(0.05, screen, icons)
        first = time.perf_counter() - start
        rng = random.Random(9)

        def side(sprite, took):
            end = sprite.当前时间
            frame_icons = an.列表()

            def run():
                t = end + 1 + rng.random() if args.nothing_drawn else end * rng.random()
                start = time.perf_counter()
                sprite.渲染到屏幕(t, screen, frame_icons)
                took.append(time.perf_counter() - start)
                return took[-1]

            return Measured(run)

        worst = []
        compare("渲染到屏幕, one layer, per frame", side(long, worst), side(short, []), samples=args.frames, warmup=4,
                unit="µs")
        print(f"  first frame after shaping {first * 1e3:.2f} ms; worst of {len(worst)} frames {max(worst) * 1e3:.2f} ms"
              f" (goal: under 16 ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
