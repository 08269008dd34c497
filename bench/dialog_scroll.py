"""The open dialog's list scrolled over a folder of 500 pictures, this
checkout against another one's, in one run: the worst frame of the scroll.

Each sample runs each side in a fresh process of its own build (the
checkout put first on its path), the order swapping from sample to sample:
a host starts (开始游戏, then its screen), lists the folder in the dialog's
thumbnail list (IconSelectionList in a window, the thumbnail cache empty)
and scrolls it from top to bottom two rows a frame, a frame every 16 ms;
each frame's update is timed, and the worst one is the sample. The
pictures are 320 x 240 PNGs of noise, as a folder of screenshots or
photos' previews holds them; their thumbnails are made as the rows come
into view, on the frame within its allowance and on the list's worker
thread beyond it.

    python bench/dialog_scroll.py --against /work/base-0b9f209 [--ours .] [--samples 5]

Goal: worst frame ≤ 1.2 x 0b9f209 (no frame held by a picture worker
starting).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

from harness import header, report

HERE = os.path.dirname(os.path.abspath(__file__))
OURS = os.path.dirname(HERE)

SCROLL = """
import json, os, sys, time
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
import pygame, pygame_gui
from druv import mix

folder = sys.argv[1]
mix.开始游戏()
screen = mix.游戏屏幕(800, 600)
manager = screen.ui_manager
names = sorted(os.listdir(folder))
rows = [(name, "#file_list_item") for name in names]
window = pygame_gui.elements.UIWindow(pygame.Rect(0, 0, 640, 600), manager, object_id="#file_dialog")
frames = []
start = time.perf_counter()
lst = mix.IconSelectionList(pygame.Rect(10, 120, 600, 450), rows, manager, container=window,
                            current_directory=folder)
frames.append(time.perf_counter() - start)
bar = lst.scroll_bar
step = 2 / len(rows)
position = 0.0
while position < 1:
    time.sleep(0.016)
    position += step
    bar.set_scroll_from_start_percentage(min(position, 1.0))
    start = time.perf_counter()
    lst.update(0.016)
    frames.append(time.perf_counter() - start)
print(json.dumps({"worst": max(frames), "frames": len(frames), "over 16 ms": sum(f > 0.016 for f in frames)}))
"""


def one_run(checkout, folder):
    env = dict(os.environ, PYTHONPATH=checkout)
    done = subprocess.run([sys.executable, "-c", SCROLL, folder], env=env, cwd=checkout, capture_output=True,
                          text=True, timeout=600)
    if done.returncode != 0:
        raise SystemExit(done.stderr[-3000:])
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--against", default="/work/base-0b9f209", help="the other checkout, built in place")
    parser.add_argument("--ours", default=OURS, help="this checkout, built in place")
    parser.add_argument("--samples", type=int, default=5)
    parser.add_argument("--pictures", type=int, default=500)
    args = parser.parse_args()
    from PIL import Image

    ours, theirs = os.path.abspath(args.ours), os.path.abspath(args.against)
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        for i in range(args.pictures):
            Image.effect_noise((320, 240), 30 + i % 40).convert("RGB").save(os.path.join(folder, f"p{i:04}.png"))
        one_run(ours, folder), one_run(theirs, folder)  # warm-up: file caches
        pairs, runs = [], {ours: [], theirs: []}
        for i in range(args.samples):
            for checkout in ((ours, theirs) if i % 2 == 0 else (theirs, ours)):
                runs[checkout].append(one_run(checkout, folder))
            pairs.append((runs[ours][-1]["worst"], runs[theirs][-1]["worst"]))
    header(os.path.basename(ours.rstrip("/")), os.path.basename(theirs.rstrip("/")))
    report(f"worst frame of the scroll over {args.pictures} pictures", pairs, unit="ms")
    for checkout in (ours, theirs):
        over = sorted(r["over 16 ms"] for r in runs[checkout])
        print(f"  {os.path.basename(checkout.rstrip('/'))}: frames over 16 ms {over[len(over) // 2]} of "
              f"{runs[checkout][0]['frames']} (median)")
    print("  goal: ≤ 1.2 x")


if __name__ == "__main__":
    main()
