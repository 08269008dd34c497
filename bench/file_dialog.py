"""The file dialog's thumbnail list against pygame_gui's stock UISelectionList
on the same rows, same run: a folder of 10,000 entries, 1,000 of them
pictures, as the open dialog lists it.

- opening: set_item_list with every row, with the thumbnail cache warm
  (the folder shown again) and cold (emptied before each opening);
- scrolling: one frame's update after the scroll bar moved by a row.

Then refreshes that keep the rows in view (the folder listed again: the
refresh button, a deletion; a search that leaves other names of the same
kinds in view), against a Python twin of the list's layout that builds
every row in view anew with the plain pygame_gui calls (goal: ours ≤ 16 ms).

With --large N (8 when given bare), a folder of N grayscale PNGs of
--side pixels a side (9400: 83 KB each, 98 % of Pillow's pixel limit)
instead: the worst frame from the list's creation until every picture row
shows its thumbnail (made off the frame), against the first frame as it was
when the list decoded them itself (pygame's load, convert_alpha and
smoothscale of each), paired samples; and the time until the last arrives.

    python bench/file_dialog.py [--entries 10000] [--pictures 1000]
    python bench/file_dialog.py --large [8] [--side 9400] [--samples 3]
"""
import argparse
import os
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402
import pygame_gui  # noqa: E402
from pygame_gui.core import ObjectID  # noqa: E402
from pygame_gui.elements import UIButton, UIImage, UISelectionList  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header, report  # noqa: E402
from thumbnails import bare_thumbnail, cold, huge_png  # noqa: E402

LIST_RECT = pygame.Rect(10, 120, 600, 450)  # the open dialog's list at its minimum size


class PyIconList(UISelectionList):
    """The thumbnail list's layout in Python: 60-pixel rows, a thumbnail left
    of each picture row, the rows in view built anew at every listing (the
    rows fit or the scroll bar is kept as the base list makes it)."""

    def __init__(self, rect, manager, folder, container):
        self.current_directory = folder
        super().__init__(rect, [], manager, container=container, object_id=ObjectID(class_id="@icon_selection_list"))
        self.list_item_height = 60

    def set_item_list(self, new_item_list):
        if getattr(self, "list_item_height", None) != 60:
            return super().set_item_list(new_item_list)
        super().set_item_list([])  # the scroll bar and the row container, emptied
        h = self.list_item_height
        self._raw_item_list = new_item_list
        self.item_list[:] = [{"text": text, "button_element": None, "selected": False, "object_id": id,
                              "height": i * h} for i, (text, id) in enumerate(new_item_list)]
        self.total_height_of_list = h * len(new_item_list)
        container = self.item_list_container
        width = container.relative_rect.width
        for record in self.item_list:
            top = record["height"]
            if top > container.relative_rect.height:
                break
            path = os.path.join(self.current_directory, record["text"])
            thumb = tw = th = None
            if os.path.isfile(path) and os.path.splitext(path)[1].lower() in mix.SUPPORTED_IMAGE_EXTS:
                thumb, tw, th = mix.get_thumbnail(path, h)
            x = tw + 20 if thumb else 0
            record["button_element"] = UIButton(
                pygame.Rect(x, top, width, h), record["text"], self.ui_manager, parent_element=self,
                container=container, object_id=ObjectID(object_id=record["object_id"], class_id="@selection_list_item"),
                allow_double_clicks=self.allow_double_clicks,
                anchors={"left": "left", "right": "right", "top": "top", "bottom": "top"})
            record["image_element"] = UIImage(pygame.Rect(10, top, tw, th), thumb, self.ui_manager,
                                              container=container, parent_element=self) if thumb else None
            record["button_x"] = x
            self.join_focus_sets(record["button_element"])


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


def large_pictures(manager, count, side, samples):
    """See the module's doc: --large."""
    with tempfile.TemporaryDirectory(prefix="druv-bench-large-") as folder:
        for i in range(count):
            huge_png(os.path.join(folder, f"p{i}.png"), side)
        rows = [(f"p{i}.png", "#file_list_item") for i in range(count)]
        print(f"{count} PNGs of {side} x {side}, {os.path.getsize(os.path.join(folder, 'p0.png')) / 1e3:.0f} KB each")
        window = pygame_gui.elements.UIWindow(pygame.Rect(0, 0, 640, 600), manager, object_id="#file_dialog")

        def ours():
            mix.clear_thumbnail_cache()
            frames, begun = [], time.perf_counter()
            start = time.perf_counter()
            lst = mix.IconSelectionList(LIST_RECT, rows, manager, container=window, current_directory=folder)
            frames.append(time.perf_counter() - start)
            shown = [r for r in lst.item_list if r["button_element"] is not None]
            while any(r["image_element"] is None for r in shown):
                time.sleep(0.016)  # the rest of a 60 Hz frame
                start = time.perf_counter()
                lst.update(0.016)
                frames.append(time.perf_counter() - start)
            lst.kill()
            return max(frames), time.perf_counter() - begun, (len(frames), frames[0])

        def synchronous():
            start = time.perf_counter()
            for name, _ in rows[:8]:  # the rows in view
                bare_thumbnail(os.path.join(folder, name), 60)
            return time.perf_counter() - start

        worst, arrivals = [], []
        for i in range(samples):
            if i % 2:
                theirs = synchronous()
                frame, whole, count_frames = ours()
            else:
                frame, whole, count_frames = ours()
                theirs = synchronous()
            worst.append((frame, theirs))
            arrivals.append(whole)
            print(f"  sample {i + 1}: worst frame {frame * 1e3:.1f} ms of {count_frames[0]} (the first "
                  f"{count_frames[1] * 1e3:.1f} ms), all shown after "
                  f"{whole:.2f} s; decoding on the frame {theirs:.2f} s", flush=True)
        header("worst frame", "decoding on it")
        report("first frames, until every thumbnail shows", worst, unit="ms")
        print(f"every thumbnail shown after {sorted(arrivals)[len(arrivals) // 2]:.2f} s (median)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=10_000)
    parser.add_argument("--pictures", type=int, default=1_000)
    parser.add_argument("--large", type=int, nargs="?", const=8, default=None, metavar="N")
    parser.add_argument("--side", type=int, default=9400)
    parser.add_argument("--samples", type=int, default=3)
    args = parser.parse_args()

    pygame.init()
    screen = mix.游戏屏幕(800, 600)
    manager = screen.ui_manager
    if args.large:
        large_pictures(manager, args.large, args.side, args.samples)
        return 0
    with tempfile.TemporaryDirectory(prefix="druv-bench-files-") as folder:
        rows = make_folder(folder, args.entries, args.pictures)
        # in a window, as the dialog holds it (its widgets' theme ids are
        # longer than at the top level)
        window = pygame_gui.elements.UIWindow(pygame.Rect(0, 0, 640, 600), manager, object_id="#file_dialog")
        ours = mix.IconSelectionList(LIST_RECT, [], manager, container=window, current_directory=folder)
        stock = pygame_gui.elements.UISelectionList(LIST_RECT, [], manager, container=window)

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

        stock.kill()
        twin = PyIconList(LIST_RECT, manager, folder, window)
        # the search "1": names of the same kinds, other ones in view
        searched = [row for row in rows if "1" in row[0]]
        header("IconSelectionList", "rebuilding")
        compare("refresh: the folder listed again", open_ours, lambda: twin.set_item_list(rows), number=4,
                samples=21, unit="ms")
        flip = [0]

        def searching(lst):
            def run():
                flip[0] ^= 1
                lst.set_item_list(searched if flip[0] else rows)
            return run

        compare("refresh: a search, other names in view", searching(ours), searching(twin), number=4, samples=21,
                unit="ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
