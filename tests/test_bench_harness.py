"""The benchmarks' side processes: what a side writes on standard error
reaches the terminal when it is asked to (BENCH_SAY), and is dropped
otherwise."""
import subprocess
import sys

import pytest

from helpers import ROOT

pytestmark = pytest.mark.slow  # fresh interpreters

SIDE = "import sys\nfor line in sys.stdin:\n    print('side failed', file=sys.stderr, flush=True)\n    print('{}', flush=True)\n"


@pytest.mark.parametrize("stderr, heard", [("None", True), ("subprocess.DEVNULL", False), (None, False)],
                         ids=["the terminal", "dropped", "the default"])
def test_a_side_process_says_its_errors_where_it_is_asked(tmp_path, stderr, heard):
    given = "" if stderr is None else f", stderr={stderr}"
    program = (f"import subprocess, sys\nsys.path.insert(0, {str(ROOT / 'bench')!r})\nfrom harness import SideProcess\n"
               f"side = SideProcess({str(ROOT)!r}, {SIDE!r}, [], {str(tmp_path)!r}{given})\n"
               "assert side.ask() == {}\nside.close()\n")
    r = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert ("side failed" in r.stderr) == heard, r.stderr
