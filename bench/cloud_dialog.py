"""CloudDialog's refresh of its file columns, the UI thread's work when a
category reply or a download batch's THUMB_LOAD_COMPLETE is drained: ours,
which hands the shown rows' widgets on to the new rows, against the same
dialog whose columns build every row anew with the plain pygame_gui calls
(a Python twin of the list's row building: the row container emptied, then
the thumbnail, text button and state button of each row in view), same
run, alternating. Both sides' widgets get their theme ids from the screen's
UI manager, whose theme makes them directly for every element.

Rows all in view (two or four columns of ten 60-pixel rows, 380 pixels
wide), each with a thumbnail of its own, plain mode. Before each refresh
the columns run frames (as the UI manager runs them) until no picture is on
its way. Three refreshes:

- THUMB_LOAD_COMPLETE: the list shown again, thumbnails on disk;
- thumbnails arrive: the list shown again after its previews were written
  (the rows had none): the frame decodes what its allowance pays for, the
  columns' workers make the others from the next frame on;
- another category: other ids and names, thumbnails on disk.

    python bench/cloud_dialog.py [--rows 20 40] [--samples 21]

Prints ms per refresh for both and the median paired ratio; the goal is
ours ≤ 16 ms.

Then the columns settled (every row's picture shown, frames run as the UI
manager runs them) and another category shown, whose previews were cached
before: ours when those previews changed on disk meanwhile (each is made
again) against ours when they did not, two dialogs alternating. Printed: the
refresh's frame, and the worst frame from the refresh until the rows show
their pictures again. The goal is the refresh of 40 rows within 16.7 ms with
previews changed.

Last, where that refresh's time goes (previews changed or not, the columns
settled): the median ms per refresh spent inside the pygame_gui calls it
makes on the rows' elements (relabelling a text or state button, moving,
resizing, giving an image another picture, killing) and on their drawable
shapes (laying a text out, drawing a state, putting a laid-out text on a
surface), each call's own time without the listed calls it makes, and the
rest (the list's own bookkeeping: rows, handing elements on, picture
look-ups, the surfaces a relabel makes).
"""
import collections
import statistics
import argparse
import os
import shutil
import sys
import tempfile
import time
import types

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402
from pygame_gui.core import ObjectID, UIElement  # noqa: E402
from pygame_gui.core.drawable_shapes import RectDrawableShape  # noqa: E402
from pygame_gui.core.drawable_shapes.drawable_shape import DrawableShape  # noqa: E402
from pygame_gui.core.text import TextBoxLayout  # noqa: E402
from pygame_gui.elements import UIButton, UIImage  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header, report  # noqa: E402

ROWS_PER_COLUMN = 10


def records(first, count):
    return [{"id": first + i, "name": f"素材 {first + i}", "file": f"http://cloud/{first + i}.zip"}
            for i in range(count)]


def rebuild_rows(column, items, state_list=None, button_name="打开"):
    """The rows given to a column, every widget made anew (the rows fit the
    column: no scroll bar to fit)."""
    h = column.list_item_height
    column._raw_item_list = items
    column.item_list[:] = [
        {"text": text, "button_element": None, "selected": False, "object_id": str(id),
         "button_state": state_list[i] if state_list else button_name, "height": i * h}
        for i, (text, id) in enumerate(items)]
    column.total_height_of_list = h * len(items)
    container = column.item_list_container
    container.clear()
    width = container.relative_rect.width
    hs = h // 1.5
    d = (h - hs) // 1.5
    ws = int(130 * column.scale)
    for row in column.item_list:
        top = row["height"]
        if top > container.relative_rect.height:
            break
        thumb, tw, th = column.get_item_thumb(row)
        x = tw + 20 if thumb else 10
        row["button_element"] = UIButton(
            pygame.Rect(x, top, width, h), row["text"], column.ui_manager, parent_element=column,
            container=container, object_id=ObjectID(object_id=row["object_id"], class_id="@selection_list_item"),
            allow_double_clicks=column.allow_double_clicks,
            anchors={"left": "left", "right": "right", "top": "top", "bottom": "top"})
        row["image_element"] = UIImage(pygame.Rect(10, top, tw, th), thumb, column.ui_manager, container=container,
                                       parent_element=column) if thumb else None
        row["action_button"] = UIButton(pygame.Rect(width - ws - 10, top + d, ws, hs), row["button_state"],
                                        column.ui_manager, container=container, starting_height=5,
                                        object_id="#toggle_" + row["object_id"])
        row["button_x"], row["action_button_x"] = x, width - ws - 10
        column.join_focus_sets(row["button_element"])


def frame(dialog):
    """One frame of the dialog as the UI manager runs it: the columns'
    update, then the dialog's (which drains its queue); its seconds."""
    start = time.perf_counter()
    for column in dialog.file_selection_lists:
        column.update(0.016)
    dialog.update(0.016)
    return time.perf_counter() - start


def pictures_pending(dialog):
    """Whether a column still waits for a picture (made on its worker, or
    made and not shown yet)."""
    for column in dialog.file_selection_lists:
        work = getattr(column, "_thumb_work", None)
        if work is not None and (work["waiting"] or work["running"] or work["done"] or work["todo"]):
            return True
    return False


class Side:
    """One dialog with its download folder; with `rebuild` its columns build
    every row anew."""

    def __init__(self, manager, rows, folder, x, rebuild):
        self.rows, self.folder, self.rebuild = rows, folder, rebuild
        columns = rows // ROWS_PER_COLUMN
        self.dialog = mix.CloudDialog(pygame.Rect(x, 0, 400 * columns, ROWS_PER_COLUMN * 60 + 60), manager, category=False,
                                      column_num=columns, current_directory=folder)
        self.dialog.action_button_text = "查看"
        self.category = 0
        if rebuild:
            for column in self.dialog.file_selection_lists:
                column.set_state_item_list = types.MethodType(rebuild_rows, column)

    def show(self, first, with_thumbs):
        """Untimed: the columns show `rows` records from id `first`, settled
        (and the last refresh's pictures made before its files go)."""
        self.settle()
        self.folder_has(first, with_thumbs)
        self.dialog.file_list = records(first, self.rows)
        self.dialog.set_file_list()
        self.settle()

    def settle(self):
        """Frames until no column waits for a picture, then two frames
        start; the worst. The lists of one UI manager share a frame's
        allowance for decoding pictures, renewed when a list starts a frame
        again: the two frames give this dialog's refresh a whole one, as a
        frame of the UI manager gives it after the other dialog's frame."""
        worst, deadline = 0.0, time.monotonic() + 60
        while pictures_pending(self.dialog):
            worst = max(worst, frame(self.dialog))
            if time.monotonic() > deadline:
                sys.exit("the columns did not settle")
            time.sleep(0.002)
        return max(worst, frame(self.dialog), frame(self.dialog))

    def folder_has(self, first, with_thumbs, written_again=False):
        """The previews of `rows` records from id `first` on disk (written
        again, a change on disk, with `written_again`), or none."""
        for i in range(first, first + self.rows):
            path = os.path.join(self.folder, f"{i}.png")
            if with_thumbs:
                if written_again or not os.path.exists(path):
                    shutil.copyfile(os.path.join(self.folder, "_", f"{i % 200}.png"), path)
            elif os.path.exists(path):
                os.remove(path)

    def refresh(self):
        start = time.perf_counter()
        self.dialog.set_file_list()
        return time.perf_counter() - start

    def thumb_load_complete(self):
        self.show(1000, True)
        return self.refresh()

    def thumbs_arrive(self):
        self.show(1000, False)
        self.folder_has(1000, True)
        mix.clear_thumbnail_cache()
        return self.refresh()

    def other_category(self):
        self.category += 1
        first = 2000 + (self.category % 2) * self.rows
        self.show(first, True)
        other = 2000 + ((self.category + 1) % 2) * self.rows
        self.folder_has(other, True)
        self.dialog.file_list = records(other, self.rows)
        return self.refresh()


class Settled(Side):
    """Two categories' rows in turn, the columns settled before each
    refresh; with `changed` the previews of the category to be shown are
    written again just before it is."""

    def __init__(self, manager, rows, folder, changed):
        super().__init__(manager, rows, folder, 0, rebuild=False)
        self.changed = changed
        self.refresh_took = 0.0

    def other_category(self):
        self.before_other_category()
        return self.refresh_to_other()

    def before_other_category(self):
        """Untimed: the columns settled on one category, the other's records
        in file_list (show settles the last refresh's pictures first)."""
        self.category += 1
        first = 3000 + (self.category % 2) * self.rows
        other = 3000 + ((self.category + 1) % 2) * self.rows
        self.show(first, True)
        if self.changed:
            self.folder_has(other, True, written_again=True)
        self.dialog.file_list = records(other, self.rows)

    def refresh_to_other(self):
        start = time.perf_counter()
        self.dialog.set_file_list()
        self.refresh_took = time.perf_counter() - start
        return self.refresh_took

    def worst_frame(self):
        """The worst frame of the last refresh, up to its pictures shown."""
        return max(self.refresh_took, self.settle())


def settled(manager, rows, ours_folder, theirs_folder, samples):
    changed = Settled(manager, rows, ours_folder, changed=True)
    unchanged = Settled(manager, rows, theirs_folder, changed=False)
    for side in (changed, unchanged):  # both categories' previews in the cache once
        side.folder_has(3000, True)
        side.folder_has(3000 + rows, True)
    worst = []

    def with_worst(side):
        def run():
            took = side.other_category()
            worst.append((side.changed, side.worst_frame()))
            return took
        return Measured(run)

    # the refresh's frame, then its worst frame from the same samples
    compare(f"{rows} rows settled: another category, previews changed (unchanged)", with_worst(changed),
            with_worst(unchanged), samples=samples, unit="ms")
    pairs = list(zip([w for c, w in worst if c], [w for c, w in worst if not c]))[4:]
    report(f"{rows} rows settled: worst frame until pictures show", pairs)
    changed.dialog.kill()
    unchanged.dialog.kill()


# The pygame_gui calls a refresh makes on the row elements it hands on, and
# on their drawable shapes.
ELEMENT_CALLS = [(UIButton, "set_text"), (UIElement, "set_relative_position"), (UIElement, "set_dimensions"),
                 (UIImage, "set_image"), (UIElement, "kill"), (DrawableShape, "set_text"),
                 (DrawableShape, "build_text_layout"), (RectDrawableShape, "redraw_state"),
                 (TextBoxLayout, "finalise_to_surf")]


def breakdown(manager, rows, folder, samples, changed):
    """Median ms per refresh in each of ELEMENT_CALLS, and in the rest."""
    side = Settled(manager, rows, folder, changed=changed)
    side.folder_has(3000, True)
    side.folder_has(3000 + rows, True)
    spent, calls = collections.Counter(), collections.Counter()
    originals = [(cls, name, cls.__dict__[name]) for cls, name in ELEMENT_CALLS]
    inner = [0.0]  # the time of the listed calls inside the one running

    def timed(cls, name, fn):
        def call(*args, **kwargs):
            outer, inner[0] = inner[0], 0.0
            start = time.perf_counter()
            try:
                return fn(*args, **kwargs)
            finally:
                took = time.perf_counter() - start
                spent[f"{cls.__name__}.{name}"] += took - inner[0]
                calls[f"{cls.__name__}.{name}"] += 1
                inner[0] = outer + took
        return call

    per_refresh = collections.defaultdict(list)
    try:
        for cls, name, fn in originals:
            setattr(cls, name, timed(cls, name, fn))
        for i in range(4 + samples):
            side.before_other_category()
            spent.clear()
            calls.clear()
            took = side.refresh_to_other()
            if i < 4:
                continue
            per_refresh["refresh"].append((took, 1))
            for key in set(spent) | {f"{c.__name__}.{n}" for c, n in ELEMENT_CALLS}:
                per_refresh[key].append((spent[key], calls[key]))
            per_refresh["the rest"].append((took - sum(spent.values()), 1))
    finally:
        for cls, name, fn in originals:
            setattr(cls, name, fn)
        side.dialog.kill()
    print(f"{rows} rows settled, previews {'changed' if changed else 'unchanged'}: where a refresh goes "
          "(median ms, calls)")
    for key, values in sorted(per_refresh.items(), key=lambda kv: -statistics.median(v for v, _ in kv[1])):
        print(f"  {key:40} {statistics.median(v for v, _ in values) * 1000:8.2f} "
              f"{statistics.median(n for _, n in values):6.0f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, nargs="+", default=[20, 40])
    parser.add_argument("--samples", type=int, default=21)
    args = parser.parse_args()

    pygame.init()
    screen = mix.游戏屏幕(1700, 800)
    manager = screen.ui_manager
    with tempfile.TemporaryDirectory(prefix="druv-bench-cloud-") as ours_folder, \
            tempfile.TemporaryDirectory(prefix="druv-bench-cloud-") as theirs_folder:
        for folder in (ours_folder, theirs_folder):
            os.makedirs(os.path.join(folder, "_"))
            for i in range(200):  # pictures of a few shapes, as previews are
                picture = pygame.Surface((120 + (i % 3) * 40, 90))
                picture.fill((i % 251, 90, 160))
                pygame.image.save(picture, os.path.join(folder, "_", f"{i}.png"))
        header("reusing rows", "rebuilding")
        for rows in args.rows:
            ours = Side(manager, rows, ours_folder, 0, rebuild=False)
            theirs = Side(manager, rows, theirs_folder, 0, rebuild=True)
            for name in ("thumb_load_complete", "thumbs_arrive", "other_category"):
                compare(f"{rows} rows: {name.replace('_', ' ')}", Measured(getattr(ours, name)),
                        Measured(getattr(theirs, name)), samples=args.samples, unit="ms")
            ours.dialog.kill()
            theirs.dialog.kill()
        # The settled refreshes show a category whose previews are in the
        # cache. Two dialogs of two categories each need room for 4 x rows
        # cards, which the module's default bound (100) does not give at 40
        # rows: each dialog's lookups would push the other's out, and half
        # the refreshes would decode every picture as new.
        bound = mix.MAX_CACHE_SIZE
        mix.MAX_CACHE_SIZE = max(bound, 4 * max(args.rows) + 20)
        try:
            header("changed", "unchanged")
            for rows in args.rows:
                settled(manager, rows, ours_folder, theirs_folder, args.samples)
            for rows in args.rows:
                for changed in (True, False):
                    breakdown(manager, rows, ours_folder, args.samples, changed)
        finally:
            mix.MAX_CACHE_SIZE = bound
    return 0


if __name__ == "__main__":
    sys.exit(main())
