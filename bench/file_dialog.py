"""The file dialog's thumbnail list against pygame_gui's stock UISelectionList
on the same rows, same run: a folder of 10,000 entries, 1,000 of them
pictures, as the open dialog lists it.

- opening: set_item_list with every row, with the thumbnail cache warm
  (the folder shown again) and cold (emptied before each opening);
- scrolling: one frame's update after the scroll bar moved by a row.

    python bench/file_dialog.py [--entries 10000] [--pictures 1000]
"""
import argparse
import os
import sys
import tempfile
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402
import pygame_gui  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402

LIST_RECT = pygame.Rect(10, 120, 600, 450)  # the open dialog's list at its minimum size


def make_folder(folder, entries, pictures):
    """`entries` files, every (entries // pictures)-th a small PNG; the rows in
    the order the dialog lists them."""
    step = max(entries // max(pictures, 1), 1)
    picture = pygame.Surface((64, 48))
    names = []
    for i in range(entries):
        if i % step == 0 and i // step < pictures:
            name = f"f{i:05}.png"
            picture.fill((i % 251, 90, 160))
            pygame.image.save(picture, os.path.join(folder, name))
        else:
            name = f"f{i:05}.txt"
            open(os.path.join(folder, name), "wb").close()
        names.append(name)
    return [(name, "#file_list_item") for name in sorted(names)]


def cold(open_list):
    """An opening with the thumbnail cache emptied first (untimed)."""

    def run():
        mix.clear_thumbnail_cache()
        start = time.perf_counter()
        open_list()
        return time.perf_counter() - start

    return Measured(run)


def scrolling(lst, rows):
    """One frame's update after the scroll bar moved a row further (the move
    itself untimed); back to the top after the end."""
    bar = lst.scroll_bar
    step = 1 / rows

    def run():
        position = bar.start_percentage + step
        bar.set_scroll_from_start_percentage(0.0 if position >= 1 else position)
        start = time.perf_counter()
        lst.update(0.016)
        return time.perf_counter() - start

    return Measured(run)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=10_000)
    parser.add_argument("--pictures", type=int, default=1_000)
    args = parser.parse_args()

    pygame.init()
    screen = mix.游戏屏幕(800, 600)
    manager = screen.ui_manager
    with tempfile.TemporaryDirectory(prefix="druv-bench-files-") as folder:
        rows = make_folder(folder, args.entries, args.pictures)
        ours = mix.IconSelectionList(LIST_RECT, [], manager, current_directory=folder)
        stock = pygame_gui.elements.UISelectionList(LIST_RECT, [], manager)

        def open_ours():
            ours.set_item_list(rows)

        def open_stock():
            stock.set_item_list(rows)

        print(f"{args.entries} entries, {args.pictures} pictures; rows built: "
              f"{sum(r['button_element'] is not None for r in (open_ours() or ours.item_list))} of ours "
              f"({ours.list_item_height} px), "
              f"{sum(r['button_element'] is not None for r in (open_stock() or stock.item_list))} stock "
              f"({stock.list_item_height} px)")
        header("IconSelectionList", "stock")
        compare("set_item_list, thumbnails cached", open_ours, open_stock, number=1, samples=21, unit="ms")
        compare("set_item_list, thumbnail cache empty", cold(open_ours), Measured(
            lambda: (lambda t: (open_stock(), time.perf_counter() - t)[1])(time.perf_counter())),
            samples=21, unit="ms")
        open_ours()
        open_stock()
        compare("scrolling frame (update after a row's move)", scrolling(ours, len(rows)),
                scrolling(stock, len(rows)), samples=61, unit="µs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
