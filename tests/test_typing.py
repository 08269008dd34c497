"""Typing into every text field the system makes, key by key: a few hundred
characters of each kind of text, then words typed over and taken back
through selections. The frame goes on and the field holds what was typed
(tests/typing_runner.py, in a subprocess)."""
import json
from pathlib import Path

import pytest

from typing_runner import FIELDS

RUNNER = Path(__file__).with_name("typing_runner.py")


@pytest.mark.parametrize("name", FIELDS)
def test_typing_into_a_field_keeps_every_character(run_py, tmp_path, name):
    r = run_py(f"import runpy, sys; sys.argv = ['typing_runner.py', {name!r}]; "
               f"runpy.run_path({str(RUNNER)!r}, run_name='__main__')", cwd=tmp_path, timeout=600)
    assert r.returncode == 0, r.stderr[-3000:]
    # one line: nothing reported on the way (the toolkit prints where its layout loses a piece of text)
    (line,) = r.stdout.splitlines()
    result = json.loads(line)
    assert result["shown"] == result["expected"]
