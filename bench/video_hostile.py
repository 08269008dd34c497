"""What an H.264 stream whose key packet carries, beside its small
parameter sets, those of a far larger size for the frames after its first
40 (none of them a key frame) costs each entry point that reads a video,
against another build of druv in the same run: the host's peak growth over
what it held before, the peak of the picture door's workers beside it, and
the seconds, each entry point in a fresh process of each side.

Entry points: the door's frames read through to the end (as playback reads
them), an icon made of it and played for two seconds (as a layer sprite
plays it), and the media stand-in's video info.

    python bench/video_hostile.py --baseline /work/base-98b49f1 [--side 16384x8192] [--limit N]

Goals: at most 300 MiB of growth and 10 s at each entry point.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

SIDE = r"""
import contextlib, io, json, os, sys, time
sys.path.insert(0, {here!r})
import headless
headless.prepare()
from host.board import Canvas
from PIL import Image
from druv import animation, media, mix

entry, path, limit, folder = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
Image.MAX_IMAGE_PIXELS = int(limit) if limit != "none" else None
screen = headless.offscreen()
canvas = Canvas(screen, folder)

def status(pid, field):
    with open(f"/proc/{{pid}}/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))

def workers():
    found = []
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{{task}}/children") as f:
            found += f.read().split()
    return [pid for pid in found if b"_picture_worker" in open(f"/proc/{{pid}}/cmdline", "rb").read()]

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("self", "VmRSS")
said = io.StringIO()
t = time.monotonic()
frames = 0
with contextlib.redirect_stdout(said):
    if entry == "frames":
        capture, size, why = mix._open_video(path)
        while capture.isOpened() and capture.read()[0]:
            frames += 1
    elif entry == "icon":
        icon = animation.图标(animation.字典({{"文件": path}}), canvas)
        for i in range(50):
            frames += bool(icon.type == "video" and icon.更新内容(0, i / 25))
    else:
        try:
            media.抓取视频(path)
        except ValueError as e:
            print(e)
seconds = time.monotonic() - t
worker_peak = max((status(pid, "VmHWM") for pid in workers()), default=0)
print(json.dumps({{"growth": status("self", "VmHWM") - before, "worker": worker_peak, "seconds": seconds,
                  "frames": frames, "said": said.getvalue().strip()[:160]}}))
"""


def run(root, entry, path, limit, folder):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([root, os.path.join(root, "examples"), HERE]))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(SIDE.format(here=HERE)), entry, path, limit,
                           tempfile.mkdtemp(dir=folder)], capture_output=True, text=True, env=env, cwd=folder)
    lines = done.stdout.strip().splitlines()
    if done.returncode != 0 or not lines:
        return {"ended": done.returncode, "said": done.stderr.strip()[-300:]}
    return json.loads(lines[-1])


def main():
    from helpers.media_files import h264_hidden_size

    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="a built checkout of druv to compare against")
    parser.add_argument("--side", default="16384x8192", help="the size the later frames take")
    parser.add_argument("--limit", default="none", help="Image.MAX_IMAGE_PIXELS (none: Pillow's own)")
    args = parser.parse_args()
    import druv

    ours_root = os.path.dirname(os.path.dirname(os.path.abspath(druv.__file__)))
    limit = args.limit if args.limit != "none" else "89478485"
    later = tuple(int(v) for v in args.side.split("x"))
    mib = 1 << 20
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        for suffix in ("avi", "mkv"):
            path = h264_hidden_size(os.path.join(folder, f"hidden.{suffix}"), (64, 48), later)
            print(f"{suffix.upper()}: 64 × 48, then {later[0]} × {later[1]} frames; limit {limit} pixels")
            for entry in ("frames", "icon", "video info"):
                for name, root in (("ours", ours_root), ("baseline", args.baseline)):
                    r = run(root, entry, path, limit, folder)
                    if "ended" in r:
                        print(f"  {entry:10} {name:8} ended ({r['ended']}): {r['said']}")
                        continue
                    print(f"  {entry:10} {name:8} +{r['growth'] / mib:6.0f} MiB  worker {r['worker'] / mib:5.0f} MiB"
                          f"  {r['seconds']:6.2f} s  {r['frames']:3} frames  {r['said'][:90]!r}", flush=True)


if __name__ == "__main__":
    main()
