"""A dialog's memory: the theme must not make pygame_gui keep supersampled
scratch surfaces of every large element (tens of MB per dialog), and a
closed input box gives back what it took."""

import pytest

from helpers import RUNNERS
from helpers.processes import run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "dialog_memory_runner.py"

# MB per instance, kept alive and never drawn. The font dialog is 1200 x 500:
# its own surfaces (one per state, pygame_gui's default theme costs the
# same) are most of it.
BOUNDS = {"游戏面板": 3, "坐标输入框": 4, "通用输入框": 4, "下拉选项输入框": 5, "字体输入框": 20}


def test_dialogs_cost_a_few_megabytes():
    cost, _ = run_scenario(RUNNER, "cost_per_dialog", {}, env={"SDL_VIDEODRIVER": "dummy"})
    assert set(cost) == set(BOUNDS)
    over = {name: round(mb, 1) for name, mb in cost.items() if mb > BOUNDS[name]}
    assert not over, f"MB per instance: {over}"


def test_closed_input_boxes_are_let_go():
    """600 boxes made, shown and closed one after another cost next to
    nothing: their elements leave the UI manager and the boxes are freed."""
    said, _ = run_scenario(RUNNER, "closed_boxes", {"count": 600}, env={"SDL_VIDEODRIVER": "dummy"}, timeout=300)
    assert said["freed at once"]
    assert said["growth"] < 20 and said["elements"] == 1  # the root container alone
