"""游戏列表: the selection list moved between a shown and a hidden rectangle,
its items and its selection."""
import pytest
from ui_driving import click, frame

ITEMS = [("甲", "#a"), ("乙", "#b"), "丙"]


@pytest.fixture
def make_list(animation, screen):
    """make_list(items=ITEMS, on=screen, shown=(l, r, t, b), hidden=(l, r, t, b), **kwargs)"""

    def make(items=ITEMS, on=screen, shown=(100, 300, 50, 450), hidden=(-1000, -800, 0, 100), **kwargs):
        rects = {"显示矩形": animation.游戏矩形(*shown), "隐藏矩形": animation.游戏矩形(*hidden)}
        rects.update(kwargs)
        made = animation.列表(items) if items is not None else None
        return animation.游戏列表(on, made, **rects)

    return make


def position(widget):
    r = widget.clip.relative_rect
    return r.x, r.y, r.width, r.height


def test_starts_hidden_and_shows_where_it_was_made(make_list, screen):
    widget = make_list()
    assert position(widget) == (-1000, 0, 200, 400)
    assert widget.clip.ui_manager is screen.ui_manager and not widget.clip.allow_multi_select
    widget.展现()
    assert position(widget) == (100, 50, 200, 400)
    widget.关闭()
    widget.关闭()
    assert position(widget) == (-1000, 0, 200, 400)
    # at ratio 1 only the shown rectangle is marked as scaled, its edges made whole
    assert (widget.显示矩形.ratio, widget.隐藏矩形.ratio) == (1, None)
    odd = make_list(shown=(10.7, 50.2, 5.5, 90.9))
    assert (odd.显示矩形.左, odd.显示矩形.右, odd.显示矩形.上, odd.显示矩形.下) == (10, 49, 5, 90)


def test_rectangles_scale_in_place_once(animation, make_list, half_screen):
    widget = make_list(on=half_screen)
    shown, hidden = widget.显示矩形, widget.隐藏矩形
    assert (shown.左, shown.右, shown.上, shown.下) == (50, 150, 25, 225)
    assert (hidden.左, hidden.上) == (-500, 0) and position(widget) == (-500, 0, 100, 200)
    widget.展现()
    widget.展现()
    assert position(widget) == (50, 25, 100, 200)
    elsewhere = animation.游戏矩形(100, 120, 60, 80)
    elsewhere.set_scale_ratio(0.25)  # scaled before: taken as it is
    widget.设置位置(elsewhere)
    assert position(widget) == (25, 15, 100, 200) and elsewhere.ratio == 0.25


@pytest.mark.parametrize(
    "items, default, expected",
    [
        (None, 0, (None, None)),
        ([], 5, (None, None)),
        (ITEMS, 0, ("甲", "#a")),
        (ITEMS, -1, ("丙", "#item_list_item")),
    ],
)
def test_default_selection(make_list, items, default, expected):
    assert make_list(items, 默认序号=default).获取当前选项() == expected


def test_items_are_the_hosts_list(animation, make_list):
    widget = make_list(ITEMS[:2])
    assert widget.item_list == ITEMS[:2]
    widget.item_list.append("丁")  # the host's 列表 changed after construction
    assert len(widget.clip.item_list) == 2
    widget.设置选项(2)
    assert widget.获取当前选项() == ("丁", "#item_list_item") and len(widget.clip.item_list) == 3


def test_bad_default_index_and_missing_rectangles(animation, make_list):
    with pytest.raises(IndexError):
        make_list(默认序号=3)
    with pytest.raises(AttributeError):
        make_list(显示矩形=None)


def test_select_replaces_the_users_pick(make_list, screen):
    widget = make_list(默认序号=2)
    widget.展现()
    frame(screen)
    click(screen, widget.clip.item_list[0]["button_element"])
    frame(screen)  # the list takes the item's press on the next frame
    assert widget.获取当前选项() == ("甲", "#a")
    widget.设置选项(1)
    assert widget.获取当前选项() == ("乙", "#b")
    assert [item["selected"] for item in widget.clip.item_list] == [False, True, False]


def test_select_out_of_range_keeps_the_selection(make_list):
    widget = make_list(默认序号=1)
    with pytest.raises(IndexError):
        widget.设置选项(3)
    assert widget.获取当前选项() == ("乙", "#b")


def test_set_items(animation, make_list):
    widget = make_list()
    widget.设置列表(animation.列表(["x", "y"]))
    assert [item["text"] for item in widget.clip.item_list] == ["x", "y"] and widget.获取当前选项() == (None, None)
    widget.设置列表(animation.列表())
    assert widget.clip.item_list == []
    with pytest.raises(IndexError):
        widget.设置选项(0)


def test_clear_kills_the_element(make_list, screen):
    widget = make_list()
    assert widget.clip.alive()
    widget.清理()
    assert not widget.clip.alive() and widget.clip not in screen.ui_manager.get_sprite_group().sprites()
