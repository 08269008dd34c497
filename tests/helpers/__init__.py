"""What the tests share besides their fixtures: builders of documents,
pictures and records, the host stand-ins, and starting processes and
servers. conftest.py turns these into fixtures; a test, or a runner in a
subprocess, imports them directly."""
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
DEMO = EXAMPLES / "demo.py"
TESTS = Path(__file__).resolve().parents[1]
# The scenarios the tests start in fresh interpreters, one module of them per
# capability; a runner imports from here and from its own folder.
RUNNERS = TESTS / "runners"

# The loopback cloud service and the demos' host (examples/host: the canvas
# object and settings stand-ins among them) import from the examples folder.
sys.path.insert(0, str(EXAMPLES))
# The tests import a runner's tables; a runner started by hand, from the
# checkout's root, finds the helpers here.
for _folder in (RUNNERS, TESTS):
    if str(_folder) not in sys.path:
        sys.path.insert(1, str(_folder))
