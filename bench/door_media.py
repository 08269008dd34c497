"""What pictures through the door cost a host, against another build of
druv in the same run (0b9f209 decoded them in the host's own process):

- a GIF (400 x 300, 24 frames) placed as a component (游戏组件);
- a GIF icon made warm (its first frame's file made by an icon before),
  and its playback: the icon's frames for a second (更新内容, 10 frames);
- the host's and its workers' memory (RSS) after one 4000 x 3000 JPEG is
  placed as a component: right after, and 2 s after.

Each side is a process of its own build (ours: the druv this script finds;
the baseline: the checkout given with --baseline, built in place),
started once and kept; the samples alternate between the sides, one pair
at a time, and the ratio is the median of the paired ratios
(bench/harness.py). The memory figures come from a fresh pair of
processes per sample.

    python bench/door_media.py --baseline /work/base-0b9f209 [--samples 21] [--memory-samples 5]

Goals: a GIF component and a GIF icon ≤ 1.2 x 0b9f209; host + worker
memory after one large JPEG ≤ 1.2 x 0b9f209.
"""
import argparse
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
from druv import animation, mix

screen = headless.offscreen()
canvas = Canvas(screen, sys.argv[1])


def rss(pid):
    try:
        with open(f"/proc/{{pid}}/status") as f:
            return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return 0


def with_children():
    pids = []
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{{task}}/children") as f:
            pids += f.read().split()
    return rss("self") + sum(rss(pid) for pid in pids)


def timed(work):
    said = io.StringIO()
    with contextlib.redirect_stdout(said):  # its lines are not its answer
        t = time.perf_counter()
        work()
        seconds = time.perf_counter() - t
    if said.getvalue().strip():
        print(said.getvalue().strip(), file=sys.stderr)
    return seconds


def icon(path):
    return animation.图标(animation.字典({{"文件": path}}), canvas)


def playback(path):
    made = icon(path)
    return timed(lambda: [made.更新内容(0, i / 10) for i in range(1, 11)])


def memory(path):
    mix.游戏组件(path)
    now = with_children()
    time.sleep(2)
    return [now, with_children()]


for line in sys.stdin:  # "what path": its seconds a call (or bytes) answered
    what, path = line.rstrip("\n").split(" ", 1)
    if what == "component":
        answer = timed(lambda: [mix.游戏组件(path) for _ in range(10)]) / 10
    elif what == "icon":
        answer = timed(lambda: [icon(path) for _ in range(5)]) / 5
    elif what == "playback":
        answer = playback(path)
    else:
        answer = memory(path)
    print(json.dumps(answer), flush=True)
"""


class Side(SideProcess):
    def __init__(self, root, folder):
        super().__init__(root, textwrap.dedent(SIDE.format(here=HERE)), [folder], folder,
                         None if os.environ.get("BENCH_SAY") else subprocess.DEVNULL)


def gif(folder):
    from PIL import Image, ImageDraw

    path = os.path.join(folder, "moving.gif")
    frames = []
    for i in range(24):
        frame = Image.linear_gradient("L").resize((400, 300)).convert("RGB")
        draw = ImageDraw.Draw(frame)
        draw.ellipse((10 + i * 12, 60, 110 + i * 12, 160), fill=(200, 40, 40))
        draw.rectangle((300 - i * 8, 180, 360 - i * 8, 260), fill=(40, 160, 220))
        frames.append(frame.quantize(64))
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=100, loop=0)
    return path


def large_jpeg(folder):
    from PIL import Image

    path = os.path.join(folder, "large.jpg")
    noise = Image.effect_noise((4000, 3000), 40).convert("RGB")
    gradient = Image.linear_gradient("L").resize((4000, 3000)).convert("RGB")
    Image.blend(noise, gradient, 0.5).save(path, quality=90)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="a built checkout of druv to compare against")
    parser.add_argument("--samples", type=int, default=21)
    parser.add_argument("--memory-samples", type=int, default=5)
    args = parser.parse_args()
    import druv

    ours = os.path.dirname(os.path.dirname(os.path.abspath(druv.__file__)))
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        animated, jpeg = gif(folder), large_jpeg(folder)
        sides = {root: Side(root, tempfile.mkdtemp(dir=folder)) for root in (ours, args.baseline)}
        try:
            for side in sides.values():  # warm-up: a worker started, the first frame's file made
                for what in ("component", "icon", "playback"):
                    side.ask(f"{what} {animated}")
            header("ours", "baseline")
            for what, label in (("component", "GIF component"), ("icon", "GIF icon, warm"),
                                ("playback", "GIF icon, a second of its frames")):
                pairs = pairs_of(args.samples, lambda: sides[ours].ask(f"{what} {animated}"),
                                 lambda: sides[args.baseline].ask(f"{what} {animated}"))
                report(label, pairs, unit="ms")
        finally:
            for side in sides.values():
                side.close()
        right_after, later = [], []
        for i in range(args.memory_samples):
            made = {}
            for root in ((ours, args.baseline) if i % 2 == 0 else (args.baseline, ours)):
                side = Side(root, tempfile.mkdtemp(dir=folder))
                made[root] = side.ask(f"memory {jpeg}")
                side.close()
            right_after.append((made[ours][0] / 2**20 / 1e3, made[args.baseline][0] / 2**20 / 1e3))
            later.append((made[ours][1] / 2**20 / 1e3, made[args.baseline][1] / 2**20 / 1e3))
        print("memory (host and its workers, RSS; 'ms' columns are MiB):")
        report("after a 4000 × 3000 JPEG, right after", right_after, unit="ms")
        report("after a 4000 × 3000 JPEG, 2 s after", later, unit="ms")


if __name__ == "__main__":
    main()
