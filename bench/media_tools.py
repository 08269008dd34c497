"""The media tools of mix against their baselines, same run:

- get_thumbnail on a hit, against the same lookup as a pure-Python function
  over an OrderedDict (the µs a list row pays per thumbnail);
- draw_bar_heights for 200 bars, against the same pygame calls in Python;
- render_video, against the bare ffmpeg command on the same frames (wall
  time; ffmpeg's console output goes to /dev/null on both sides).

    python bench/media_tools.py [--frames 120] [--size 1280x720]
"""
import argparse
import collections
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402

# -- the Python twins --------------------------------------------------------

py_cache = collections.OrderedDict()


def py_get_thumbnail(image_path, height):
    key = (image_path, height)
    if key in py_cache:
        py_cache.move_to_end(key)
        return py_cache[key]
    raise AssertionError("the benchmark measures hits only")


def py_draw_bar_heights(bar_heights, width, height, N):
    """The pygame calls draw_bar_heights stands for; its test compares the
    pixels with these (tests/test_waveform_bars.py)."""
    surface = pygame.Surface((width, height), pygame.SRCALPHA)
    unit = width / N
    bar_width = max(unit - 1, 1)
    for i, v in enumerate(bar_heights):
        h = v * (height - 5)
        pygame.draw.rect(surface, (0, 200, 255), (int(i * unit), height - h, bar_width, h))
    return surface


@contextlib.contextmanager
def quiet_console():
    """fd 1 and 2 to /dev/null (ffmpeg writes to the inherited ones)."""
    saved = [os.dup(1), os.dup(2)]
    null = os.open(os.devnull, os.O_WRONLY)
    sys.stdout.flush()
    try:
        os.dup2(null, 1)
        os.dup2(null, 2)
        yield
    finally:
        sys.stdout.flush()
        os.dup2(saved[0], 1)
        os.dup2(saved[1], 2)
        for fd in (*saved, null):
            os.close(fd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--samples", type=int, default=9, help="pairs of encodes")
    args = parser.parse_args()

    pygame.init()
    pygame.display.set_mode((64, 64))
    with tempfile.TemporaryDirectory(prefix="druv-bench-", ignore_cleanup_errors=True) as folder:
        header("druv", "python")
        # 60 cached thumbnails, asked for in turn like a scrolling list
        paths = []
        for i in range(60):
            path = os.path.join(folder, f"p{i}.png")
            pygame.image.save(pygame.Surface((90 + i, 60), pygame.SRCALPHA), path)
            paths.append(path)
            py_cache[(path, 60)] = mix.get_thumbnail(path, 60)
        compare("get_thumbnail hit (60 rows)",
                lambda: [mix.get_thumbnail(p, 60) for p in paths],
                lambda: [py_get_thumbnail(p, 60) for p in paths])

        heights = [((i * 37) % 100) / 100 for i in range(200)]
        compare("draw_bar_heights, 200 bars on 800 x 60",
                lambda: mix.draw_bar_heights(heights, 800, 60, 200),
                lambda: py_draw_bar_heights(heights, 800, 60, 200))

        if shutil.which("ffmpeg") is None:
            print("render_video: ffmpeg not installed, skipped")
            return 0
        w, h = (int(v) for v in args.size.split("x"))
        frames = os.path.join(folder, "frames")
        os.mkdir(frames)
        for i in range(args.frames):
            surface = pygame.Surface((w, h))
            surface.fill((i * 2 % 256, 90, 160))
            pygame.draw.circle(surface, (250, 250, 250), (i * 7 % w, h // 2), 80)
            pygame.image.save(surface, os.path.join(frames, f"frame_{i:04d}.png"))
        out_ours, out_bare = os.path.join(folder, "ours.mp4"), os.path.join(folder, "bare.mp4")
        bare = ["ffmpeg", "-nostdin", "-y", "-framerate", "30", "-i", os.path.join(frames, "frame_%04d.png"),
                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                "-r", "30", out_bare]

        def ours():
            with quiet_console():
                t0 = time.perf_counter()
                assert mix.render_video(frames, out_ours, 30)
                return time.perf_counter() - t0

        def theirs():
            with quiet_console():
                t0 = time.perf_counter()
                subprocess.run(bare, check=True)
                return time.perf_counter() - t0

        compare(f"render_video, {args.frames} frames {w} x {h}", Measured(ours), Measured(theirs),
                samples=args.samples, warmup=1, unit="ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
