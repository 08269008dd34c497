"""What playing a video costs a frame, against another build of druv in the
same run: an icon of the video (the session's backdrop, a 320 × 136 MJPEG
clip as the storyboard session makes it, and a 1280 × 720 H.264 clip) played
frame after frame, 更新内容 with the playback time then 系统绘制 onto the
screen, as a layer sprite plays it. The host runs at 30 frames a second,
the clip at its own rate.

Each side runs in a process of its own, importing its own build (ours: the
druv this script finds; the baseline: the checkout given with --baseline);
a round is a pass of --frames frames, timed whole, and rounds alternate
between the sides, one pair at a time; the ratio is the median of the
paired ratios (bench/harness.py).

    python bench/video_playback.py --baseline /work/base-98b49f1 [--rounds 9] [--frames 120]

Goal: ≤ 1.2.
"""
import argparse
import os
import subprocess
import tempfile
import textwrap

from harness import SideProcess, header, report

HERE = os.path.dirname(os.path.abspath(__file__))

SIDE = r"""
import contextlib, json, os, sys, time
sys.path.insert(0, {here!r})
import headless
headless.prepare()
from host.board import Canvas
from druv import animation

screen = headless.offscreen()
folder, path, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
canvas = Canvas(screen, folder)
with contextlib.redirect_stdout(sys.stderr):
    icon = animation.图标(animation.字典({{"文件": path}}), canvas)
assert icon.type == "video" and icon.video_cap.isOpened()
start = 0.0
for line in sys.stdin:  # a pass of `frames` frames for each line; its seconds a frame answered
    t = time.perf_counter()
    for i in range(frames):
        if icon.更新内容(0, start + i / 30):
            icon.系统绘制(screen)
    print(json.dumps((time.perf_counter() - t) / frames), flush=True)
    start = 0.0
"""


class Side(SideProcess):
    def __init__(self, root, folder, path, frames):
        super().__init__(root, textwrap.dedent(SIDE.format(here=HERE)), [folder, path, str(frames)], folder)


def clips(folder, frames):
    """{label: path} of the clips played, each a little longer than a pass."""
    import cv2
    import numpy

    made = {}
    path = os.path.join(folder, "backdrop.avi")
    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 10, (320, 136))
    ys = numpy.arange(136)[:, None]
    for f in range(frames // 3 + 10):
        frame = numpy.empty((136, 320, 3), numpy.uint8)
        frame[:] = (200, 160, 90)
        frame[:] = (frame * (0.6 + 0.4 * ys / 136)[:, :, None]).astype(numpy.uint8)
        cv2.ellipse(frame, (f * 4 % 360 - 40, 30), (34, 12), 0, 0, 360, (245, 245, 245), -1)
        writer.write(frame)
    writer.release()
    made["320 × 136 MJPEG backdrop, 10 fps"] = path
    path = os.path.join(folder, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
                    "-t", str(frames / 30 + 1), "-c:v", "libx264", "-pix_fmt", "yuv420p", path], check=True)
    made["1280 × 720 H.264, 25 fps"] = path
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="a built checkout of druv to compare against")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--frames", type=int, default=120)
    args = parser.parse_args()
    import druv

    ours_root = os.path.dirname(os.path.dirname(os.path.abspath(druv.__file__)))
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        header("ours", "baseline")
        for label, path in clips(folder, args.frames).items():
            sides = {root: Side(root, tempfile.mkdtemp(dir=folder), path, args.frames)
                     for root in (ours_root, args.baseline)}
            try:
                for side in sides.values():
                    side.ask()  # warmed: its reader open, its first pass decoded
                pairs = []
                for i in range(args.rounds):
                    order = (ours_root, args.baseline) if i % 2 == 0 else (args.baseline, ours_root)
                    got = {root: sides[root].ask() for root in order}
                    pairs.append((got[ours_root], got[args.baseline]))
                report(f"{label}, a frame", pairs, unit="µs")
            finally:
                for side in sides.values():
                    side.close()


if __name__ == "__main__":
    main()
