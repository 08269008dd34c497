"""What the tests share besides their fixtures: builders of documents,
pictures and records, the host stand-ins, and starting processes and
servers. conftest.py turns these into fixtures; a test, or a runner in a
subprocess, imports them directly."""
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
DEMO = EXAMPLES / "demo.py"

# The loopback cloud service and the demos' host (examples/host: the canvas
# object and settings stand-ins among them) import from the examples folder.
sys.path.insert(0, str(EXAMPLES))
