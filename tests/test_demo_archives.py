"""The archive demo runs headless: a material archive is imported on a
background task and the preview and the cached layers are shown."""
from pathlib import Path

import pygame

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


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


HELD_IMPORT = """
import os, sys, threading
sys.path.insert(0, {examples!r})
import host, pygame
from druv import mix

gate = threading.Event()

class Held(mix.ImageHandler):  # an import that takes as long as the scenario wants
    def process_zip(self, *args):
        gate.wait(60)
        return super().process_zip(*args)

mix.ImageHandler = Held
import demo_archives

host.prepare(True)
screen = host.open_screen("archives")
demo = demo_archives.ArchiveDemo(screen, {folder!r})
loop = host.Loop(screen, demo, headless=True, paced=True, tour=host.Tour())

def seen():
    pixels = pygame.surfarray.pixels2d(screen.screen)
    return {{*pixels[::4, ::4].flatten().tolist()}}

for _ in range(10):
    loop.step()
    loop.pace()
background = screen.screen.map_rgb(host.LIGHT_BACKGROUND)
print("WHILE", len(seen() - {{background}}) > 2, demo.imported)
gate.set()
while not demo.imported:
    loop.step()
    loop.pace()
for _ in range(3):
    loop.step()
print("AFTER", demo.imported, len(demo.shown) > 2)
"""


def test_the_window_shows_the_import_under_way(run_py, tmp_path):
    r = run_py(HELD_IMPORT.format(examples=str(EXAMPLES), folder=str(tmp_path)),
               env={"DRUV_MATERIAL_PASSWORD": "demo-own", "SDL_VIDEODRIVER": "dummy"}, timeout=120)
    assert r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]
    lines = r.stdout.splitlines()
    assert "正在导入素材…" in lines  # said where it is printed too
    assert "WHILE True False" in lines  # not a blank window: the overlay sweeps while the import runs
    assert "AFTER True True" in lines  # the preview and the layers shown


HELD_ARCHIVE = """
import sys, threading
sys.path.insert(0, {examples!r})
import cloud_service, host, pygame

gate, made = threading.Event(), []
make = cloud_service.make_material_psd

def held(*args):  # the archive's PSD takes as long as the scenario wants
    made.append("main" if threading.current_thread() is threading.main_thread() else "task")
    gate.wait(10)
    return make(*args)

cloud_service.make_material_psd = held
import demo_archives

host.prepare(True)
screen = host.open_screen("archives")
demo = demo_archives.ArchiveDemo(screen, {folder!r})
loop = host.Loop(screen, demo, headless=True, paced=True, tour=host.Tour())
loop.step()
pixels = pygame.surfarray.pixels2d(screen.screen)
shown = len({{*pixels[::4, ::4].flatten().tolist()}} - {{screen.screen.map_rgb(host.LIGHT_BACKGROUND)}}) > 2
del pixels
print("FIRST", made, shown)
gate.set()
while not demo.imported:
    loop.step()
    loop.pace()
print("AFTER", len(demo.shown) > 2)
"""


def test_the_first_frame_shows_the_overlay_while_the_archive_is_made(run_py, tmp_path):
    """Making the sample archive takes a while: the window shows the overlay
    at once, the archive made on the import's task."""
    r = run_py(HELD_ARCHIVE.format(examples=str(EXAMPLES), folder=str(tmp_path)),
               env={"DRUV_MATERIAL_PASSWORD": "demo-own", "SDL_VIDEODRIVER": "dummy"}, timeout=120)
    assert r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]
    lines = r.stdout.splitlines()
    assert "FIRST ['task'] True" in lines or "FIRST [] True" in lines
    assert "AFTER True" in lines
