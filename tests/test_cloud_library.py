"""云库管理器: the host's cloud library window, its positions, its listing
and element-assignment requests against the loopback service, and what it
hands the dialog."""
import os
from types import SimpleNamespace

import pytest

from helpers.boards import Board


@pytest.fixture
def make_library(mix, library_board):
    """make_library(board=None, **kwargs): a library shown at (0, 0, 700, 500)
    and hidden at (1000, 1500) in design units."""

    def make(board=None, **kwargs):
        kwargs.setdefault("url", "list-material")
        kwargs.setdefault("隐藏矩形", mix.游戏矩形(1000, 1700, 1500, 2000))
        kwargs.setdefault("显示矩形", mix.游戏矩形(0, 700, 0, 500))
        return mix.云库管理器(board or library_board, **kwargs)

    return make


def drive(library, condition, wait_until):
    """Frames of the host loop (the manager's 更新, the dialog's update)
    until `condition()` holds."""
    return wait_until(lambda: (library.更新(), library.clip.update(0.016), condition())[-1], timeout=60)


def posted(service):
    return [(r["path"], r["data"]) for r in service.requests if r["method"] == "POST"]


def test_a_new_library_is_closed_and_quiet(make_library, cloud_service):
    library = make_library()
    assert library.visible is False and library.loading.visible is False
    assert library.clip.rect.topleft == (1000, 1500) and library.clip.rect.size == (700, 500)
    assert (library.横坐标, library.纵坐标, library.宽度, library.高度) == (0, 0, 700, 500)
    assert cloud_service.requests == []


def test_showing_lists_the_categories_and_loads_the_first(make_library, cloud_service, wait_until):
    library = make_library(按钮文案="使用")
    library.展现()
    assert library.visible and library.clip.rect.topleft == (0, 0) and library.loading.visible
    assert drive(library, lambda: [r["id"] for r in library.clip.file_list] == [101, 102, 103], wait_until)
    assert [row["text"] for row in library.clip.category_list.item_list] == ["人物", "场景"]
    assert library.clip.action_button_text == "使用"
    assert posted(cloud_service)[:2] == [("/api/list-material-category/", {"movie_id": None, "type": 0}),
                                         ("/api/list-material/", {"movie_id": None, "category_id": 1, "type": 0})]
    # shown again: the columns are emptied first, and "-category" is not added twice
    library.展现()
    assert library.clip.file_list == [] and library.url == "list-material-category"
    assert drive(library, lambda: not library.loading.visible, wait_until)
    assert [p for p, _ in posted(cloud_service)].count("/api/list-material-category/") == 2


@pytest.mark.slow
@pytest.mark.parametrize(
    "url, category, sent, kept",
    [("list-material", True, "list-material-category/", "list-material-category"),
     ("list-material-category", True, "list-material-category/", "list-material-category"),
     ("list-material", False, "list-material/", "list-material")],
)
def test_the_listing_endpoint(make_library, cloud_service, wait_until, url, category, sent, kept):
    library = make_library(url=url, 目录=category)
    library.展现()
    assert drive(library, lambda: not library.loading.visible, wait_until)
    assert posted(cloud_service)[0] == ("/api/" + sent, {"movie_id": None, "type": 0}) and library.url == kept
    assert library.clip.url == url


def test_without_categories_the_listing_is_the_file_list(make_library, cloud_service, wait_until):
    library = make_library(目录=False, 列数=2)
    library.展现()
    assert drive(library, lambda: len(library.clip.file_list) == 5, wait_until)
    assert library.clip.category_list is None
    assert [len(c.item_list) for c in library.clip.file_selection_lists] == [3, 2]


@pytest.mark.parametrize("url, player", [("list-player", True), ("list-player/", False), ("list-material", False)])
def test_only_list_player_turns_on_player_mode(make_library, url, player):
    assert make_library(url=url).clip.is_player is player


@pytest.mark.parametrize("url, reply, reported", [("no-such-library", None, True), ("list-material", [], False)])
def test_a_failed_listing_is_reported_an_empty_one_is_not(make_library, library_board, cloud_service, wait_until,
                                                          url, reply, reported):
    if reply == []:  # before the library asks: its worker may get the reply at once
        cloud_service.data["libraries"]["list-material"]["records"] = []
    library = make_library(url=url, 目录=False)
    library.clip.action_button_text = "旧"
    library.展现()
    assert drive(library, lambda: not library.loading.visible, wait_until)
    assert library.clip.action_button_text == "旧" and library.clip.file_list == []
    # why, in the window
    assert library_board.日志 == ([f"素材库加载失败，请稍后重试：HTTPError: 404 Not Found from {cloud_service.url}{url}/"]
                              if reported else [])


def test_while_a_request_runs_a_listing_is_skipped_and_an_assignment_refused(make_library, library_board,
                                                                           cloud_service, wait_until):
    cloud_service.delay = 0.5
    library = make_library()
    library.展现()
    library.关闭()  # abandons the running request; its reply never arrives
    library.展现()
    library.展现()
    library.绑定形象给角色(13)
    assert library.visible and library.clip.rect.topleft == (0, 0)
    assert library_board.日志 == ["正在处理上一个请求，请稍后再试"]
    assert drive(library, lambda: library.clip.file_list, wait_until)
    paths = [p for p, _ in posted(cloud_service)]
    assert paths.count("/api/list-material-category/") == 2 and "/api/assign-element-to-player/" not in paths


def players(make_library, wait_until):
    library = make_library(url="list-player", 目录=False, 项目点击事件=lambda *args: None)
    library.展现()
    assert drive(library, lambda: len(library.clip.file_list) == 2, wait_until)
    return library


def test_an_element_is_assigned_to_the_pressed_player_and_the_list_reloads(make_library, library_board,
                                                                          cloud_service, wait_until):
    library = players(make_library, wait_until)
    assert [row["button_state"] for row in library.clip.file_selection_lists[0].item_list] == ["配置形象", "定制动作"]
    library.clip.on_item_clicked(1, "配置形象")
    library.绑定形象给角色(13)
    assert drive(library, lambda: library.clip.file_list and library.clip.file_list[0]["element"], wait_until)
    assert ("/api/assign-element-to-player/", {"element_id": 13, "player_id": 1}) in posted(cloud_service)
    assert library.clip.file_selection_lists[0].item_list[0]["button_state"] == "定制动作"
    assert library_board.日志 == []


def test_a_failed_assignment_is_reported_before_the_reload(make_library, library_board, cloud_service, wait_until):
    library = players(make_library, wait_until)
    library.clip.current_player_id = 99  # no such player: the service answers 404
    before = len(posted(cloud_service))
    library.绑定形象给角色(13)
    assert drive(library, lambda: len(posted(cloud_service)) == before + 2 and not library.loading.visible,
                 wait_until)
    assert library_board.日志 == ["形象绑定失败，请稍后重试"]


def test_update_movie_reaches_the_next_listing(make_library, cloud_service, wait_until):
    library = make_library(movie_id=3)
    library.update_movie(8)
    assert library.movie_id == 8 and library.clip.movie_id == 8 and cloud_service.requests == []
    library.展现()
    assert drive(library, lambda: not library.loading.visible, wait_until)
    assert posted(cloud_service)[0][1] == {"movie_id": 8, "type": 0}


def test_rectangles_are_scaled_once_at_a_fit_ratio_below_one(mix, half_screen, library_board, make_library):
    board = Board(half_screen)
    board.缩略图文件夹 = library_board.缩略图文件夹
    shown, hidden = mix.游戏矩形(100, 900, 50, 650), mix.游戏矩形(1000, 1800, 1500, 2100)
    library = make_library(board, 显示矩形=shown, 隐藏矩形=hidden)
    assert library.clip.rect.topleft == (500, 750) and library.clip.rect.size == (400, 300)
    for _ in range(2):
        library.设置位置(shown)
        assert library.clip.rect.topleft == (50, 25)
        library.关闭()
        assert library.clip.rect.topleft == (500, 750)
    assert (library.横坐标, library.纵坐标, library.宽度, library.高度) == (100, 50, 800, 600)


def test_at_fit_ratio_one_positions_keep_their_design_values(mix, make_library):
    hidden = mix.游戏矩形(1000, 1700, 1500, 2000)
    library = make_library(隐藏矩形=hidden)
    library.设置位置(hidden)
    assert hidden.ratio is None and library.显示矩形.ratio == 1


def test_the_dialog_gets_its_22_keywords(mix, make_library, library_board, monkeypatch):
    seen = {}

    class Dialog:
        def __init__(self, **kwargs):
            seen.update(kwargs)

        def set_position(self, position):
            pass

    monkeypatch.setattr(mix, "CloudDialog", Dialog)
    events = [lambda: None for _ in range(5)]
    library = make_library(列数=3, 层级=4, 添加文案="新增", 添加事件=events[0], 添加文案2="删除", 添加事件2=events[1],
                           窗口模式=True, 目录=False, url="list-player", type=2, 项目点击事件=events[2],
                           双击事件=events[3], 处理结果回调=events[4], 按钮文案="用", movie_id=9)
    screen = library_board.屏幕
    assert list(seen) == ["rect", "manager", "add_text", "add_event", "add_text2", "add_event2", "close_event",
                          "column_num", "starting_height", "fit_ratio", "window", "category", "url", "type",
                          "is_player", "current_directory", "result_callback", "item_event",
                          "item_double_click_event", "scale", "movie_id", "画板"]
    assert seen["rect"] == (0, 0, 700, 500) and seen["manager"] is screen.ui_manager
    assert (seen["add_text"], seen["add_event"], seen["add_text2"], seen["add_event2"]) == (
        "新增", events[0], "删除", events[1])
    assert seen["close_event"] == library.关闭 and (seen["column_num"], seen["starting_height"]) == (3, 4)
    assert seen["fit_ratio"] == seen["scale"] == screen._fit_ratio
    assert (seen["window"], seen["category"], seen["url"], seen["type"], seen["is_player"]) == (
        True, False, "list-player", 2, True)
    assert seen["current_directory"] == library_board.缩略图文件夹 and seen["画板"] is library_board
    assert (seen["result_callback"], seen["item_event"], seen["item_double_click_event"], seen["movie_id"]) == (
        events[4], events[2], events[3], 9)


def test_the_back_button_closes_the_library(mix, make_library, screen):
    from ui_driving import click

    library = make_library(窗口模式=True)
    library.设置位置(library.显示矩形)
    click(screen, library.clip.back_button)
    assert library.visible is False and library.clip.rect.topleft == (1000, 1500)


def test_current_item_is_the_first_columns_selection(make_library):
    library = make_library(列数=2)
    assert library.current_item() is None
    library.clip.file_selection_lists[1].selected_item = {"object_id": 2}
    assert library.current_item() is None
    library.clip.file_selection_lists[0].selected_item = row = {"object_id": 1}
    assert library.current_item() is row


def test_the_layer_picker_starts_through_the_dialog(make_library):
    library = make_library()
    calls = []
    library.clip.open_photo_builder = lambda *args, **kwargs: calls.append((args, kwargs))
    visibility = {"a": True}
    library.启动动作定制器("12", "猫", visibility)
    library.启动动作定制器("13", "狗")
    assert calls == [(("12", "猫"), {"layer_visibility": visibility}), (("13", "狗"), {"layer_visibility": None})]


@pytest.mark.parametrize("text, name", [("图.png", "图.png"), ("", "RANDOM"), (None, "RANDOM")])
def test_the_picked_path_is_a_resource_path(mix, make_library, monkeypatch, text, name):
    monkeypatch.setattr(mix, "random_str", lambda: "RANDOM")
    monkeypatch.setattr(mix, "create_resource_path", lambda n: os.path.join("/res", n))
    assert make_library().获得选中路径(SimpleNamespace(文本=text)) == os.path.join("/res", name)
