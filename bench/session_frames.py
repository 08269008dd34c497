"""The example storyboard session's frames, every one timed: a whole run,
headless, from its start through the narration and the build to the end
of one pass of playback, each run in a fresh process (nothing kept from
the one before: the probes, the icons' derived frames, the narration).

For each run: the median playback frame, the slowest playback frame and
how many times the median it took, the frames over 8 times the median;
the first playback frame (the one the build hands the storyboard to: the
records saved and every shot's first icons made in build frames before
it) and the slowest after it; and the ffprobe children started, counted
by the frame they started in (a stand-in first on the PATH that notes
each start and runs the real one).

    PYTHONPATH=. python bench/session_frames.py [--runs 5]
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))

# One run in a fresh process: a JSON line of every frame's seconds, the
# session's phase after it and the probes started during it.
ONE_RUN = """
import json, os, sys, time
import headless
headless.prepare()
import host
from host.narration import STORY
from storyboard_session.session import Session

folder, starts = sys.argv[1], sys.argv[2]

def probes():
    try:
        with open(starts) as f:
            return sum(1 for _ in f)
    except FileNotFoundError:
        return 0

with host.material_service():
    screen = host.open_screen("bench", at=(0, 0))
    session = Session(screen, STORY, folder, 30, None, None, True, keep=False)
    frames = []
    while True:
        before, t = probes(), time.perf_counter()
        going = session.step()
        frames.append((time.perf_counter() - t, session.playback.phase, probes() - before))
        if not going:
            break
    session.close()
print(json.dumps(frames))
"""


def one_run(bin_folder, starts):
    env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"],
               PYTHONPATH=os.pathsep.join([HERE] + [p for p in sys.path if p]))
    with tempfile.TemporaryDirectory(prefix="druv-session-") as folder:
        done = subprocess.run([sys.executable, "-c", textwrap.dedent(ONE_RUN), folder, starts], env=env,
                              capture_output=True, text=True, timeout=900)
    if os.path.exists(starts):
        os.remove(starts)
    if done.returncode != 0:
        raise SystemExit(done.stderr[-3000:])
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as work:
        bin_folder, starts = os.path.join(work, "bin"), os.path.join(work, "probes")
        os.makedirs(bin_folder)
        with open(os.path.join(bin_folder, "ffprobe"), "w") as f:
            f.write(f'#!/bin/sh\necho . >> {shlex.quote(starts)}\nexec {shlex.quote(shutil.which("ffprobe"))} "$@"\n')
        os.chmod(os.path.join(bin_folder, "ffprobe"), 0o755)
        print(f"{'run':>3} {'frames':>6} {'median ms':>9} {'slowest ms':>10} {'× median':>8} {'over 8×':>7} "
              f"{'first ms':>8} {'later ms':>8} {'× median':>8} {'probes: first':>13} {'later':>5} {'elsewhere':>9}")
        ratios, later_ratios = [], []
        for run in range(args.runs):
            frames = one_run(bin_folder, starts)
            playing = [(s, p) for s, phase, p in frames if phase == "播放"]
            # the first playing frame is the one the build hands the storyboard to
            (first, first_probes), later = playing[0], playing[1:]
            median = statistics.median(s for s, _ in playing)
            slowest = max(s for s, _ in playing)
            slowest_later = max(s for s, _ in later)
            ratios.append(slowest / median)
            later_ratios.append(slowest_later / median)
            over = sum(1 for s, _ in playing if s > 8 * median)
            later_probes = sum(p for _, p in later)
            elsewhere = sum(p for _, _, p in frames) - first_probes - later_probes
            print(f"{run:>3} {len(playing):>6} {median * 1e3:>9.2f} {slowest * 1e3:>10.1f} {slowest / median:>8.1f} "
                  f"{over:>7} {first * 1e3:>8.0f} {slowest_later * 1e3:>8.1f} {slowest_later / median:>8.1f} "
                  f"{first_probes:>13} {later_probes:>5} {elsewhere:>9}", flush=True)
        print(f"slowest playback frame, median over runs: {statistics.median(ratios):.1f} × the median frame; "
              f"after the first: {statistics.median(later_ratios):.1f} × (goal: at most 8 ×)")


if __name__ == "__main__":
    main()
