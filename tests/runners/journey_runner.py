"""Seeded random journeys through the demos, as a person uses them.

A journey runs one demo headless from its own entry point and, from inside
its frame loop (as its tour), takes one step after another of a seeded
random sequence of what a user does: a click on whichever button the UI
shows on top, a double click on a list row, typing into a text field, Esc,
a click anywhere, waiting; and what the demo has of its own (the timeline's
cuts and stitches, an icon's menus, an export named in the save dialog, a
shot's items edited). After every frame and every step it checks what must
hold whatever the order of the steps, and after the demo's exit what must
be left (and what must not). It ends the demo as a user does: Esc until it
quits, or the window's close.

test_journeys.py runs each journey in a subprocess, so that a crash is
caught with the steps that led to it:

    python tests/journey_runner.py session --seed 3 --steps 60
    python tests/journey_runner.py files --replay failed.txt

Each step is printed as it starts, as one line `STEP n {json}`; the run
ends with `JOURNEY OK` or `JOURNEY FAILED at step n: why` (exit status 1).
--replay takes such a run's output (its STEP lines) and takes those steps
again instead of random ones. The journey runs in a sandbox folder (--sandbox,
default a new temporary one): its working folder, HOME and TMPDIR, so every
file dialog starts there, and nothing a journey saves lands elsewhere.

--typing N: the most characters a journey leaves in a text field it types
into.

This is the command line; the journey's engine and what must hold are in
journey_engine.py, the demos' worlds in journey_worlds.py, what the UI
shows a user in journey_ui.py.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import argparse
import os
import random
import sys
import tempfile
from pathlib import Path

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
os.environ["DRUV_ACTION_ERRORS"] = "raise"  # an action that fails fails the journey, not only the action
ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
# the demos and their host, the runners, the helpers
sys.path[:0] = [str(EXAMPLES), str(Path(__file__).parent), str(Path(__file__).parents[1])]

from journey_engine import TYPING, Journey, Said, keep_raised, read_plan, take  # on the path just made
from journey_worlds import WORLDS


def enter_sandbox(folder):
    """The journey's folder: its working folder, HOME and TMPDIR (set
    before anything asks for the temporary folder)."""
    sandbox = Path(os.path.realpath(folder or tempfile.mkdtemp(prefix="druv-journey-")))
    (sandbox / "home").mkdir(parents=True, exist_ok=True)
    (sandbox / "tmp").mkdir(exist_ok=True)
    os.environ["HOME"] = str(sandbox / "home")
    os.environ["TMPDIR"] = str(sandbox / "tmp")
    tempfile.tempdir = None
    os.environ.pop("DRUV_SERVER_URL", None)  # the demos start the loopback service
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    os.chdir(sandbox)
    return sandbox


def main(argv=None):
    parser = argparse.ArgumentParser(description="a seeded random journey through one demo")
    parser.add_argument("demo", choices=sorted(WORLDS), help="the demo the journey goes through")
    parser.add_argument("--seed", type=int, default=0, help="the journey's seed (default: 0)")
    parser.add_argument("--steps", type=int, default=40, help="steps the journey takes (default: 40)")
    parser.add_argument("--typing", type=int, default=TYPING,
                        help=f"characters a journey may leave in a text field (default: {TYPING})")
    parser.add_argument("--replay", help="a run's output: take its STEP lines again")
    parser.add_argument("--sandbox", help="the journey's folder (default: a new temporary one)")
    args = parser.parse_args(argv)

    plan = read_plan(args.replay) if args.replay else None
    sandbox = enter_sandbox(args.sandbox)
    said = Said(sys.stdout)
    sys.stdout = said
    keep_raised()
    world = WORLDS[args.demo](sandbox, said)
    journey = Journey(world, random.Random(args.seed), args.steps, args.typing, plan)
    print(f"JOURNEY {args.demo} seed {args.seed}, {args.steps} steps, typing {args.typing}, in {sandbox}", flush=True)
    again = f"--replay {args.replay}" if args.replay else f"--seed {args.seed} --steps {args.steps}"
    return take(world, journey, f"{args.demo} {again} --typing {args.typing}")


if __name__ == "__main__":
    sys.exit(main())
