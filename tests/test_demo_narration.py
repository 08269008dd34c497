"""The narration demo: three shots by two roles become WAV files and bars."""
import shutil
from pathlib import Path

import pygame
import pytest

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


@pytest.mark.skipif(shutil.which("espeak-ng") is None, reason="espeak-ng not installed")
def test_demo_narrates_three_shots_and_draws_their_bars(run_demo, tmp_path):
    out, folder = tmp_path / "narration.png", tmp_path / "work"
    r = run_demo("--narration", "--headless", "--frames", 20, "--out", out, "--folder", folder,  # WAVs the test sees
                 cwd=EXAMPLES, env={"SDL_VIDEODRIVER": "dummy"}, timeout=240)
    assert r.returncode == 0, r.stderr
    assert [line for line in r.stdout.splitlines() if line.startswith("正在给分镜")] == [
        "正在给分镜1合成声音", "正在给分镜2合成声音", "正在给分镜3合成声音"]
    wavs = sorted((folder / "声音").glob("*.wav"))
    assert len(wavs) == 3 and all(w.stat().st_size > 10_000 for w in wavs)
    frame = pygame.image.load(str(out))
    bar_pixels = sum(tuple(frame.get_at((x, y)))[:3] == (0, 200, 255) for x in range(0, 1024, 2) for y in range(0, 576, 4))
    assert bar_pixels > 500
