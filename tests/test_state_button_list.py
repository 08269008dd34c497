"""StateButtonList: rows with a text button and a state button, built only
near the visible area, and state labels decided by the owner."""
import pygame
import pytest
from helpers.row_buttons import draws_as_pygame_guis_own
from ui_driving import click, frame


@pytest.fixture
def make_list(mix, screen):
    """make_list(rows=None, visible=180, width=400, **kwargs): a list whose
    row area is `visible` pixels high, with `rows` given to
    set_state_item_list."""

    def make(rows=None, visible=180, width=400, **kwargs):
        probe = mix.StateButtonList(pygame.Rect(0, 0, width, visible), screen.ui_manager)
        frame_height = visible - probe.list_and_scroll_bar_container.relative_rect.height
        probe.kill()
        made = mix.StateButtonList(pygame.Rect(20, 20, width, visible + frame_height), screen.ui_manager, **kwargs)
        assert made.list_and_scroll_bar_container.relative_rect.height == visible
        if rows is not None:
            made.set_state_item_list(rows)
        return made

    return make


def built(lst):
    return [row["button_element"] is not None for row in lst.item_list]


def scroll(lst, offset):
    """Scrolls the list so its rows move up by `offset` pixels."""
    lst.scroll_bar.start_percentage = offset / lst.total_height_of_list
    lst.scroll_bar.has_moved_recently = True
    lst.update(0.0)


def test_the_first_screen_of_rows_is_built_with_its_geometry(make_list):
    lst = make_list(["a", "b", "c", "d", "e"])
    # tops 0, 60, 120 and 180: a top equal to the row area's height counts
    assert built(lst) == [True, True, True, True, False]
    assert "action_button" not in lst.item_list[4]
    assert lst.total_height_of_list == 300 and lst.lowest_list_pos == 120
    assert lst.scroll_bar is not None and lst.current_scroll_bar_width == lst.scroll_bar_width
    width = lst.item_list_container.relative_rect.width
    row = lst.item_list[3]
    assert tuple(row["button_element"].relative_rect) == (10, 180, width, 60)
    assert tuple(row["action_button"].relative_rect) == (width - 140, 193, 130, 40)
    assert row["action_button"].text == "打开" and row["height"] == 180
    assert row["button_element"].object_ids[-1] == "#item_list_item"
    assert row["button_element"].class_ids[-1] == "@selection_list_item"
    assert row["action_button"].object_ids[-1] == "#toggle_#item_list_item"


@pytest.mark.parametrize(
    "states, kwargs, labels",
    [(None, {}, ["打开", "打开"]), ([], {"button_name": "写入"}, ["写入", "写入"]),
     (["+", "关闭"], {"button_name": "写入"}, ["+", "关闭"])],
)
def test_labels_come_from_the_state_list_or_the_button_name(make_list, states, kwargs, labels):
    lst = make_list()
    lst.set_state_item_list(["a", ("b", "id-b", "ignored")], states, **kwargs)
    assert [row["action_button"].text for row in lst.item_list] == labels
    assert [(row["text"], row["object_id"]) for row in lst.item_list] == [("a", "#item_list_item"), ("b", "id-b")]


def test_the_state_button_is_scaled_and_sits_13_pixels_below_the_row_top(make_list):
    lst = make_list(["a"], scale=0.8)
    assert lst.item_list[0]["action_button"].relative_rect.size == (104, 40)
    assert lst.item_list[0]["action_button"].relative_rect.top == 13


def test_rows_that_fill_the_area_exactly_need_no_scroll_bar(make_list):
    lst = make_list(["a", "b", "c", "d", "e"])
    bar = lst.scroll_bar
    lst.set_state_item_list(["a", "b", "c"])
    assert lst.scroll_bar is None and not bar.alive() and lst.current_scroll_bar_width == 0
    assert built(lst) == [True, True, True]
    lst.set_state_item_list([])
    assert lst.item_list == [] and lst.total_height_of_list == 0 and lst.scroll_bar is None


def test_scrolling_builds_moves_and_kills_rows(make_list):
    lst = make_list(["a", "b", "c", "d", "e"])
    first = lst.item_list[0]["button_element"]
    scroll(lst, 60)  # row 0 at -60: still built, moved
    assert built(lst) == [True, True, True, True, True]
    assert lst.item_list[0]["button_element"] is first and first.relative_rect.top == -60
    assert lst.item_list[0]["action_button"].relative_rect.top == -47
    assert lst.item_list[4]["action_button"].relative_rect.top == 193
    scroll(lst, 61.5)  # at int(-61.5) = -61 its widgets go
    assert built(lst) == [False, True, True, True, True]
    assert not first.alive() and lst.item_list[0]["action_button"] is None
    assert lst.item_list[1]["button_element"].relative_rect.top == -1
    scroll(lst, 500)  # held at the lowest position
    assert lst.item_list[4]["button_element"].relative_rect.top == 120
    scroll(lst, 0)
    assert built(lst) == [True, True, True, True, False]


def test_update_does_nothing_unless_the_scroll_bar_moved(make_list):
    lst = make_list(["a", "b", "c", "d", "e"])
    lst.scroll_bar.start_percentage = 0.5
    lst.scroll_bar.has_moved_recently = False
    lst.update(0.0)
    assert lst.item_list[1]["button_element"].relative_rect.top == 60


def test_a_state_button_press_asks_the_owner_for_the_label(make_list, screen):
    lst = make_list(["a", "b", "c", "d", "e"])
    calls = []

    def action(object_id, state):
        calls.append((object_id, state, lst.selected_item["text"]))
        return "已写入" if object_id == "#item_list_item" and len(calls) == 1 else None

    lst.button_action = action
    row = lst.item_list[0]
    click(screen, row["action_button"])
    frame(screen)  # the press comes back through the next poll
    assert calls == [("#item_list_item", "打开", "a")]
    assert row["button_state"] == "已写入" and row["action_button"].text == "已写入"
    click(screen, lst.item_list[1]["action_button"])
    frame(screen)
    assert lst.selected_item is lst.item_list[1] and lst.item_list[1]["action_button"].text == "打开"
    # a changed label survives scrolling away and back
    scroll(lst, 120)
    scroll(lst, 0)
    assert row["action_button"].text == "已写入"


def test_an_invalid_item_leaves_the_old_rows_intact(make_list):
    lst = make_list(["a", "b"])
    old = list(lst.item_list)
    widgets = [row["button_element"] for row in old]
    with pytest.raises(ValueError, match="Invalid item list"):
        lst.set_state_item_list(["x", ["b", "id"]])
    with pytest.raises(IndexError):
        lst.set_state_item_list(["x", "y"], ["+"])
    assert lst.item_list == old and all(w.alive() for w in widgets)


def test_ids_that_pygame_gui_refuses_still_make_rows(make_list, screen):
    got = []
    lst = make_list([("苹果", 7), ("red apple", "red apple"), ("v1.2", "v1.2")])
    lst.button_action = lambda object_id, state: got.append(object_id)
    assert [row["action_button"].object_ids[-1] for row in lst.item_list] == [
        "#toggle_7", "#toggle_red_apple", "#toggle_v1_2"]
    click(screen, lst.item_list[1]["action_button"])
    frame(screen)
    assert got == ["red apple"]


def test_thumbnails_are_named_by_the_row_id_and_follow_the_scroll(make_list, tmp_path):
    from PIL import Image

    for name in ("7", "#item_list_item"):
        Image.new("RGBA", (240, 120), (200, 60, 60, 255)).save(tmp_path / f"{name}.png")
    (tmp_path / "sub").mkdir()
    Image.new("RGBA", (240, 120)).save(tmp_path / "sub" / "9.png")
    # wide enough that a picture twice as wide as high shows at the row's height
    lst = make_list(thumb_by_id=True, current_directory=str(tmp_path), width=500)
    lst.set_state_item_list([("有图", 7), ("无图", 8), ("不出文件夹", "sub/9"), "文字行", ("又有图", 7)])
    thumbs = [row["image_element"] for row in lst.item_list[:4]]
    assert [t is not None for t in thumbs] == [True, False, False, True]
    assert tuple(thumbs[0].relative_rect) == (10, 0, 120, 60)  # 60 high, as wide as the picture's ratio
    assert [row["button_x"] for row in lst.item_list[:4]] == [140, 10, 10, 140]
    assert lst.item_list[0]["button_element"].relative_rect.x == 140
    scroll(lst, 60)
    assert thumbs[0].relative_rect.top == -60
    scroll(lst, 61.5)
    assert not thumbs[0].alive() and lst.item_list[0]["image_element"] is None
    assert tuple(lst.item_list[4]["image_element"].relative_rect) == (10, 178, 120, 60)
    plain = make_list([("有图", 7)], current_directory=str(tmp_path))
    assert plain.item_list[0]["image_element"] is None
    assert plain.get_item_thumb(plain.item_list[0]) == (None, None, None)


@pytest.mark.parametrize("scale", [1, 0.8])
def test_a_picture_of_any_shape_leaves_the_name_clear_of_it_and_of_the_state_button(make_list, screen, tmp_path,
                                                                                     scale):
    from PIL import Image
    from ui_driving import hidden_names

    shapes = {"横幅": (890, 96), "字幕条": (890, 58), "人物": (170, 280), "宝石": (120, 120), "镜头": (160, 90)}
    for k, size in enumerate(shapes.values()):
        Image.new("RGBA", size, (200, 60, 60, 255)).save(tmp_path / f"{k}.png")
    lst = make_list(thumb_by_id=True, current_directory=str(tmp_path), visible=300, scale=scale)
    lst.set_state_item_list([(name, str(k)) for k, name in enumerate(shapes)] + ["甲", "乙"], button_name="打开图层")
    frame(screen)
    assert hidden_names(screen, [lst]) == []
    for row in lst.item_list[:len(shapes)]:
        image, top = row["image_element"].relative_rect, row["button_element"].relative_rect.top
        assert top <= image.top and image.bottom <= top + 60 and image.right + 10 <= row["button_x"]
    assert lst.item_list[4]["image_element"].relative_rect.size == (106, 60)  # a common shape: the row's height
    scroll(lst, 120)
    scroll(lst, 0)  # built again while scrolling
    frame(screen)
    assert hidden_names(screen, [lst]) == []


# -- a refresh reuses the rows' widgets -------------------------------------------------------


def widgets(lst):
    return [(row["button_element"], row["action_button"]) for row in lst.item_list if row["button_element"]]


def looks(button):
    return (button.text, tuple(button.relative_rect), button.object_ids, button.class_ids, button.combined_element_ids,
            button.most_specific_combined_id, button.is_selected)


def test_the_same_rows_again_keep_their_widgets_and_take_their_new_thumbnails(make_list, tmp_path):
    from PIL import Image

    lst = make_list(thumb_by_id=True, current_directory=str(tmp_path), width=500)
    lst.set_state_item_list([("甲", 7), ("乙", 8)], ["下载中..", "下载中.."])
    before = widgets(lst)
    Image.new("RGBA", (240, 120), (200, 60, 60, 255)).save(tmp_path / "7.png")
    lst.set_state_item_list([("甲", 7), ("乙", 8)], ["插入图层", "下载中.."])
    assert widgets(lst) == before
    first = lst.item_list[0]
    assert first["button_element"].relative_rect.x == first["button_x"] == 140
    assert tuple(first["image_element"].relative_rect) == (10, 0, 120, 60)
    assert [row["action_button"].text for row in lst.item_list] == ["插入图层", "下载中.."]
    assert set(lst.item_list_container.elements) == {first["image_element"], *[w for pair in before for w in pair]}


def test_other_rows_take_the_widgets_over_with_their_ids(make_list, screen):
    lst = make_list([("甲", 7), ("乙", 8), ("丙", 9)])
    before = widgets(lst)
    got = []
    lst.button_action = lambda object_id, state: got.append((object_id, state))
    lst.set_state_item_list([("丁", "12"), ("戊", "v1.3")], ["+", "关闭"])
    twin = make_list([("丁", "12"), ("戊", "v1.3")])
    twin.set_state_item_list([("丁", "12"), ("戊", "v1.3")], ["+", "关闭"])
    assert widgets(lst) == before[:2] and not any(w.alive() for w in before[2])
    for ours, theirs in zip(widgets(lst), widgets(twin)):
        assert [looks(w) for w in ours] == [looks(w) for w in theirs]
    assert lst.item_list[1]["action_button"].object_ids[-1] == "#toggle_v1_3"
    twin.kill()
    click(screen, lst.item_list[1]["action_button"])
    frame(screen)
    assert got == [("v1.3", "关闭")]



@pytest.mark.parametrize("rows, states, pressed", [
    # the row pressed shows another label by the time its press comes
    ([("甲", 7), ("乙", 8)], ["插入图层", "下载中.."], [(7, "插入图层")]),
    ([("甲", 7), ("乙", 8)], ["插入图层", "插入图层"], [(7, "插入图层")]),
    # the rows changed places and labels: the press stays with its row
    ([("乙", 8), ("甲", 7)], ["插入图层", "打开"], [(7, "打开")]),
    # the row pressed is gone: nothing is pressed in its place
    ([("乙", 8), ("丙", 9)], ["下载中..", "插入图层"], []),
], ids=["its label", "every label", "rows reordered", "row gone"])
def test_a_press_on_its_way_stays_with_the_row_the_user_pressed(make_list, screen, rows, states, pressed):
    """The user presses a row's state button; before the press reaches the
    list, the owner refreshes the rows (a download ends elsewhere)."""
    lst = make_list()
    lst.set_state_item_list([("甲", 7), ("乙", 8)], ["下载中..", "下载中.."])
    got = []
    lst.button_action = lambda object_id, state: got.append((object_id, state))
    click(screen, lst.item_list[0]["action_button"])
    assert got == []  # on its way
    lst.set_state_item_list(rows, states)
    frame(screen)
    assert got == pressed


@pytest.mark.parametrize("before", ["normal", "hovered", "selected"])
def test_rows_that_take_widgets_over_look_as_new_ones_and_draw_what_pygame_gui_draws(make_list, tmp_path, before):
    """Another listing takes the shown rows' buttons over while one shows
    the pointer over it or the selection, with pictures of other widths
    moving the names: each button has what the button of a list that never
    showed anything else has, and (as that one) draws in the state it shows,
    and in every state it can take, what pygame_gui draws for its text."""
    from PIL import Image

    for i, size in enumerate([(240, 120), (60, 60), (100, 60), None, (90, 45)]):
        if size:
            Image.new("RGBA", size, (40 * i, 90, 200, 255)).save(tmp_path / f"{i}.png")
            Image.new("RGBA", size[::-1], (200, 40 * i, 90, 255)).save(tmp_path / f"{i + 20}.png")
    make = dict(thumb_by_id=True, current_directory=str(tmp_path), width=500)
    lst = make_list(**make)
    lst.set_state_item_list([(f"素材 {i}", str(i)) for i in range(5)], ["下载"] * 5)
    for key in ("button_element", "action_button"):
        getattr(lst.item_list[1][key], "select" if before == "selected" else "on_hovered")()
        lst.item_list[3][key].drawable_shape.set_active_state(before if before != "selected" else "normal")
    kept = widgets(lst)
    rows, labels = [(f"另一个素材 {i}", str(i + 20)) for i in range(5)], ["下载", "打开", "下载", "下载中..", "打开"]
    lst.set_state_item_list(rows, labels)
    twin = make_list(rows, **make)
    twin.set_state_item_list(rows, labels)
    assert widgets(lst) == kept
    for ours, theirs in zip(widgets(lst), widgets(twin)):
        assert [looks(a) for a in ours] == [looks(b) for b in theirs]
    for button in [w for pair in widgets(lst) + widgets(twin) for w in pair]:
        draws_as_pygame_guis_own(button)
    twin.kill()

# -- the theme ids of row widgets ------------------------------------------------------------


# rows' ids shown first, then the ids of the rows that take their widgets
# over: ids new to the theme, ids that end as others do, ids that read as
# the other ids of a widget or of the lists around it
TAKEN_OVER = [
    (list(range(9000, 9008)), list(range(9100, 9108))),
    (["1", "11", "21", "111", "2", "12", "3", "13"], ["11", "1", "111", "21", "12", "2", "13", "3"]),
    ([f"x{i}" for i in range(8)],
     ["button", "@selection_list_item", "#col", "#file_dialog", "selection_list", "panel", "toggle_1", "#toggle_1"]),
]


@pytest.mark.parametrize("first, then", TAKEN_OVER, ids=["new ids", "suffixes", "other ids"])
def test_row_widgets_get_pygame_guis_theme_ids_and_leave_its_cache_alone(mix, screen, first, then):
    from pygame_gui.core import UIAppearanceTheme
    from pygame_gui.elements import UIPanel

    theme = screen.ui_manager.get_theme()
    panel = UIPanel(pygame.Rect(0, 0, 500, 400), manager=screen.ui_manager, object_id="#file_dialog")
    lst = mix.StateButtonList(pygame.Rect(0, 0, 450, 300), screen.ui_manager, container=panel, object_id="#col")
    cached = len(theme.unique_theming_ids)
    lst.set_state_item_list([(f"素材{i}", id) for i, id in enumerate(first)])  # ids it has never seen
    lst.set_state_item_list([(f"素材{i}", id) for i, id in enumerate(then)])  # taken over in place
    scroll(lst, 60)  # and built while scrolling
    assert len(theme.unique_theming_ids) == cached
    widgets = [row.get(key) for row in lst.item_list for key in ("button_element", "action_button") if row.get(key)]
    assert len(widgets) == 12
    for w in widgets:
        ids = UIAppearanceTheme.build_all_combined_ids(theme, w.element_base_ids, w.element_ids, w.class_ids,
                                                       w.object_ids)
        assert (w.combined_element_ids, w.most_specific_combined_id) == (ids, ids[0])
