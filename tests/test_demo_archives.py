"""The archive demo runs headless: a material archive is imported on a
background task and the preview and the cached layers are shown."""

import pygame
import pytest

from helpers import RUNNERS
from helpers.processes import run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "demo_runner.py"


def test_archive_demo_tour(run_demo, tmp_path):
    out = tmp_path / "archives.png"
    r = run_demo("--archives", "--headless", "--frames", 20, "--out", out,
                 env={"DRUV_MATERIAL_PASSWORD": "demo-own"}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert any(line.startswith("处理完成: ") and line.endswith("101.png") for line in lines)
    assert ["📁 根目录", "  (1 个文件, 1 个图层)", "📁 身体", "  (1 个文件, 2 个图层)"] == [
        line for line in lines if line.lstrip().startswith(("📁", "("))]
    assert "demo-own" not in r.stdout + r.stderr
    frame = pygame.image.load(str(out))
    colours = {tuple(frame.get_at((x, y)))[:3] for x in range(0, frame.get_width(), 4)
               for y in range(0, frame.get_height(), 4)}
    # the 躯干 layer (200, 120, 60), drawn from the cache
    assert any(max(abs(a - b) for a, b in zip(c, (200, 120, 60))) <= 8 for c in colours)


def test_the_window_shows_the_import_under_way(tmp_path):
    said, lines = run_scenario(RUNNER, "held_import", {"folder": str(tmp_path)},
                               env={"DRUV_MATERIAL_PASSWORD": "demo-own", "SDL_VIDEODRIVER": "dummy"}, timeout=120)
    assert "正在导入素材…" in lines  # said where it is printed too
    assert said["while"] == [True, False]  # not a blank window: the overlay sweeps while the import runs
    assert said["after"] == [True, True]  # the preview and the layers shown


def test_the_first_frame_shows_the_overlay_while_the_archive_is_made(tmp_path):
    """Making the sample archive takes a while: the window shows the overlay
    at once, the archive made on the import's task."""
    said, _ = run_scenario(RUNNER, "held_archive", {"folder": str(tmp_path)},
                           env={"DRUV_MATERIAL_PASSWORD": "demo-own", "SDL_VIDEODRIVER": "dummy"}, timeout=120)
    assert said["made on"] in (["task"], []) and said["first frame shows"] is True
    assert said["shown after"] is True
