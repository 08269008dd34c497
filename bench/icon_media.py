"""What an icon of outside media costs, against another build of druv in the
same run: 4-minute 1080p videos as icons (H.264, and with --codecs all also
MPEG-4 part 2, MJPEG and VP9), cold (a fresh process, nothing derived yet)
and warm (the icon made again, its middle frame kept), each said refused
where it showed the placeholder, and a 4000 x 3000 JPEG placed as an editing
icon with its palette copy already made.

Each side runs in a process of its own, importing its own build (ours: the
druv this script finds; the baseline: the checkout given with --baseline),
and only the icon's making is timed, not the start of the process. Samples
alternate between the sides, one pair at a time, and the ratio is the median
of the paired ratios (bench/harness.py):

- cold video: a fresh pair of processes per sample, each on a canvas folder
  of its own, timing the first icon of the video;
- warm video: the icon made again in those processes, its derived frame
  found (ours keeps the probe of the unchanged file);
- warm JPEG: two long-lived processes, each placing the JPEG once before the
  samples so its palette copy exists, then once per sample; and, to tell
  the icon's own work from the component's, a component of that copy
  alone (one copy, the same file for both sides).

The video is made here (ffmpeg's testsrc2 through libx264, about 150 MB), as
is the JPEG.

    python bench/icon_media.py --baseline /work/base-3e89358 [--samples 9] [--jpeg-samples 41]
                               [--videos DIR] [--codecs all | h264,mpeg4,mjpeg,vp9]
"""
import argparse
import glob
import os
import subprocess
import tempfile
import textwrap

from harness import SideProcess, header, pairs_of, report

HERE = os.path.dirname(os.path.abspath(__file__))

SIDE = r"""
import contextlib, io, json, os, sys, time
sys.path.insert(0, {here!r})
import headless
headless.prepare()
from host.board import Canvas
from druv import animation

screen = headless.offscreen()
folder, path, system = sys.argv[1], sys.argv[2], sys.argv[3] == "1"

def icon():
    said = io.StringIO()
    with contextlib.redirect_stdout(said):  # its lines are not its answer
        t = time.perf_counter()
        made = animation.图标(animation.字典({{"文件": path}}), canvas, 系统=system)
        seconds = time.perf_counter() - t
    assert made.image is not None
    if said.getvalue().strip():
        print(said.getvalue().strip(), file=sys.stderr)
        return -seconds  # refused, or shown without its frame
    return seconds

def component(picture):
    from druv import mix
    t = time.perf_counter()
    mix.游戏组件(picture)
    return time.perf_counter() - t

canvas = Canvas(screen, folder)
last = None
for line in sys.stdin:  # an icon for an empty line, else a component of the path; its seconds answered
    line = line.rstrip("\n")
    if line:
        print(json.dumps(component(line)), flush=True)
    else:
        print(json.dumps(icon()), flush=True)
"""


class Side(SideProcess):
    """A process of one build making icons of `path` on the canvas folder
    `folder`, one per ask() (a component of the path asked, for a line)."""

    def __init__(self, root, folder, path, system):
        super().__init__(root, textwrap.dedent(SIDE.format(here=HERE)), [folder, path, "1" if system else "0"],
                         folder, None if os.environ.get("BENCH_SAY") else subprocess.DEVNULL)


# {codec: (file name, ffmpeg's options for it)}
CODECS = {
    "H.264": ("long.mp4", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]),
    "MPEG-4 part 2": ("long-mpeg4.avi", ["-c:v", "mpeg4", "-q:v", "5"]),
    "MJPEG": ("long-mjpeg.avi", ["-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p"]),
    "VP9": ("long-vp9.webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                              "-b:v", "2M"]),
}


def long_video(folder, codec="H.264"):
    name, options = CODECS[codec]
    path = os.path.join(folder, name)
    if not os.path.exists(path):  # a folder of them made before is used as it is
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=25", "-t", "240", *options, path], check=True)
    return path


def large_jpeg(folder):
    import numpy
    from PIL import Image

    path = os.path.join(folder, "large.jpg")
    rng = numpy.random.default_rng(3)
    base = rng.integers(0, 256, (300, 400, 3), numpy.uint8)
    Image.fromarray(base).resize((4000, 3000), Image.BICUBIC).save(path, quality=90)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="a built checkout of druv to compare against")
    parser.add_argument("--samples", type=int, default=9, help="cold and warm video pairs")
    parser.add_argument("--jpeg-samples", type=int, default=41)
    parser.add_argument("--videos", help="a folder of the 4-minute 1080p videos made before (made there when "
                                             "missing; here, in a temporary folder, when not given)")
    parser.add_argument("--codecs", default="h264", help="of h264, mpeg4, mjpeg and vp9, comma-separated, or all")
    args = parser.parse_args()
    import druv

    ours_root = os.path.dirname(os.path.dirname(os.path.abspath(druv.__file__)))
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        named = dict(zip(("h264", "mpeg4", "mjpeg", "vp9"), CODECS))
        codecs = list(CODECS) if args.codecs == "all" else [named[c] for c in args.codecs.split(",")]
        videos = {codec: long_video(args.videos or folder, codec) for codec in codecs}
        jpeg = large_jpeg(folder)
        print(", ".join(f"{codec}: {os.path.getsize(v) / 1e6:.0f} MB" for codec, v in videos.items()) +
              f", 4 minutes of 1920 × 1080 each; JPEG: {os.path.getsize(jpeg) / 1e6:.1f} MB, 4000 × 3000")
        header("ours", "baseline")
        for codec, video in videos.items():
            cold, warm, refused = [], [], {ours_root: 0, args.baseline: 0}
            for i in range(args.samples):
                made = []
                for root in ((ours_root, args.baseline) if i % 2 == 0 else (args.baseline, ours_root)):
                    canvas = tempfile.mkdtemp(dir=folder)
                    side = Side(root, canvas, video, True)
                    made.append((root, side.ask(), side.ask()))
                    side.close()
                by_root = {root: (c, w) for root, c, w in made}
                for root, c, w in made:
                    refused[root] += c < 0
                cold.append((abs(by_root[ours_root][0]), abs(by_root[args.baseline][0])))
                warm.append((abs(by_root[ours_root][1]), abs(by_root[args.baseline][1])))
            report(f"4-minute 1080p {codec} video icon, cold", cold, unit="ms")
            report(f"4-minute 1080p {codec} video icon, warm", warm, unit="ms")
            print(f"  refused or shown without a frame, cold: ours {refused[ours_root]} of {args.samples}, "
                  f"baseline {refused[args.baseline]} of {args.samples}")

        sides = {}
        for root in (ours_root, args.baseline):
            canvas = tempfile.mkdtemp(dir=folder)
            sides[root] = Side(root, canvas, jpeg, False)
            sides[root].ask()  # the palette copy made
        try:
            pairs = pairs_of(args.jpeg_samples, sides[ours_root].ask, sides[args.baseline].ask)
            report("4000 × 3000 JPEG icon, copy present", pairs, unit="ms")
            # what of it is the component loading the copy, the same file on both sides
            copies = glob.glob(os.path.join(folder, "*", "optimize_png", "*.png"))
            pairs = pairs_of(args.jpeg_samples, lambda: sides[ours_root].ask(copies[0]),
                             lambda: sides[args.baseline].ask(copies[0]))
            report("  of which a component of its copy", pairs, unit="ms")
        finally:
            for side in sides.values():
                side.close()


if __name__ == "__main__":
    main()
