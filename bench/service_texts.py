"""Frames that draw a name from the material service: one name of 200,000
characters against the same reply with a plain name.

Three frames of the host loop (事件, 刷新), each after one reply is listed:
a category reply (set_categories), a file reply in two columns
(set_file_list) and a material's layers in the layer manager
(load_folder_structure), one name of each being the side's (one of two
variants in turn, so each frame shows a new text). The long name
is cut to 1,000 characters before pygame_gui sees it, and the ids built
from it to 64.

    python bench/service_texts.py

Prints ms per listing and frame for both sides and the median paired ratio;
the goal is that the long name costs the frame under 50 ms (ours minus the
baseline).
"""
import os
import sys
import time
from types import SimpleNamespace

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402
from PIL import Image  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402
from host.board import Board  # noqa: E402

LONG = "名" * 200_000
PLAIN = "猫咪"


class Cache:
    def __init__(self, name):
        image = Image.new("RGBA", (8, 8), (200, 30, 30, 255))
        box = SimpleNamespace(x1=0, y1=0, x2=8, y2=8)

        def layer(layer_name):
            return {"name": layer_name, "image": image, "visible": True, "bbox": box}

        self.structure = {"身体/" + name: [layer(name), layer("头")], "根目录": [layer("尾巴")]}

    def _load_folder_structure_cache(self, file_id):
        return self.structure


def timed(screen, work):
    """Measured side: the work and one frame, printing nothing (the layer
    manager prints the material's name)."""

    def run():
        saved, sys.stdout = sys.stdout, open(os.devnull, "w")
        try:
            start = time.perf_counter()
            work()
            screen.事件()
            screen.刷新()
            return time.perf_counter() - start
        finally:
            sys.stdout.close()
            sys.stdout = saved

    return Measured(run)


def sides(screen, board, name):
    """The three listings, each call with the other of two variants of the
    name, so every frame lays out a new text (as the first showing of a
    reply does) rather than handing the last one's rows on."""
    dialog = mix.CloudDialog(pygame.Rect(0, 0, 700, 500), screen.ui_manager, column_num=2,
                             current_directory=board.缩略图文件夹, 画板=board)
    dialog.hide()
    panel = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=board.缩略图文件夹,
                                  callback=None, rect=pygame.Rect(0, 0, 300, 300), container=dialog)
    names = [name + "甲", name + "乙"]
    caches = [Cache(n) for n in names]
    turn = [0]

    def current():
        turn[0] ^= 1
        return turn[0]

    def show(element):
        dialog.hide()
        panel.hide()
        element.show()

    def list_categories():
        n = names[current()]
        show(dialog)
        dialog.set_categories([{"id": 1, "name": "人物"}, {"id": 2, "name": n}, {"id": 3, "name": "场景"}])

    def list_files():
        n = names[current()]
        show(dialog)
        dialog.file_list = [{"id": 100 + i, "name": n if i == 2 else f"素材{i}", "file": ""} for i in range(6)]
        dialog.set_file_list()

    def load_layers():
        i = current()
        show(panel)
        panel.image_handler = caches[i]
        panel.load_folder_structure("12_a", names[i])

    return {"category reply": timed(screen, list_categories), "file reply": timed(screen, list_files),
            "layers of a material": timed(screen, load_layers)}


def main():
    import tempfile

    pygame.init()
    screen = mix.游戏屏幕(1200, 800)
    with tempfile.TemporaryDirectory() as folder:
        board = Board(screen)
        board.缩略图文件夹 = folder
        long_sides, plain_sides = sides(screen, board, LONG), sides(screen, board, PLAIN)
        header("one 200,000-character name", "plain name")
        costs = []
        for label in long_sides:
            result = compare(label + " and a frame", long_sides[label], plain_sides[label], samples=21, warmup=3,
                             unit="ms")
            costs.append((label, (result.ours - result.theirs) * 1e3, result.ours * 1e3))
    for label, cost, frame in costs:
        print(f"goal: the long name costs under 50 ms: {label}: {cost:.1f} ms (frame {frame:.1f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
