"""What sizing a video before its frames are decoded costs an open: mix's
_open_video (an ffprobe child that counts its packets, then a worker of the
picture door that opens it and decodes its first frame) against
cv2.VideoCapture alone on
the same file, each capture released, for the kinds of video the system
meets: an H.264 MP4 from ffmpeg, the MJPEG AVI OpenCV writes, an AVI of PNG
frames.

- Time of an open, warm: both sides in this process, in alternating pairs;
  the file unchanged, so ours finds its probe kept (a stat of the file).
- Time and peak memory of a first open: each side in a fresh process (which imports
  mix and cv2 alike before it measures), in alternating pairs. The peak is
  the process's own high-water mark (VmHWM) over what it held before the
  open. The probe child's own peak is given beside it (memory given back
  before OpenCV opens the file; most of it the FFmpeg libraries mapped),
  measured in one more open of ours whose ffprobe is a stand-in that runs
  the real one under GNU time: a child's ru_maxrss would count the memory
  of the process that started it, which it shares until it runs ffprobe.

With --bomb SIDE (16000 when given bare) it also opens a SIDE x SIDE AVI of
16-bit PNG frames once each way in a fresh process under a 4 GB address
space: OpenCV alone decodes its first frame as it opens (2 bytes a pixel),
ours refuses it from ffprobe's answer.

    python bench/video_open.py [--size 1280x720] [--samples 41] [--fresh 9] [--bomb [SIDE]]
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import textwrap

import headless

headless.prepare()  # before pygame: no window, no sound device

import cv2  # noqa: E402
import numpy  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import _pad, compare, header, report, summarize  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from helpers.media_files import png_video  # noqa: E402

MIB = 1 << 20


def videos(folder, width, height):
    """{label: path} of the videos measured."""
    made = {}
    mp4 = os.path.join(folder, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    f"testsrc=size={width}x{height}:rate=25", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    mp4], check=True)
    made[f"H.264 MP4 {width} × {height}, 50 frames"] = mp4
    avi = os.path.join(folder, "clip.avi")
    writer = cv2.VideoWriter(avi, cv2.VideoWriter_fourcc(*"MJPG"), 25, (width, height))
    for i in range(50):
        writer.write(numpy.full((height, width, 3), i * 5, numpy.uint8))
    writer.release()
    made[f"MJPEG AVI {width} × {height}, 50 frames"] = avi
    made[f"PNG-codec AVI {width} × {height}, 4 frames"] = png_video(os.path.join(folder, "png.avi"),
                                                                     ((width, height),) * 4)
    return made


# One open in a fresh process: its seconds and its peak over what the
# process held before.
FIRST_OPEN = """
import json, os, sys, time
import headless
headless.prepare()
import cv2
import druv.mix as mix

def memory(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))

path, side = sys.argv[1], sys.argv[2]
before = memory("VmRSS")
t = time.perf_counter()
if side == "ours":
    capture, size, why = mix._open_video(path)
    opened = capture.isOpened()
else:
    capture, size, why = cv2.VideoCapture(os.path.abspath(os.fsencode(path))), None, None
    opened = capture.isOpened()
capture.release()
elapsed = time.perf_counter() - t
print(json.dumps({"seconds": elapsed, "peak": memory("VmHWM") - before, "opened": opened, "why": why}))
"""


def first_open(path, side, cap=None, env=None):
    """The record FIRST_OPEN prints, for `side` ("ours" or "bare")."""
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([here] + [p for p in sys.path if p]), **(env or {}))
    args = [sys.executable, "-c", textwrap.dedent(FIRST_OPEN), path, side]
    if cap:
        args = ["prlimit", f"--as={cap}", *args]
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return {"failed": done.stderr.strip().splitlines()[-1:] or [f"exit status {done.returncode}"]}
    return json.loads(done.stdout.splitlines()[-1])


def probe_peak(path, folder):
    """The peak memory of the ffprobe child of one open of ours, in MiB: a
    stand-in first on the PATH runs the real ffprobe under GNU time."""
    real = shutil.which("ffprobe")
    stand_in = os.path.join(folder, "bin", "ffprobe")
    report_file = os.path.join(folder, "probe-peak")
    if not os.path.exists(stand_in):
        os.makedirs(os.path.dirname(stand_in))
        with open(stand_in, "w") as f:
            f.write(f'#!/bin/sh\nexec /usr/bin/time -f %M -o {shlex.quote(report_file)} {shlex.quote(real)} "$@"\n')
        os.chmod(stand_in, 0o755)
    record = first_open(path, "ours", env={"PATH": os.path.dirname(stand_in) + os.pathsep + os.environ["PATH"]})
    assert "failed" not in record, record
    with open(report_file) as f:
        return int(f.read().split()[-1]) * 1024 / MIB


def fresh_pairs(label, path, samples, folder):
    """Alternating fresh processes; prints the seconds and the peak of a
    first open, and the probe child's peak."""
    times, peaks = [], []
    for i in range(samples + 1):  # the first pair warms the file cache
        if i % 2:
            theirs, ours = first_open(path, "bare"), first_open(path, "ours")
        else:
            ours, theirs = first_open(path, "ours"), first_open(path, "bare")
        assert ours["opened"] and theirs["opened"], (ours, theirs)
        if i:
            times.append((ours["seconds"], theirs["seconds"]))
            peaks.append((ours["peak"] / MIB, theirs["peak"] / MIB))
    report(f"{label}, first open", times, unit="ms")
    # a peak may be close to nothing on either side: a difference, not a ratio
    memory = summarize(label, peaks)
    print(f"{_pad(label + ', peak MiB', 44)} {memory.ours:10.1f} {memory.theirs:10.1f} MiB  "
          f"{memory.ours - memory.theirs:+.1f} MiB; the probe child {probe_peak(path, folder):.1f} MiB", flush=True)


def bomb(folder, side):
    """A side x side 16-bit PNG-codec AVI opened once each way."""
    path = png_video(os.path.join(folder, "deep-bomb.avi"), ((side, side),) * 2, depth=16)
    print(f"\n{side} × {side} 16-bit PNG-codec AVI ({os.path.getsize(path) / 1e3:.0f} KB), "
          "one fresh process each, address space capped at 4 GB")
    for who in ("ours", "bare"):
        record = first_open(path, who, cap=4_000_000_000)
        if "failed" in record:
            print(f"  {who:5} failed: {record['failed']}")
            continue
        outcome = f"refused ({record['why']})" if record["why"] else (
            "opened" if record["opened"] else "not opened")
        child = f", the probe child {probe_peak(path, folder):.1f} MiB" if who == "ours" else ""
        print(f"  {who:5} {record['seconds'] * 1e3:8.1f} ms, peak +{record['peak'] / MIB:6.1f} MiB{child}: {outcome}",
              flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--samples", type=int, default=41, help="warm pairs in this process")
    parser.add_argument("--fresh", type=int, default=9, help="pairs of fresh processes")
    parser.add_argument("--bomb", type=int, nargs="?", const=16000, default=None, metavar="SIDE")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        made = videos(folder, width, height)
        print("warm, in this process")
        header("sized+open", "open")
        for label, path in made.items():
            name = os.path.abspath(os.fsencode(path))

            def ours():
                capture, size, why = mix._open_video(path)
                assert why is None and capture.isOpened(), why
                capture.release()

            def bare():
                capture = cv2.VideoCapture(name)
                assert capture.isOpened()
                capture.release()

            result = compare(label, ours, bare, number=1, samples=args.samples, unit="ms", quiet=True)
            print(result.line("ms") + f"   +{(result.ours - result.theirs) * 1e3:.1f} ms an open", flush=True)

        print("\na first open, each in a fresh process")
        header("sized+open", "open")
        for label, path in made.items():
            fresh_pairs(label, path, args.fresh, folder)

        if args.bomb:
            bomb(folder, args.bomb)


if __name__ == "__main__":
    main()
