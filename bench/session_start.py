"""The example storyboard session from its start to its first playback
frame, this checkout against another one's, in one run.

Each sample runs the session twice, headless, each run in a fresh process
of its own build (a checkout's examples with that checkout's druv: two
builds of druv cannot share a process), the order swapping from sample to
sample: from the Session's construction to the end of the first frame that
plays, the wall time the user waits (the narration, the storyboard's build
and the frames' pacing), paired as harness pairs its samples. Each run also
reports its build frames: those from the one in which the narration ends
to the first playback frame.

    python bench/session_start.py [--against /work/base-3e89358] [--ours .] [--samples 9]

Goal: ≤ 1.0 × 3e89358, and no build frame over 16.7 ms.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import textwrap

from harness import header, report

HERE = os.path.dirname(os.path.abspath(__file__))
OURS = os.path.dirname(HERE)

# One run: a JSON line of the seconds to the first playback frame, the build
# frames' seconds and the first playback frame's.
ONE_RUN = """
import json, os, sys, tempfile, time
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
import host
from host.narration import STORY
from storyboard_session.session import Session

folder = sys.argv[1]
with host.material_service():
    screen = host.open_screen("bench", at=(0, 0))
    started = time.perf_counter()
    session = Session(screen, STORY, folder, 30, None, None, True, keep=False)
    build, first = [], None
    while True:
        narrated = not session.narration.pending
        t = time.perf_counter()
        session.step()
        took = time.perf_counter() - t
        if session.playback.phase == "播放":
            first = took
            break
        if narrated or not session.narration.pending:
            build.append(took)
        session.loop.pace()
    total = time.perf_counter() - started
    session.close()
print(json.dumps({"total": total, "build": build, "first": first}))
"""


def one_run(checkout):
    """One session of `checkout`'s build in a fresh process."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.join(checkout, "examples"), checkout]))
    with tempfile.TemporaryDirectory(prefix="druv-session-") as folder:
        done = subprocess.run([sys.executable, "-c", textwrap.dedent(ONE_RUN), folder], env=env, cwd=checkout,
                              capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        raise SystemExit(done.stderr[-3000:])
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--against", default="/work/base-3e89358", help="the other checkout, built in place")
    parser.add_argument("--ours", default=OURS, help="this checkout, or another built in place")
    parser.add_argument("--samples", type=int, default=9)
    args = parser.parse_args()
    ours = os.path.abspath(args.ours)
    for checkout in (ours, args.against):  # warm-up: file caches, the probes' first decode
        one_run(checkout)
    pairs, runs = [], {ours: [], args.against: []}
    for i in range(args.samples):
        order = (ours, args.against) if i % 2 == 0 else (args.against, ours)
        for checkout in order:
            runs[checkout].append(one_run(checkout))
        pairs.append((runs[ours][-1]["total"], runs[args.against][-1]["total"]))
    header(os.path.basename(ours.rstrip("/")), os.path.basename(args.against.rstrip("/")))
    report("start to the first playback frame", pairs, unit="ms")
    for checkout, label in ((ours, os.path.basename(ours.rstrip("/"))),
                            (args.against, os.path.basename(args.against.rstrip("/")))):
        worst = [max(r["build"], default=0.0) for r in runs[checkout]]
        first = [r["first"] for r in runs[checkout]]
        frames = [len(r["build"]) for r in runs[checkout]]
        print(f"  {label}: build frames {statistics.median(frames):.0f} (median), the slowest"
              f" {statistics.median(worst) * 1e3:.1f} ms (median over runs, worst run"
              f" {max(worst) * 1e3:.1f} ms); the first playback frame {statistics.median(first) * 1e3:.1f} ms")
    print("  goal: ≤ 1.0 x, and no build frame of this checkout's over 16.7 ms")


if __name__ == "__main__":
    main()
