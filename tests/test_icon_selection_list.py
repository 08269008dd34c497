"""IconSelectionList: 60-pixel rows, thumbnails beside picture rows, and UI
elements only for the rows in view while the list scrolls."""
import pygame
import pygame_gui
import pytest
from helpers.row_buttons import drawn, draws_as_pygame_guis_own
from PIL import Image

ROW = 60


def picture(path, size=(120, 60), colour=(200, 40, 40)):
    Image.new("RGB", size, colour).save(path)
    return path.name


def make_list(mix, screen, items, folder, height=302, **kwargs):
    """A list whose row container is `height` - 2 pixels high (the theme's
    border is 1 pixel, its shadow 0)."""
    return mix.IconSelectionList(pygame.Rect(10, 10, 400, height), items, screen.ui_manager,
                                 current_directory=str(folder), **kwargs)


def built(lst):
    return [i for i, r in enumerate(lst.item_list) if r["button_element"] is not None]


def row_elements(lst):
    elements = lst.item_list_container.elements
    return ([e for e in elements if isinstance(e, pygame_gui.elements.UIButton)],
            [e for e in elements if isinstance(e, pygame_gui.elements.UIImage)])


def scroll(lst, fraction):
    lst.scroll_bar.set_scroll_from_start_percentage(fraction)
    lst.update(0.016)


def test_class_shape_and_shared_default_id(mix, screen, tmp_path):
    cls = mix.IconSelectionList
    assert cls.__bases__ == (pygame_gui.elements.UISelectionList,)
    assert [k for k in vars(cls) if not k.startswith("_") or k == "__init__"] == [
        "__init__", "set_item_list", "get_item_thumb", "update"]
    default_id = cls.__init__.__defaults__[1]
    assert cls.__init__.__defaults__ == (None, default_id, None, None, False)
    assert (default_id.object_id, default_id.class_id) == (None, "@icon_selection_list")
    a, b = make_list(mix, screen, [], tmp_path), make_list(mix, screen, [], tmp_path)
    assert a.object_ids[-1] is None and a.class_ids[-1] == b.class_ids[-1] == "@icon_selection_list"
    assert cls.set_item_list.__annotations__ == {"new_item_list": "List[str | Tuple[str, str]]"}


def test_layout_rows_thumbnails_and_object_ids(mix, screen, tmp_path):
    (tmp_path / "folder").mkdir()
    (tmp_path / "notes.txt").write_text("x")
    shot = picture(tmp_path / "shot.PNG", (90, 30))  # an upper-case suffix still gets a thumbnail
    lst = make_list(mix, screen, [shot, ("folder", "#file_list_item"), "notes.txt"], tmp_path)
    assert lst.list_item_height == ROW
    assert lst.item_list_container.relative_rect.height == 300
    pic, folder, notes = lst.item_list
    assert [r["object_id"] for r in lst.item_list] == ["#item_list_item", "#file_list_item", "#item_list_item"]
    assert [r["height"] for r in lst.item_list] == [0, 60, 120]
    # the picture: 180 x 60 thumbnail at x 10, the button right of it
    assert pic["image_element"].relative_rect == pygame.Rect(10, 0, 180, 60)
    assert pic["button_x"] == 200 and pic["button_element"].relative_rect.topleft == (200, 0)
    assert pic["button_element"].relative_rect.width == lst.item_list_container.relative_rect.width
    for record, top in ((folder, 60), (notes, 120)):
        assert record["image_element"] is None and record["button_x"] == 0
        assert record["button_element"].relative_rect.topleft == (0, top)
    assert pic["button_element"].object_ids[-1] == "#item_list_item"
    assert pic["button_element"].class_ids[-1] == "@selection_list_item"


def test_rows_down_to_the_bottom_edge_and_the_scroll_bar_threshold(mix, screen, tmp_path):
    lst = make_list(mix, screen, [f"r{i}" for i in range(10)], tmp_path)
    assert [lst.item_list[i]["button_element"].relative_rect.top for i in built(lst)] == [0, 60, 120, 180, 240, 300]
    assert lst.scroll_bar is not None and lst.current_scroll_bar_width == lst.scroll_bar_width
    lst.set_item_list([f"r{i}" for i in range(5)])  # exactly as tall as the window
    assert lst.scroll_bar is None and lst.current_scroll_bar_width == 0
    assert lst.total_height_of_list == 300 and lst.lowest_list_pos == 0
    lst.set_item_list([f"r{i}" for i in range(6)])
    assert lst.scroll_bar is not None and lst.scroll_bar.start_percentage == 0
    lst.set_item_list([])
    assert (lst.item_list, lst.scroll_bar, lst.current_scroll_bar_width, lst.total_height_of_list) == ([], None, 0, 0)
    assert lst.item_list_container.elements == []


def test_thumbnail_by_object_id(mix, screen, tmp_path):
    picture(tmp_path / "42.png")
    picture(tmp_path / "shown.png")
    lst = make_list(mix, screen, [("shown.png", "42")], tmp_path, thumb_by_id=True)
    surface, width, height = lst.get_item_thumb(lst.item_list[0])
    assert (width, height) == (120, 60)
    assert mix.thumbnail_cache[(str(tmp_path / "42.png"), 60)][0] is surface
    assert (str(tmp_path / "shown.png"), 60) not in mix.thumbnail_cache


def test_unreadable_picture_gives_a_plain_row(mix, screen, tmp_path, capsys):
    (tmp_path / "broken.png").write_bytes(b"not a picture")
    lst = make_list(mix, screen, ["broken.png"], tmp_path)
    assert lst.item_list[0]["image_element"] is None and lst.item_list[0]["button_x"] == 0
    assert "无法加载图片: " in capsys.readouterr().out


@pytest.mark.parametrize("items, error, message", [
    ([1], ValueError, "Invalid item list"),
    (["a", ("b",)], IndexError, None),
])
def test_bad_items(mix, screen, tmp_path, items, error, message):
    lst = make_list(mix, screen, ["kept"], tmp_path)
    with pytest.raises(error, match=message):
        lst.set_item_list(items)
    assert lst._raw_item_list is items
    assert [r["text"] for r in lst.item_list] == items[:len(lst.item_list)]
    with pytest.raises(error):
        make_list(mix, screen, items, tmp_path)


def test_scrolling_ten_thousand_rows_builds_only_what_shows(mix, screen, tmp_path):
    names = [f"row{i:05}.png" for i in range(10_000)]
    pictures = {0, 1, 5000, 5001, 9999}  # a few rows are real pictures
    for i in pictures:
        picture(tmp_path / names[i])
    lst = make_list(mix, screen, names, tmp_path)
    in_view = 300 // ROW + 1
    assert built(lst) == list(range(in_view))

    first = lst.item_list[0]
    lst.item_list[1]["selected"] = True
    scroll(lst, 0.5)
    rows = built(lst)
    assert rows == list(range(rows[0], rows[0] + len(rows))) and len(rows) <= in_view + 1
    assert 4900 <= rows[0] <= 5200
    tops = [lst.item_list[i]["button_element"].relative_rect.top for i in rows]
    # a row apart (truncation toward zero may shift the one crossing the top
    # edge by a pixel), the first at most a row above the window
    assert all(abs(b - a - ROW) <= 1 for a, b in zip(tops, tops[1:])) and -ROW <= tops[0] <= 0 and tops[-1] <= 300
    buttons, images = row_elements(lst)
    assert len(buttons) == len(rows) and len(images) == len(pictures.intersection(rows))
    assert first["button_element"] is None and first["image_element"] is None

    # the slider keeps a minimum size, yet its end still reaches the last
    # row, which ends at the window's bottom edge
    scroll(lst, 1.0)
    last = lst.item_list[-1]
    assert last["button_element"].relative_rect.bottom == 300
    assert last["image_element"].relative_rect.topleft == (10, 240)
    assert len(row_elements(lst)[0]) <= in_view + 1

    scroll(lst, 0.0)  # back at the top: rebuilt, once each, the selection kept
    assert built(lst) == list(range(in_view))
    buttons, images = row_elements(lst)
    assert len(buttons) == in_view and len(images) == 2
    assert first["image_element"].relative_rect == pygame.Rect(10, 0, 120, 60)
    assert lst.item_list[1]["button_element"].is_selected


def test_update_without_a_scroll_bar_changes_nothing(mix, screen, tmp_path):
    lst = make_list(mix, screen, ["a", "b"], tmp_path)
    before = [r["button_element"] for r in lst.item_list]
    lst.update(0.016)
    assert [r["button_element"] for r in lst.item_list] == before
    assert lst.item_list[1]["button_element"].relative_rect.top == 60


@pytest.mark.parametrize("fraction", [0.0, 1.0])
def test_a_list_grown_past_its_scroll_bar_shows_every_row_from_the_top(mix, screen, tmp_path, fraction):
    lst = make_list(mix, screen, [f"r{i}" for i in range(9)], tmp_path)  # 540 px in a 300 px window
    scroll(lst, fraction)
    lst.set_dimensions((400, 602))  # the dialog made taller: the rows fit, the scroll bar goes
    assert lst.scroll_bar is None
    lst.update(0.016)
    assert [lst.item_list[i]["button_element"].relative_rect.top for i in built(lst)] == list(range(0, 540, ROW))
    before = [r["button_element"] for r in lst.item_list]
    lst.update(0.016)  # laid out: the next frames leave the rows alone
    assert [r["button_element"] for r in lst.item_list] == before


def test_offset_is_the_start_fraction_while_the_slider_has_its_true_size(mix, screen, tmp_path):
    lst = make_list(mix, screen, [f"r{i}" for i in range(20)], tmp_path)  # a quarter in view
    scroll(lst, 0.5)
    assert lst.scroll_bar.start_percentage == 0.5
    assert [lst.item_list[i]["button_element"].relative_rect.top for i in built(lst)] == [-60, 0, 60, 120, 180, 240, 300]
    scroll(lst, 1.0)
    assert lst.item_list[-1]["button_element"].relative_rect.bottom == 300


# -- pictures of every shape beside their names ------------------------------------------


SHAPES = {"banner.png": (890, 96), "caption.png": (890, 58), "figure.png": (170, 280), "gem.gif": (120, 120),
          "shot.png": (160, 90)}


def test_a_picture_of_any_shape_fits_its_row_and_leaves_the_name_in_view(mix, screen, tmp_path):
    """A caption strip scaled to the row's height alone would push its name
    out of the list; every picture keeps to the room its row has for it,
    on the first layout and when it scrolls back into view."""
    from ui_driving import frame, hidden_names

    for name, size in SHAPES.items():
        picture(tmp_path / name, size)
    lst = make_list(mix, screen, sorted(SHAPES) + [f"note{i}.txt" for i in range(8)], tmp_path)
    frame(screen)
    assert hidden_names(screen, [lst]) == []
    images = {}
    for record in lst.item_list[:len(SHAPES)]:
        image, top = record["image_element"].relative_rect, record["button_element"].relative_rect.top
        assert top <= image.top and image.bottom <= top + ROW and image.right + 10 <= record["button_x"]
        images[record["text"]] = tuple(image)
    # pictures of common shapes keep the row's height, as wide as their shape
    assert images["shot.png"][2:] == (106, 60) and images["gem.gif"][2:] == (60, 60)
    assert images["figure.png"][2:] == (36, 60)

    scroll(lst, 1.0)
    scroll(lst, 0.0)  # built again while scrolling
    frame(screen)
    assert hidden_names(screen, [lst]) == []
    assert {r["text"]: tuple(r["image_element"].relative_rect) for r in lst.item_list[:len(SHAPES)]} == images


# -- a new listing reuses the rows' elements ----------------------------------------------


def fresh_twin(mix, screen, items, folder):
    """The same rows laid out by a list that never showed anything else."""
    return make_list(mix, screen, items, folder)


def looks(button):
    return (button.text, tuple(button.relative_rect), button.object_ids, button.class_ids, button.combined_element_ids,
            button.most_specific_combined_id, button.is_selected)


def test_a_new_listing_keeps_the_elements_and_shows_what_new_ones_would(mix, screen, tmp_path):
    wide, narrow = picture(tmp_path / "wide.png", (240, 60)), picture(tmp_path / "narrow.png", (60, 60))
    lst = make_list(mix, screen, [("sub", "#directory_list_item"), (wide, "#file_list_item")]
                    + [(f"f{i}", "#file_list_item") for i in range(8)], tmp_path)
    buttons = [r["button_element"] for r in lst.item_list if r["button_element"] is not None]
    image = lst.item_list[1]["image_element"]
    lst.item_list[2]["selected"] = True
    buttons[2].select()

    items = [(narrow, "#file_list_item"), ("sub2", "#directory_list_item"), ("g", "#file_list_item")]
    lst.set_item_list(items)
    twin = fresh_twin(mix, screen, items, tmp_path)
    # the same objects, each to a row of its kind first
    assert [r["button_element"] for r in lst.item_list] == [buttons[1], buttons[0], buttons[2]]
    for ours, theirs in zip(lst.item_list, twin.item_list):
        assert looks(ours["button_element"]) == looks(theirs["button_element"])
        assert ours["button_x"] == theirs["button_x"]
    # the picture went into the old image, resized: the pixels of a new one
    assert lst.item_list[0]["image_element"] is image
    assert tuple(image.relative_rect) == tuple(twin.item_list[0]["image_element"].relative_rect) == (10, 0, 60, 60)
    assert pygame.image.tobytes(image.image, "RGBA") == pygame.image.tobytes(
        twin.item_list[0]["image_element"].image, "RGBA")
    # the rest are gone: the container holds the new rows' elements only
    assert set(lst.item_list_container.elements) == set(buttons[:3]) | {image}
    assert not any(b.alive() for b in buttons[3:])
    assert lst.scroll_bar is None


@pytest.mark.slow
def test_a_drag_through_the_list_hands_the_leaving_rows_elements_to_the_coming_ones(mix, screen, tmp_path,
                                                                                     monkeypatch):
    """A scroll bar dragged through a long folder brings new rows at every
    frame: they take the elements of the rows that left the window, so the
    drag builds (almost) no buttons, and each row still shows what a fresh
    list would (its text, ids, selection, thumbnail)."""
    items = [(f"row{i:04}.png", "#directory_list_item" if i % 7 == 0 else "#file_list_item") for i in range(400)]
    pictures = {3, 150, 151, 399}
    for i in pictures:
        picture(tmp_path / items[i][0], (90 + i % 50, 60))
    lst = make_list(mix, screen, items, tmp_path)
    lst.item_list[150]["selected"] = True
    made, button = [], mix.UIButton
    monkeypatch.setattr(mix, "UIButton",
                        lambda *a, **k: (k["parent_element"] is lst and made.append(k["text"])) or button(*a, **k))
    steps = 40
    for k in [*range(steps + 1), *range(steps, -1, -1)]:
        scroll(lst, k / steps)
        buttons, images = row_elements(lst)
        rows = built(lst)
        assert len(buttons) == len(rows) and len(images) == len(pictures.intersection(rows))
        for i in rows:
            record = lst.item_list[i]
            shown = record["button_element"]
            twin = fresh_twin(mix, screen, [items[i]], tmp_path).item_list[0]["button_element"]
            assert looks(shown)[2:6] == looks(twin)[2:6] and shown.text == items[i][0]
            assert shown.is_selected == record["selected"] == (i == 150)
            assert (record["image_element"] is not None) == (i in pictures)
            twin.parent_element.kill()
    assert len(made) <= 2 * steps  # not the window's rows at every step


def test_a_theme_that_styles_a_row_id_gets_a_new_button(mix, screen, tmp_path):
    theme = screen.ui_manager.get_theme()
    lst = make_list(mix, screen, [("a", "#file_list_item")], tmp_path)
    old = lst.item_list[0]["button_element"]
    theme.ui_element_misc_data["#styled_item"] = {}
    try:
        lst.set_item_list([("a", "#styled_item")])
    finally:
        del theme.ui_element_misc_data["#styled_item"]
    assert lst.item_list[0]["button_element"] is not old and not old.alive()
    assert lst.item_list[0]["button_element"].object_ids[-1] == "#styled_item"


def test_a_click_on_its_way_is_not_handed_to_another_row(mix, screen, tmp_path):
    from ui_driving import click, frames

    lst = make_list(mix, screen, [("a", "#file_list_item"), ("b", "#file_list_item")], tmp_path)
    clicked, other = (r["button_element"] for r in lst.item_list)
    click(screen, clicked)  # the press is posted; the list reads it next frame
    lst.set_item_list([("x", "#file_list_item"), ("y", "#file_list_item")])
    events = frames(screen, 2)
    assert not clicked.alive() and lst.item_list[0]["button_element"] is other
    assert [r["selected"] for r in lst.item_list] == [False, False]
    assert not [e for e in events if getattr(e, "类型", None) == pygame_gui.UI_SELECTION_LIST_NEW_SELECTION]
    # the same rows again keep even the clicked button
    lst.set_item_list([("x", "#file_list_item"), ("y", "#file_list_item")])
    click(screen, lst.item_list[0]["button_element"])
    kept = lst.item_list[0]["button_element"]
    lst.set_item_list([("x", "#file_list_item"), ("y", "#file_list_item")])
    frames(screen, 2)
    assert lst.item_list[0]["button_element"] is kept and lst.item_list[0]["selected"]


def test_a_layout_that_fails_leaves_the_theme_as_it_was(mix, screen, tmp_path):
    theme = screen.ui_manager.get_theme()
    builder = theme.build_all_combined_ids
    lst = make_list(mix, screen, [("a", "#file_list_item")], tmp_path)
    lst.get_item_thumb = lambda record: 1 / 0
    with pytest.raises(ZeroDivisionError):
        lst.set_item_list([("b", "#file_list_item")])
    assert theme.build_all_combined_ids == builder
    del lst.get_item_thumb
    lst.set_item_list([("c", "#file_list_item")])
    assert [r["button_element"].text for r in lst.item_list] == ["c"]


def test_large_pictures_come_after_the_frame_that_lists_them(mix, screen, tmp_path, monkeypatch):
    # Six pictures of 2.2 million pixels each: decoding them is a worker's
    # job, never the UI thread's; each row gets its picture at a later frame.
    import os
    import threading
    import time

    mix.clear_thumbnail_cache()
    names = [picture(tmp_path / f"p{i}.png", (1800, 1200), (200, 40 * i, 40)) for i in range(6)]
    opened, opener = [], os.open

    def counted(path, *args, **kwargs):  # the door opens a picture to size it, and to make its pixels
        if os.path.dirname(os.fsdecode(path)) == str(tmp_path):
            opened.append((os.path.basename(os.fsdecode(path)), threading.current_thread() is threading.main_thread()))
        return opener(path, *args, **kwargs)

    monkeypatch.setattr(os, "open", counted)
    monkeypatch.setattr(pygame.image, "load", lambda *a: pytest.fail("a large picture loaded whole"))
    lst = make_list(mix, screen, [*names, "notes.txt"], tmp_path)
    lst.item_list[1]["button_element"].select()
    lst.item_list[1]["selected"] = True
    assert [r["image_element"] for r in lst.item_list[:6]] == [None] * 6
    assert [r["button_x"] for r in lst.item_list[:6]] == [0] * 6

    deadline = time.monotonic() + 60  # a bound on waiting, not on speed
    while any(r["image_element"] is None for r in lst.item_list[:6]) and time.monotonic() < deadline:
        time.sleep(0.02)
        lst.update(0.02)  # a frame
    # each sized once on the frame, its pixels made on the worker
    assert sorted(name for name, on_frame in opened if on_frame) == sorted(names)
    assert sorted(name for name, on_frame in opened if not on_frame) == sorted(names)
    assert all(r["image_element"] is not None for r in lst.item_list[:6])
    buttons, images = row_elements(lst)
    assert len(images) == 6 and len(buttons) == 6  # the rows built again, not beside their old elements
    for i, record in enumerate(lst.item_list[:6]):
        image, button = record["image_element"], record["button_element"]
        assert (image.relative_rect.x, image.relative_rect.y, image.relative_rect.size) == (10, i * ROW, (90, 60))
        assert record["button_x"] == 110 and button.relative_rect.x == 110
        if i < 5:  # the sixth row starts at the bottom edge: clipped
            assert abs(image.image.get_at((45, 30)).g - 40 * i) <= 2
    assert lst.item_list[1]["button_element"].is_selected
    assert mix.get_cache_size() == 6
    mix.clear_thumbnail_cache()


def test_a_failure_from_the_last_listing_is_not_the_new_one_s(mix, screen, tmp_path, monkeypatch, capsys):
    # The worker is making a picture when the folder is listed again, and that
    # one try fails: the new listing asks again and shows the picture.
    import os
    import threading
    import time

    mix.clear_thumbnail_cache()
    name = picture(tmp_path / "p.png", (1800, 1200), (200, 120, 40))
    opener, entered, release = os.open, threading.Event(), threading.Event()
    tries = []

    def first_fails(path, *args, **kwargs):  # the worker thread's opening of the picture
        if os.fsdecode(path) == str(tmp_path / name) and threading.current_thread() is not threading.main_thread():
            tries.append(path)
            if len(tries) == 1:
                entered.set()
                release.wait(60)
                raise OSError("the disk went away")
        return opener(path, *args, **kwargs)

    monkeypatch.setattr(os, "open", first_fails)
    lst = make_list(mix, screen, [name], tmp_path)
    lst.update(0.02)  # the next frame starts the worker
    assert entered.wait(60)
    lst.set_item_list(list(lst._raw_item_list))
    release.set()
    deadline = time.monotonic() + 60  # a bound on waiting, not on speed
    while lst.item_list[0]["image_element"] is None and time.monotonic() < deadline:
        time.sleep(0.02)
        lst.update(0.02)
    assert lst.item_list[0]["image_element"] is not None
    assert "无法加载图片" not in capsys.readouterr().out
    mix.clear_thumbnail_cache()


def test_a_large_picture_that_fails_is_reported_once(mix, screen, tmp_path, capsys):
    import time

    mix.clear_thumbnail_cache()
    name = picture(tmp_path / "p.png", (1800, 1200))
    data = (tmp_path / name).read_bytes()
    (tmp_path / name).write_bytes(data[:len(data) // 2])  # the header reads, the pixels do not
    lst = make_list(mix, screen, [name], tmp_path)
    deadline = time.monotonic() + 60
    while not lst._thumb_work["failed"] and time.monotonic() < deadline:
        time.sleep(0.02)
        lst.update(0.02)
    for _ in range(3):
        time.sleep(0.02)
        lst.update(0.02)
    [line] = capsys.readouterr().out.splitlines()
    assert line.startswith(f"无法加载图片: {tmp_path / name}, 错误: ")
    assert lst.item_list[0]["image_element"] is None and mix.get_cache_size() == 0


# -- what a row draws ----------------------------------------------------------------------


def test_after_a_drag_every_row_in_view_draws_its_own_name_and_picture(mix, screen, tmp_path):
    """Rows coming into view take over the elements of rows that left it,
    and a picture made off the frame arrives later: each row still draws
    what a fresh list draws for it, its name as it stands on the disk (a
    folder named like one of pygame_gui's translation keys too), its
    thumbnail and its selection."""
    import time

    mix.clear_thumbnail_cache()
    items = [(f"p{i:03}.png", "#file_list_item") for i in range(120)]
    for i in range(0, 120, 3):  # small pictures are made on the frame, larger ones by the worker
        picture(tmp_path / items[i][0], (640, 480) if i % 9 == 0 else (90 + i % 40, 60), (i * 2, 90, 200 - i))
    key_like = "pygame-gui.OK"
    (tmp_path / key_like).mkdir()
    items[1] = items[57] = (key_like, "#directory_list_item")
    lst = make_list(mix, screen, items, tmp_path)
    lst.item_list[58]["selected"] = True

    def in_view():
        return [i for i in built(lst) if 0 <= lst.item_list[i]["button_element"].relative_rect.top <= 300 - ROW]

    steps = 12
    for fraction in [k / steps for k in [*range(steps + 1), *range(steps, -1, -1)]] + [0.47]:
        scroll(lst, fraction)
        assert [drawn(lst.item_list[i]["button_element"])[0] for i in built(lst)] == [items[i][0] for i in built(lst)]
    assert {57, 58} <= set(in_view())
    deadline = time.monotonic() + 60  # a bound on waiting, not on speed
    while lst._thumb_work["waiting"] and time.monotonic() < deadline:
        time.sleep(0.02)
        lst.update(0.02)
    for i in in_view():
        record = lst.item_list[i]
        twin = fresh_twin(mix, screen, [items[i]] + [("filler", "#file_list_item")] * 5, tmp_path)  # a scroll bar too
        theirs = twin.item_list[0]
        if record["selected"]:
            theirs["button_element"].select()
        ours, theirs_button = record["button_element"], theirs["button_element"]
        assert drawn(ours)[0] == items[i][0]
        assert drawn(ours) == drawn(theirs_button), items[i][0]
        for state in ("hovered", "disabled", "selected", "normal"):  # what the pointer or the list turns it to
            ours.drawable_shape.set_active_state(state)
            theirs_button.drawable_shape.set_active_state(state)
            assert drawn(ours) == drawn(theirs_button), (items[i][0], state)
        draws_as_pygame_guis_own(ours, ("hovered", "disabled", "selected", "normal"))
        image = record["image_element"]
        assert (image is None) == (theirs["image_element"] is None) == (i % 3 != 0 or items[i][0] == key_like)
        if image is not None:
            assert image.relative_rect.size == theirs["image_element"].relative_rect.size
            assert pygame.image.tobytes(image.image, "RGBA") == pygame.image.tobytes(
                theirs["image_element"].image, "RGBA")
        twin.kill()
    mix.clear_thumbnail_cache()


def test_the_worker_makes_the_pictures_of_the_rows_where_a_drag_stops(mix, screen, tmp_path, monkeypatch):
    """A drag passes a hundred rows whose pictures are made off the frame:
    the worker makes those of the rows in view when it stops, not of every
    row it passed, which would keep the rows in view waiting for seconds."""
    import os
    import threading
    import time

    mix.clear_thumbnail_cache()
    names = [picture(tmp_path / f"p{i:03}.png", (640, 480), (i * 2, 90, 40)) for i in range(100)]
    opener, started, release = os.open, threading.Event(), threading.Event()
    made = []

    def held(path, *args, **kwargs):  # the worker thread's opening of a picture it makes
        if os.path.dirname(os.fsdecode(path)) == str(tmp_path) and \
                threading.current_thread() is not threading.main_thread():
            made.append(os.path.basename(os.fsdecode(path)))
            started.set()
            release.wait(60)  # the first picture is still being made while the bar is dragged
        return opener(path, *args, **kwargs)

    monkeypatch.setattr(os, "open", held)
    lst = make_list(mix, screen, names, tmp_path)
    lst.update(0.02)  # the next frame starts the worker
    assert started.wait(60)
    for k in range(1, 21):
        scroll(lst, k / 20 * 0.6)
    release.set()
    deadline = time.monotonic() + 60  # a bound on waiting, not on speed
    while lst._thumb_work["waiting"] and time.monotonic() < deadline:
        time.sleep(0.02)
        lst.update(0.02)
    in_view = [names[i] for i in built(lst)]
    assert made[0] == names[0] and set(made) == {names[0], *in_view}
    assert all(lst.item_list[i]["image_element"] is not None for i in built(lst))
    mix.clear_thumbnail_cache()


def test_a_picture_arriving_between_two_clicks_leaves_them_a_double_click(mix, screen, tmp_path, monkeypatch):
    """The row is built again around its picture in the button the user has
    just clicked: the second click still makes a double click."""
    import os
    import threading
    import time

    from ui_driving import click, frames, quick_clicks

    mix.clear_thumbnail_cache()
    name = picture(tmp_path / "p.png", (640, 480))
    opener, started, release = os.open, threading.Event(), threading.Event()

    def held(path, *args, **kwargs):  # the worker thread's opening of the picture
        if os.fsdecode(path) == str(tmp_path / name) and threading.current_thread() is not threading.main_thread():
            started.set()
            release.wait(60)
        return opener(path, *args, **kwargs)

    monkeypatch.setattr(os, "open", held)
    lst = make_list(mix, screen, [name, "notes.txt"], tmp_path)
    row = lst.item_list[0]
    lst.update(0.02)  # the next frame starts the worker
    assert started.wait(60)
    with quick_clicks(screen):
        events = click(screen, row["button_element"])
        release.set()
        deadline = time.monotonic() + 60  # a bound on waiting, not on speed
        while row["image_element"] is None and time.monotonic() < deadline:
            time.sleep(0.02)
            events += frames(screen, 1)
        events += click(screen, row["button_element"]) + frames(screen, 2)
    kinds = [getattr(e, "类型", None) for e in events]
    assert kinds.count(pygame_gui.UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION) == 1
    assert row["image_element"] is not None and row["selected"]
    mix.clear_thumbnail_cache()
