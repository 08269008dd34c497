"""Elements built outside the two row lists, with the theme ids the UI
manager's theme makes directly (ours) against pygame_gui's own builder on
the same theme (the baseline: the manager's builder taken off for the
sample), same run, alternating.

pygame_gui's builder makes a lookup key from the id path's texts joined
into one another before anything else, and keeps every key with its ids for
good. Three cases, each timed with the frame that follows (事件, 刷新):

- a material's layers in the layer manager, its 20 folders new (one id per
  folder row);
- a category reply of 20 new categories (one id per category row);
- a form built again (a panel with three buttons, a label and an entry box:
  ids pygame_gui has seen before, so its keys are found again).

    python bench/theme_ids.py [--samples 21]

Prints ms per case for both and the median paired ratio, and what
pygame_gui's builder keeps per sample (ours keeps nothing); the goal is
that no case is slower than the baseline and a new id keeps nothing.
"""
import argparse
import os
import sys
import tempfile
import time
from types import SimpleNamespace

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402
from PIL import Image  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402

ROWS = 20


def kept_bytes(theme):
    return sum(sys.getsizeof(key) for key in theme.unique_theming_ids)


class Sides:
    """The same work timed with the theme's builder as the manager leaves
    it (ours) and with pygame_gui's (stock). `forget` drops the keys a
    stock sample added once it is timed, so memory stays bounded; the ids
    of such a case are new in every sample anyway."""

    def __init__(self, screen, work, forget):
        self.screen, self.work, self.forget = screen, work, forget
        self.theme = screen.ui_manager.get_theme()
        self.kept = []

    def timed(self):
        # the layer manager prints the material's name
        saved, sys.stdout = sys.stdout, open(os.devnull, "w")
        try:
            start = time.perf_counter()
            self.work()
            self.screen.事件()
            self.screen.刷新()
            return time.perf_counter() - start
        finally:
            sys.stdout.close()
            sys.stdout = saved

    def ours(self):
        return self.timed()

    def stock(self):
        quick = vars(self.theme).pop("build_all_combined_ids")
        before = set(self.theme.unique_theming_ids)
        try:
            return self.timed()
        finally:
            self.theme.build_all_combined_ids = quick
            added = [key for key in self.theme.unique_theming_ids if key not in before]
            self.kept.append(sum(sys.getsizeof(key) for key in added))
            if self.forget:
                for key in added:
                    del self.theme.unique_theming_ids[key]


def cases(screen, folder):
    board = SimpleNamespace(屏幕=screen, 缩略图文件夹=folder, 画布激活=True, 上报日志=lambda text: None)
    dialog = mix.CloudDialog(pygame.Rect(0, 0, 700, 500), screen.ui_manager, column_num=2,
                             current_directory=folder, 画板=board)
    panel = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=folder, callback=None,
                                  rect=pygame.Rect(0, 0, 700, 500), container=dialog)
    layer = {"name": "层", "image": Image.new("RGBA", (8, 8), (200, 30, 30, 255)), "visible": True,
             "bbox": SimpleNamespace(x1=0, y1=0, x2=8, y2=8)}
    turn = [0]

    def fresh():
        turn[0] += 1
        return turn[0]

    def material():
        n = fresh()
        structure = {f"素材{n}/部件{i}": [layer] for i in range(ROWS)}
        panel.image_handler = SimpleNamespace(_load_folder_structure_cache=lambda file_id: structure)
        dialog.hide()
        panel.show()
        panel.load_folder_structure(f"{n}_a", f"素材{n}")

    def categories():
        n = fresh()
        panel.hide()
        dialog.show()
        dialog.set_categories([{"id": n * 100 + i, "name": f"分类{n}-{i}"} for i in range(ROWS)])

    forms = []

    def form():
        for old in forms:
            old.clip.kill()
        forms.clear()
        panel.hide()
        dialog.hide()
        f = mix.游戏面板(screen, 50, 50, 400, 300)
        for i in range(3):
            mix.游戏按钮(screen, print, f"按钮{i}", 父节点=f, 横坐标=10 + 110 * i, 纵坐标=10, 宽度=100, 高度=30)
        mix.游戏标签(screen, "标签", 父节点=f, 横坐标=10, 纵坐标=60, 宽度=200, 高度=30)
        mix.游戏输入框(screen, 提示="输入", 父节点=f, 横坐标=10, 纵坐标=100, 宽度=200, 高度=30)
        forms.append(f)

    return {f"layer manager: {ROWS} new folders": Sides(screen, material, forget=True),
            f"category reply: {ROWS} new categories": Sides(screen, categories, forget=True),
            "a form built again (ids seen before)": Sides(screen, form, forget=False)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=21)
    args = parser.parse_args()

    pygame.init()
    screen = mix.游戏屏幕(1200, 800)
    with tempfile.TemporaryDirectory(prefix="druv-bench-theme-") as folder:
        header("direct ids", "pygame_gui's")
        kept = []
        for label, sides in cases(screen, folder).items():
            compare(label + " + frame", Measured(sides.ours), Measured(sides.stock), samples=args.samples, warmup=3,
                    unit="ms")
            kept.append((label, sorted(sides.kept)[len(sides.kept) // 2]))
    for label, size in kept:
        print(f"pygame_gui's builder keeps per sample: {label}: {size / 2**20:.1f} MB (ours: 0)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
