"""StateButtonList against the same pygame_gui calls written in Python.

Operations on a list of 1000 rows in a 480-pixel area:
- giving the rows to an empty list (set_state_item_list, which builds only
  the first screen);
- giving them again, the rows in view unchanged (a cloud column refreshed
  when a download batch ends);
- giving other rows (other ids, texts and labels: another category);
- one scroll step of 7 pixels (update after the scroll bar moved: rows
  moved, built and killed at the edges).
The baseline is a Python subclass of UISelectionList with the same rows and
widgets (a text button and a state button per row in view, rows built and
killed as they scroll in and out), but a refresh that empties the row
container and builds every row in view anew; on the same UI manager, in the
same run, interleaved with ours.

    python bench/state_list.py

Prints µs per operation for both and the median paired ratio (goal: ≤ 1.0;
a refresh that keeps the rows in view ≤ 16 ms).
"""
import sys

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402
from pygame_gui.core import ObjectID  # noqa: E402
from pygame_gui.elements import UIButton, UISelectionList  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import compare, header  # noqa: E402

ROWS = 1000
STEP = 7


class PyStateList(UISelectionList):
    """The rows, their widgets and the scroll step, in Python."""

    def __init__(self, rect, manager):
        # the same theming identity as ours (its default object id)
        super().__init__(relative_rect=rect, item_list=[], manager=manager, allow_multi_select=False,
                         object_id=ObjectID("#layer_list_panel", None))
        self.scale = 1
        self.list_item_height = 60

    def set_rows(self, items, label):
        rows = [{"text": t, "button_element": None, "selected": False, "object_id": i, "button_state": label,
                 "height": n * self.list_item_height} for n, (t, i) in enumerate(items)]
        self._raw_item_list = items
        self.item_list[:] = rows
        self.total_height_of_list = self.list_item_height * len(rows)
        visible = int(self.list_and_scroll_bar_container.relative_rect.height)
        self.lowest_list_pos = self.total_height_of_list - visible
        self.current_scroll_bar_width = self.scroll_bar_width
        if self.scroll_bar is not None:
            self.scroll_bar.reset_scroll_position()
            self.scroll_bar.set_visible_percentage(visible / self.total_height_of_list)
            self.scroll_bar.start_percentage = 0
        else:
            super().set_item_list([])  # let the base make its scroll bar and row container once
            self.item_list[:] = rows
            self.total_height_of_list = self.list_item_height * len(rows)
            self.lowest_list_pos = self.total_height_of_list - visible
            from pygame_gui.elements import UIVerticalScrollBar
            self.scroll_bar = UIVerticalScrollBar(pygame.Rect(-20, 0, 20, visible), visible / self.total_height_of_list,
                                                  self.ui_manager, container=self.list_and_scroll_bar_container,
                                                  parent_element=self,
                                                  anchors={"left": "right", "right": "right", "top": "top",
                                                           "bottom": "bottom"})
        self.item_list_container.clear()
        y = 0
        for row in rows:
            if y > self.item_list_container.relative_rect.height:
                break
            self.build(row, y)
            y += self.list_item_height

    def build(self, row, top):
        h = self.list_item_height
        width = self.item_list_container.relative_rect.width
        button = UIButton(pygame.Rect(10, top, width, h), row["text"], self.ui_manager, parent_element=self,
                          container=self.item_list_container,
                          object_id=ObjectID(object_id=str(row["object_id"]), class_id="@selection_list_item"),
                          allow_double_clicks=self.allow_double_clicks,
                          anchors={"left": "left", "right": "right", "top": "top", "bottom": "top"})
        row["button_element"] = button
        row["image_element"] = None
        hs = h // 1.5
        d = (h - hs) // 1.5
        ws = int(130 * self.scale)
        row["action_button"] = UIButton(pygame.Rect(width - ws - 10, top + d, ws, hs), row["button_state"],
                                        self.ui_manager, container=self.item_list_container, starting_height=5,
                                        object_id="#toggle_" + str(row["object_id"]))
        row["button_x"] = 10
        row["action_button_x"] = width - ws - 10
        self.join_focus_sets(button)

    def update(self, time_delta):
        bar = self.scroll_bar
        if self.item_list_container is None or bar is None or not bar.check_has_moved_recently():
            return
        offset = min(bar.start_percentage * self.total_height_of_list, self.lowest_list_pos)
        h = self.list_item_height
        bottom = self.item_list_container.relative_rect.height
        d = (h - h // 1.5) // 1.5
        for i, row in enumerate(self.item_list):
            top = int(i * h - offset)
            if -h <= top <= bottom:
                if row["button_element"] is None:
                    self.build(row, top)
                else:
                    row["button_element"].set_relative_position((row["button_x"], top))
                    row["action_button"].set_relative_position((row["action_button_x"], top + d))
            elif row["button_element"] is not None:
                row["button_element"].kill()
                row["button_element"] = None
                row["action_button"].kill()
                row["action_button"] = None


def scroller(lst):
    position = [0]

    def step():
        position[0] = (position[0] + STEP) % (lst.total_height_of_list - 480)
        lst.scroll_bar.start_percentage = position[0] / lst.total_height_of_list
        lst.scroll_bar.has_moved_recently = True
        lst.update(0.0)

    return step


def main():
    pygame.init()
    screen = mix.游戏屏幕(800, 600)
    manager = screen.ui_manager
    items = [(f"素材 {i}", i) for i in range(ROWS)]
    ours = mix.StateButtonList(pygame.Rect(0, 0, 400, 482), manager)
    theirs = PyStateList(pygame.Rect(400, 0, 400, 482), manager)
    others = [(f"另一个素材 {i}", 5000 + i) for i in range(ROWS)]
    header("StateButtonList", "Python")

    def emptied(lst, give):
        def run():
            lst.item_list_container.clear()  # nothing shown yet
            give()
        return run

    compare(f"set_state_item_list, {ROWS} rows, list empty", emptied(ours, lambda: ours.set_state_item_list(items)),
            emptied(theirs, lambda: theirs.set_rows(items, "打开")), number=5, unit="ms")
    compare(f"set_state_item_list, {ROWS} rows, the same again", lambda: ours.set_state_item_list(items),
            lambda: theirs.set_rows(items, "打开"), number=5, unit="ms")
    flip = [0]

    def alternate(give):
        def run():
            flip[0] ^= 1
            give(others if flip[0] else items, "下载中.." if flip[0] else "打开")
        return run

    compare(f"set_state_item_list, {ROWS} other rows", alternate(lambda rows, label: ours.set_state_item_list(
        rows, None, label)), alternate(theirs.set_rows), number=4, unit="ms")
    ours.set_state_item_list(items)
    theirs.set_rows(items, "打开")
    compare(f"scroll step of {STEP} px, {ROWS} rows", scroller(ours), scroller(theirs), number=20)
    return 0


if __name__ == "__main__":
    sys.exit(main())
