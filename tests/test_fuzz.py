"""Every public class and function of both modules, called with bad values
in a subprocess (tests/runners/fuzz_runner.py): no crash, no hang, and only Python's
own errors. DRUV_FUZZ=all runs the whole table of bad values instead of one
sampled value per parameter."""
import json
import os
import signal

import pytest

from helpers import RUNNERS
from helpers.processes import run_script

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "fuzz_runner.py"


@pytest.fixture
def display_name(request):
    """Xvfb's display, so that the Tk classes are built too; none without it."""
    try:
        return request.getfixturevalue("xvfb")
    except pytest.skip.Exception:
        return ""


def test_bad_values_give_python_errors(tmp_path, display_name):
    log, out = tmp_path / "calls.log", tmp_path / "result.json"
    env = {"DRUV_FUZZ_LOG": str(log), "DRUV_FUZZ_OUT": str(out), "HOME": str(tmp_path),
           "DRUV_RESOURCE_DIR": str(tmp_path), "DRUV_SERVER_URL": "http://127.0.0.1:9", "DRUV_SERVER_TIMEOUT": "1",
           "DISPLAY": display_name, "WAYLAND_DISPLAY": ""}
    for name in ("DRUV_FUZZ", "DRUV_FUZZ_SEED"):
        if name in os.environ:
            env[name] = os.environ[name]
    timeout = 3000 if env.get("DRUV_FUZZ") == "all" else 600
    r = run_script(RUNNER, cwd=tmp_path, env=env, timeout=timeout)
    last = log.read_text(encoding="utf-8").splitlines()[-1:] if log.exists() else []
    if r.returncode < 0:
        raise AssertionError(f"killed by {signal.Signals(-r.returncode).name} in {last}\n{r.stderr[-3000:]}")
    assert r.returncode == 0 and out.exists(), f"ended in {last} (hang or exit)\n{r.stderr[-3000:]}"
    result = json.loads(out.read_text(encoding="utf-8"))
    assert result["calls"] > 500  # the walk found the modules' members
    assert result["problems"] == []
