"""The timeline demo: narrated shots as timeline buttons, cut and stitched by
real mouse events in the headless tour."""
import shutil
from pathlib import Path

import pygame
import pytest

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


@pytest.mark.skipif(shutil.which("espeak-ng") is None, reason="espeak-ng not installed")
def test_demo_cuts_and_stitches_buttons(run_demo, tmp_path):
    out = tmp_path / "timeline.png"
    r = run_demo("--timeline", "--headless", "--frames", 50, "--out", out,
                 cwd=EXAMPLES, env={"SDL_VIDEODRIVER": "dummy"}, timeout=240)
    assert r.returncode == 0, r.stderr
    actions = [line.split(" ")[0] for line in r.stdout.splitlines() if line.startswith(("切割", "缝合", "选中"))]
    assert actions == ["切割", "选中", "选中", "缝合", "选中", "切割", "选中"]
    assert "切割 分镜2" in r.stdout and " 于 0.40 → " in r.stdout and "切割 分镜3" in r.stdout
    assert r.stdout.splitlines()[-1] == "4 个片段，50 帧"

    frame = pygame.image.load(str(out))
    colours = [tuple(frame.get_at((x, y)))[:3] for x in range(0, frame.get_width(), 2) for y in range(440, 530, 3)]
    assert colours.count((0, 200, 255)) > 200  # the bars
    assert (0, 111, 111) in colours and (22, 22, 22) in colours  # one piece selected, the others not
