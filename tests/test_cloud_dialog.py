"""CloudDialog: layout, categories and file columns, item actions, worker
threads with their queue records, downloads from the loopback service, and
saving the composites the layer manager hands back."""
import os
import queue
import threading
from types import SimpleNamespace

import pygame
import pytest
from helpers.service import wait_for
from ui_driving import click, frame, frames, quick_clicks


@pytest.fixture
def make_dialog(mix, screen, library_board):
    """make_dialog(inner=(800, 600), **kwargs): a dialog whose inner container
    has the given size, on the board's download folder."""

    def make(inner=(800, 600), **kwargs):
        kwargs.setdefault("current_directory", library_board.缩略图文件夹)
        kwargs.setdefault("画板", library_board)
        probe = mix.CloudDialog(pygame.Rect(0, 0, 400, 300), screen.ui_manager, category=False,
                                current_directory=kwargs["current_directory"])
        width, height = probe.get_container().get_size()
        probe.kill()
        rect = pygame.Rect(0, 0, inner[0] + 400 - width, inner[1] + 300 - height)
        made = mix.CloudDialog(rect, screen.ui_manager, **kwargs)
        assert made.get_container().get_size() == inner
        return made

    return make


def pump(dialog, condition, wait_until, timeout=60):
    """Runs the dialog's per-frame update until `condition()` holds."""
    return wait_until(lambda: (dialog.update(0.016), condition())[1], timeout=timeout)


def rows(column):
    return [(row["text"], row["object_id"], row["button_state"]) for row in column.item_list]


def record(id, name=None, file="", **extra):
    return {"id": id, "name": name or f"素材{id}", "file": file, **extra}


# -- construction and layout ---------------------------------------------------------


LAYOUTS = [
    # inner size, keywords, back button, action buttons, category list, columns (x, width), list top
    ((800, 600), dict(category=False), None, [], None, [(10, 780)], 20),
    ((1000, 600), dict(window=True, add_text="新增", add_text2="删除", column_num=3), (20, 20, 150, 50),
     [(20, 90, 470, 40), (510, 90, 470, 40)], (10, 140, 300, 460), [(320, 216), (546, 216), (773, 216)], 140),
    ((1000, 600), dict(add_text="新增", category=False), None, [(20, 20, 940, 40)], None, [(10, 980)], 70),
    ((1000, 600), dict(window=True, fit_ratio=2, category=False), (40, 40, 300, 100), [], None, [(20, 960)], 180),
]


@pytest.mark.parametrize("inner, kwargs, back, actions, categories, columns, top", LAYOUTS)
def test_layout(make_dialog, inner, kwargs, back, actions, categories, columns, top):
    dialog = make_dialog(inner, **kwargs)
    height = inner[1] - top
    assert (tuple(dialog.back_button.relative_rect) if back else hasattr(dialog, "back_button")) == (back or False)
    buttons = [getattr(dialog, name) for name in ("add_button", "add_button2") if hasattr(dialog, name)]
    assert [tuple(b.relative_rect) for b in buttons] == actions
    if categories:
        assert tuple(dialog.category_list.relative_rect) == categories
        assert dialog.category_list.object_ids[-1] == "#category_list"
    else:
        assert dialog.category_list is None
    assert [(c.relative_rect.x, c.relative_rect.width) for c in dialog.file_selection_lists] == columns
    assert {(c.relative_rect.y, c.relative_rect.height) for c in dialog.file_selection_lists} == {(top, height)}
    assert [c.object_ids[-1] for c in dialog.file_selection_lists] == [
        f"#file_display_list_{i}" for i in range(len(columns))]


def test_the_data_model_after_construction(make_dialog, library_board):
    dialog = make_dialog(category=True, url="list-material", type=0, movie_id=7)
    assert dialog.has_category is True and dialog.url == "list-material" and dialog.movie_id == 7
    assert dialog.file_list == [] and dialog.current_file_list == [] and dialog.categories == []
    assert dialog.current_category_id is None and dialog.layer_manager is None and dialog.change_pose is False
    assert dialog.action_button_text == "" and isinstance(dialog.event_queue, queue.Queue)
    assert dialog.object_ids[-1] == "#file_dialog" and dialog.画板 is library_board
    column = dialog.file_selection_lists[0]
    assert column.allow_double_clicks is True and column.button_action == dialog.on_item_clicked
    assert column.thumb_by_id is True and column.current_directory == library_board.缩略图文件夹
    assert os.path.isdir(os.path.join(library_board.缩略图文件夹, "pkl"))


def test_the_panel_keeps_the_callers_rect(mix, screen, library_board):
    rect = pygame.Rect(30, 40, 900, 500)
    dialog = mix.CloudDialog(rect, screen.ui_manager, current_directory=library_board.缩略图文件夹)
    assert dialog.relative_rect is rect


@pytest.mark.parametrize("kwargs, error", [(dict(column_num=0), ZeroDivisionError),
                                           (dict(current_directory=None), TypeError)])
def test_construction_needs_columns_and_a_folder(mix, screen, kwargs, error):
    with pytest.raises(error):
        mix.CloudDialog(pygame.Rect(0, 0, 800, 600), screen.ui_manager, **{"current_directory": "x", **kwargs})


def test_update_needs_a_number(make_dialog):
    with pytest.raises(TypeError):
        make_dialog().update("soon")


# -- file columns ---------------------------------------------------------------------


# column_num changed after construction: the columns made stay, and the runs
# past the end of the records are empty.
@pytest.mark.parametrize("count, num, sizes", [(7, 3, [3, 2, 2]), (2, 3, [1, 1, 0]), (0, 3, [0, 0, 0]),
                                               (4, 1, [4, 0, 0]), (5, 2, [3, 2, 0])])
def test_records_spread_over_the_columns_in_contiguous_runs(make_dialog, count, num, sizes):
    dialog = make_dialog(category=False, column_num=3)
    dialog.set_file_list()  # something shown first, so emptying shows too
    dialog.column_num = num
    dialog.file_list = [record(i) for i in range(1, count + 1)]
    dialog.set_file_list()
    assert [len(c.item_list) for c in dialog.file_selection_lists] == sizes
    ids = [row["object_id"] for c in dialog.file_selection_lists for row in c.item_list]
    assert ids == list(range(1, count + 1))
    assert dialog.current_file_list is dialog.file_list


def test_a_text_row_goes_to_the_first_column_and_none_empties_them(make_dialog):
    dialog = make_dialog(category=False, column_num=2)
    dialog.action_button_text = "查看"
    dialog.file_list = [record(1), record(2)]
    dialog.set_file_list("没有找到")
    assert [rows(c) for c in dialog.file_selection_lists] == [[("没有找到", "#item_list_item", "查看")], []]
    dialog.file_list = None
    dialog.set_file_list()
    assert [c.item_list for c in dialog.file_selection_lists] == [[], []]


@pytest.mark.parametrize(
    "mode, rec, preview, label",
    [
        ("player", record(1, element={"id": 11}), False, "定制动作"),
        ("player", record(1, element=None), False, "配置形象"),
        ("movie", record(1, file=""), False, "拉取图片"),
        ("movie", record(1, file="http://x/1.png"), True, "插入图层"),
        ("movie", record(1, file="http://x/1.png"), False, "下载中.."),
        ("plain", record(1), False, "收藏"),
    ],
)
def test_state_labels_by_mode(make_dialog, library_board, mode, rec, preview, label):
    dialog = make_dialog(category=False, is_player=mode == "player", movie_id=5 if mode == "movie" else None)
    dialog.action_button_text = "收藏"
    if preview:
        pygame.image.save(pygame.Surface((4, 4)), os.path.join(library_board.缩略图文件夹, "1.png"))
    dialog.file_list = [rec]
    dialog.set_file_list()
    assert rows(dialog.file_selection_lists[0]) == [(rec["name"], 1, label)]


@pytest.mark.parametrize(
    "mode, rec, preview, calls",
    [
        ("player", record(1, "小红", element={"id": 11}), False, [(11, "小红")]),
        ("player", record(1, element=None), False, [(None,)]),
        ("movie", record(1, "猫", file="http://x/1.zip"), True, [("PREVIEW", "猫")]),
        ("movie", record(1, file="http://x/1.zip"), False, []),
        ("movie", record(1, file=None), False, [(None,)]),
        ("plain", record(1, "猫"), False, [(1, "PREVIEW", "RECORD")]),
    ],
)
def test_a_state_button_press_reports_the_file(make_dialog, library_board, mode, rec, preview, calls):
    got = []
    dialog = make_dialog(category=False, is_player=mode == "player", movie_id=5 if mode == "movie" else None,
                         item_event=lambda *args: got.append(args))
    path = os.path.join(library_board.缩略图文件夹, "1.png")
    if preview:
        pygame.image.save(pygame.Surface((4, 4)), path)
    dialog.file_list = [rec, record(2)]
    assert dialog.on_item_clicked(1, "whatever") is None
    expected = [tuple({"PREVIEW": path, "RECORD": rec}.get(v, v) if isinstance(v, str) else v for v in c)
                for c in calls]
    assert got == expected
    assert dialog.current_player_id == (1 if mode == "player" else None)


def test_a_press_in_the_ui_reaches_the_host_and_current_file_follows_the_first_column(make_dialog, screen):
    got = []
    dialog = make_dialog(category=False, column_num=3, item_event=lambda *args: got.append(args[0]))
    dialog.file_list = [record(i) for i in range(1, 4)]
    dialog.set_file_list()
    assert dialog.current_file() is None
    third, first = dialog.file_selection_lists[2], dialog.file_selection_lists[0]
    click(screen, first.item_list[0]["action_button"])
    click(screen, third.item_list[0]["action_button"])
    frame(screen)  # the press comes back through the next poll
    assert got == [1, 3]
    assert dialog.current_file() is dialog.file_list[0]


@pytest.mark.parametrize("current, loaded", [(7, 7), (9, 5), (None, 5)])
def test_a_category_reply_keeps_the_current_category_while_it_is_there(make_dialog, current, loaded, capsys):
    dialog = make_dialog(category=True)
    picked = []
    dialog.select_category = picked.append
    dialog.current_category_id = current
    dialog.refresh_data([{"id": 5, "name": "人物"}, {"id": 7, "name": "场景"}])
    assert picked == [loaded] and dialog.current_category_id == loaded
    assert dialog.category_list.item_list[1]["text"] == "场景"
    assert capsys.readouterr().out.startswith("data [{")
    dialog.refresh_data([])
    assert picked == [loaded] and dialog.category_list.item_list == []


def test_without_categories_a_reply_is_the_file_list(make_dialog):
    dialog = make_dialog(category=False)
    reply = [record(1), record(2)]
    dialog.refresh_data(reply)
    assert dialog.file_list is reply and len(dialog.file_selection_lists[0].item_list) == 2


def test_a_category_pick_in_the_ui_starts_its_load(make_dialog, screen):
    dialog = make_dialog(category=True)
    picked = []
    dialog.select_category = picked.append
    dialog.set_categories([{"id": 5, "name": "人物"}, {"id": 7.5, "name": "场景"}])
    frame(screen)
    click(screen, dialog.category_list.item_list[1]["button_element"])
    frames(screen, 3)
    # the row's widget id is the text "7_5"; the pick gives the category's own id
    assert picked == [7.5]
    assert (dialog.current_category_id, dialog.current_category) == (7.5, "场景")


def test_a_double_click_in_a_column_calls_the_host(make_dialog, mix):
    got = []
    dialog = make_dialog(category=False, column_num=2, item_double_click_event=lambda *a: got.append(a))
    dialog.file_list = [record(1, "甲"), record(2, "乙")]
    dialog.set_file_list()
    column = dialog.file_selection_lists[1]
    column.item_list[0]["selected"] = True
    event = pygame.event.Event(mix.UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION, ui_element=column)
    assert dialog.process_event(event) is True and got == [("乙", 2)]
    dialog.item_double_click_event = None
    assert dialog.process_event(event) is True and got == [("乙", 2)]
    other = pygame.event.Event(mix.UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION, ui_element=object())
    assert dialog.process_event(other) is False


def test_clicks_either_side_of_a_refresh_are_two_clicks(make_dialog, mix, screen):
    """A download finishing refreshes the columns between two clicks on a
    row: the second starts a click of its own, not a double click."""
    got = []
    dialog = make_dialog(category=False, item_double_click_event=lambda *a: got.append(a))
    dialog.file_list = [record(1, "甲"), record(2, "乙")]
    dialog.set_file_list()
    column = dialog.file_selection_lists[0]
    with quick_clicks(screen):
        click(screen, column.item_list[0]["button_element"])
        frames(screen, 2)
        drained(mix, dialog, {"type": mix.THUMB_LOAD_COMPLETE})
        click(screen, column.item_list[0]["button_element"])
        frames(screen, 3)
        assert column.item_list[0]["selected"] and got == []  # a click that selects, as the first did
        click(screen, column.item_list[0]["button_element"])  # a true double click still counts
        frames(screen, 3)
    assert got == [("甲", 1)]


# -- queue records --------------------------------------------------------------------


def drained(mix, dialog, *records):
    for r in records:
        dialog.event_queue.put(r)
    dialog.update(0.0)
    assert dialog.event_queue.empty()


def test_a_category_reply_is_applied_only_while_its_category_is_current(mix, make_dialog, library_board):
    dialog = make_dialog(category=True)
    dialog.current_category_id = 2
    shown = [record(9)]
    drained(mix, dialog, {"type": mix.CATEGORY_LOAD_COMPLETE, "category_id": 1, "file_list": [record(1)]})
    assert dialog.file_list == []
    drained(mix, dialog, {"type": mix.CATEGORY_LOAD_COMPLETE, "category_id": 2, "file_list": shown})
    assert dialog.file_list is shown and len(dialog.file_selection_lists[0].item_list) == 1
    drained(mix, dialog, {"type": mix.CATEGORY_LOAD_COMPLETE, "category_id": 2, "file_list": []})
    assert dialog.file_list == [] and dialog.file_selection_lists[0].item_list == []
    assert library_board.日志 == []


def test_failures_reach_the_user(mix, make_dialog, library_board):
    dialog = make_dialog(category=True)
    dialog.current_category_id = 2
    dialog.file_list = [record(9)]
    drained(mix, dialog,
            {"type": mix.CATEGORY_LOAD_COMPLETE, "category_id": 2, "file_list": None},
            {"type": mix.NETWORK_REQUEST_ERROR, "category_id": 2, "error": "boom"},
            {"type": mix.SAVE_IMAGE_COMPLETE, "file_path": None, "file_id": "1", "layer_visibility": {},
             "name": "猫", "change_pose": False, "error": "disk full"})
    assert dialog.file_list == [record(9)]
    # which category failed, and why where the load said
    assert library_board.日志 == ["素材列表加载失败，请稍后重试：分类「2」", "素材列表加载失败，请稍后重试：分类「2」：boom",
                              "图片保存失败：disk full"]


def highlighted(dialog):
    return [row["text"] for row in dialog.category_list.item_list if row["selected"]]


# what the load of a picked category may end with: the request failed, or
# the worker itself did
FAILED_LOADS = [
    ({"file_list": None}, "素材列表加载失败，请稍后重试：分类「场景」"),
    ({"file_list": None, "error": "ConnectionError: refused"}, "素材列表加载失败，请稍后重试：分类「场景」：ConnectionError: refused"),
    ({"error": "boom"}, "素材列表加载失败，请稍后重试：分类「场景」：boom"),
]


@pytest.mark.parametrize("shown_first", [True, False], ids=["after a shown category", "before any"])
@pytest.mark.parametrize("ending, says", FAILED_LOADS, ids=["request failed", "request failed, why said",
                                                           "worker failed"])
def test_after_a_failed_pick_the_highlighted_category_is_the_one_shown(mix, make_dialog, library_board, screen,
                                                                       monkeypatch, shown_first, ending, says):
    monkeypatch.setattr(screen.ui_manager, "mouse_double_click_time", -1.0)  # each click a pick of its own
    dialog = make_dialog(category=True)
    dialog.action_button_text = "打开"
    picked = []
    dialog.select_category = picked.append
    dialog.refresh_data([{"id": 1, "name": "人物"}, {"id": 2, "name": "场景"}])
    shown = [record(101, "猫咪"), record(102, "red apple")] if shown_first else []
    if shown_first:
        drained(mix, dialog, {"type": mix.CATEGORY_LOAD_COMPLETE, "category_id": 1, "file_list": shown})
        assert highlighted(dialog) == ["人物"]  # the rows' category, though picked for the user
    frame(screen)
    click(screen, dialog.category_list.item_list[1]["button_element"])
    frames(screen, 3)
    assert picked[-1] == 2 and highlighted(dialog) == ["场景"]
    kind = mix.CATEGORY_LOAD_COMPLETE if "file_list" in ending else mix.NETWORK_REQUEST_ERROR
    drained(mix, dialog, {"type": kind, "category_id": 2, **ending})
    assert library_board.日志 == [says]
    assert highlighted(dialog) == (["人物"] if shown_first else [])
    assert rows(dialog.file_selection_lists[0]) == [(r["name"], r["id"], "打开") for r in shown]
    assert dialog.current_category_id == (1 if shown_first else None)
    assert dialog.current_category == ("人物" if shown_first else None)
    # the category picked again loads and shows
    click(screen, dialog.category_list.item_list[1]["button_element"])
    frames(screen, 3)
    assert picked[-1] == 2 and highlighted(dialog) == ["场景"]
    drained(mix, dialog, {"type": mix.CATEGORY_LOAD_COMPLETE, "category_id": 2, "file_list": [record(201, "森林")]})
    assert highlighted(dialog) == ["场景"] and rows(dialog.file_selection_lists[0]) == [("森林", 201, "打开")]


@pytest.mark.parametrize("callback", [None, "raises"])
def test_a_missing_or_raising_result_callback_does_not_stop_the_drain(mix, make_dialog, callback, capsys):
    def raising(*args):
        raise ValueError("host bug")

    dialog = make_dialog(category=False, result_callback=raising if callback else None)
    dialog.file_list = [record(1)]
    saved = {"type": mix.SAVE_IMAGE_COMPLETE, "file_path": "p.png", "file_id": "1", "layer_visibility": {},
             "name": "n", "change_pose": False}
    drained(mix, dialog, saved, {"type": mix.THUMB_LOAD_COMPLETE})
    assert len(dialog.file_selection_lists[0].item_list) == 1
    if callback:
        assert "处理结果回调出错：host bug" in capsys.readouterr().out


# -- category loads and downloads against the loopback service ----------------------


def gets(service, name):
    return [r for r in service.requests if r["method"] == "GET" and name in r["path"]]


def test_a_category_load_fills_the_columns_and_downloads_its_assets(make_dialog, cloud_service, wait_until,
                                                                      library_board, capsys):
    folder = library_board.缩略图文件夹
    dialog = make_dialog(category=True, url="list-material", type=0, movie_id=None)
    dialog.select_category(1)
    assert pump(dialog, lambda: [r["id"] for r in dialog.file_list] == [101, 102, 103], wait_until)
    assert cloud_service.posted("list-material/") == [{"movie_id": None, "category_id": 1, "type": 0}]
    assert pump(dialog, lambda: os.path.exists(os.path.join(folder, "103.png")) and dialog.event_queue.empty(), wait_until)
    assert os.path.isfile(os.path.join(folder, "_", "101.zip"))
    assert os.path.isfile(os.path.join(folder, "101.png"))
    assert os.path.isfile(os.path.join(folder, "pkl", "101.pkl"))
    assert "_load_category_in_thread list-material/ {'movie_id': None, 'category_id': 1, 'type': 0} [{" in \
        capsys.readouterr().out

    # a second batch finds every preview and fetches nothing
    before = len(cloud_service.requests)
    dialog.download_all_file(dialog.file_list)
    assert cloud_service.requests[before:] == []


def test_a_material_whose_asset_fails_is_listed_and_said_in_the_window(make_dialog, cloud_service, wait_until,
                                                                        library_board, screen):
    folder = library_board.缩略图文件夹
    records = cloud_service.data["libraries"]["list-material"]["records"]
    records.insert(2, {"id": 104, "name": "破图", "file": "{files}/104.png", "category_id": 1})  # answers 404
    dialog = make_dialog(category=True, url="list-material", type=0, movie_id=None)
    dialog.select_category(1)
    assert pump(dialog, lambda: library_board.日志 and os.path.exists(os.path.join(folder, "103.png"))
                and dialog.event_queue.empty(), wait_until)
    assert [line for line in library_board.日志 if "破图" in line] == library_board.日志
    assert len(library_board.日志) == 1 and library_board.日志[0].startswith("素材下载失败：破图：")
    column = dialog.file_selection_lists[0]
    assert pump(dialog, lambda: (column.update(0.016), all(column.item_list[i].get("image_element")
                                                          for i in (0, 1, 3)))[1], wait_until)
    assert [(row["text"], bool(row.get("image_element"))) for row in column.item_list] == \
        [("猫咪", True), ("red apple", True), ("破图", False), ("蓝色气球", True)]


LOAD_LINE = "_load_category_in_thread list-material/ {'movie_id': None, 'category_id': 1, 'type': 0} "


@pytest.mark.parametrize("reply, shows", [
    ([record(i) for i in range(40000)], "[{'file': '', 'id': 0, 'name': '素材0'}, {'file': '', 'id': 1, "),
    ([record(1, name="长" * 2_000_000)], "[{'file': '', 'id': 1, 'name': '长长长"),
    ("文" * 2_000_000, "'文文文"),
    ({str(i): [i] * 50 for i in range(20000)}, "{'0': [0, 0, 0, 0, 0, 0, ...], '1': [1, 1, 1, 1, 1, 1, ...], "),
], ids=["many records", "long name", "long text", "many keys"])
def test_the_category_line_shows_a_reply_of_any_size_in_a_few_hundred_characters(
        make_dialog, cloud_service, capsys, reply, shows):
    dialog = make_dialog(category=True, url="list-material", type=0, movie_id=None)
    cloud_service.replies["list-material/"] = reply
    dialog._load_category_in_thread(1, dialog.url, dialog.type)
    (line,) = [line for line in capsys.readouterr().out.splitlines() if line.startswith("_load_category_in_thread")]
    assert line.startswith(LOAD_LINE + shows) and len(line) <= 500, line[:1000]


def test_a_failed_category_load_is_reported_and_downloads_nothing(make_dialog, cloud_service, wait_until,
                                                                  library_board):
    dialog = make_dialog(category=True, url="no-such-library", type=0)
    dialog.file_list = [record(9)]
    dialog.select_category(1)
    assert pump(dialog, lambda: library_board.日志, wait_until)
    assert library_board.日志 == [f"素材列表加载失败，请稍后重试：分类「1」：HTTPError: 404 Not Found from "
                              f"{cloud_service.url}no-such-library/"] and dialog.file_list == [record(9)]
    assert gets(cloud_service, "/") == []


# -- a sign in the window while a request is under way ------------------------------


@pytest.fixture
def stall(cloud_service, monkeypatch):
    """The service's waits (its reply delay, its slow route) held until the
    test opens the gate; `answered` records each wait that ended."""
    gate, answered = threading.Event(), []

    def pause(seconds):
        gate.wait(30)
        answered.append(seconds)
        return False

    monkeypatch.setattr(cloud_service, "pause", pause)
    yield SimpleNamespace(gate=gate, answered=answered)
    gate.set()


def drawn(screen):
    """The texts the window shows: every visible element that carries one."""
    return [e.text for e in screen.ui_manager.get_sprite_group().sprites()
            if getattr(e, "visible", False) and isinstance(getattr(e, "text", None), str)]


def opening_the_library(mix, library_board, cloud_service, make_dialog):
    cloud_service.delay = 1  # held at the gate
    library = mix.云库管理器(library_board, url="list-material", 显示矩形=mix.游戏矩形(0, 700, 0, 500),
                          隐藏矩形=mix.游戏矩形(1000, 1700, 1500, 2000))
    library.展现()
    return library.更新, lambda: library.clip.categories


def picking_a_category(mix, library_board, cloud_service, make_dialog):
    dialog = make_dialog(category=True, url="list-material", type=0)
    cloud_service.delay = 1
    dialog.select_category(1)
    return None, lambda: [r["name"] for r in dialog.file_list] == ["猫咪", "red apple", "蓝色气球"]


def downloading_a_material(mix, library_board, cloud_service, make_dialog):
    # the first asset is held, and the others queue behind it
    records = cloud_service.data["libraries"]["list-material"]["records"]
    records.insert(0, {"id": 105, "name": "慢图", "file": f"http://127.0.0.1:{cloud_service.port}/test/slow",
                       "category_id": 1})
    dialog = make_dialog(category=True, url="list-material", type=0)
    dialog.action_button_text = "打开"
    dialog.select_category(1)
    assert wait_for(lambda: (dialog.update(0.016), len(dialog.file_list) == 4)[1])
    column = dialog.file_selection_lists[0]
    return None, lambda: [row["button_state"] for row in column.item_list] == ["打开"] * 4


WAITS = [
    (opening_the_library, "AI思考中..."),
    (picking_a_category, "加载中..."),
    (downloading_a_material, "下载中.."),
]


@pytest.mark.parametrize("start, sign", WAITS, ids=["library opened", "category picked", "material downloading"])
def test_a_request_under_way_shows_a_sign_and_never_holds_a_frame(mix, library_board, cloud_service, make_dialog,
                                                                  screen, stall, start, sign):
    host_update, settled = start(mix, library_board, cloud_service, make_dialog)

    def step():
        if host_update:
            host_update()
        frame(screen)

    for _ in range(5):
        step()
        assert sign in drawn(screen)
    assert stall.answered == []  # every frame ran while the request was held
    stall.gate.set()
    assert wait_for(lambda: (step(), sign not in drawn(screen) and settled())[1], timeout=60)


def test_while_a_category_loads_another_can_be_picked_and_a_failure_ends_the_sign(make_dialog, cloud_service,
                                                                                  library_board, screen, stall):
    dialog = make_dialog(category=True, url="list-material", type=0)
    ended, load = [], dialog._load_category_in_thread

    def counted(*args):  # each load's thread, to the end of its reply
        try:
            return load(*args)
        finally:
            ended.append(args[0])

    dialog._load_category_in_thread = counted
    cloud_service.delay = 1
    dialog.select_category(1)
    frames(screen, 2)
    dialog.select_category(2)
    frames(screen, 2)
    assert "加载中..." in drawn(screen) and dialog.file_selection_lists[0].item_list == []
    stall.gate.set()
    assert wait_for(lambda: (frame(screen), [r["name"] for r in dialog.file_list] == ["森林", "待上传的场景"])[1])
    assert "加载中..." not in drawn(screen)
    # a load that fails ends its sign too, and the rows shown before come back
    # (its reply held until the sign has been seen: a loaded machine may
    # otherwise answer before the frame)
    stall.gate.clear()
    dialog.url = "no-such-library"
    dialog.select_category(1)
    frame(screen)
    assert "加载中..." in drawn(screen)
    stall.gate.set()
    assert wait_for(lambda: (frame(screen), library_board.日志)[1])
    assert library_board.日志[0].startswith("素材列表加载失败，请稍后重试：分类「1」：HTTPError: 404")
    assert len(library_board.日志) == 1 and "加载中..." not in drawn(screen)
    assert [row["text"] for row in dialog.file_selection_lists[0].item_list] == ["森林", "待上传的场景"]
    # the superseded load ends here too, not in a later test's output
    assert wait_for(lambda: sorted(ended) == [1, 1, 2])


# Picks of the categories 1 (人物) and 2 (场景), each from a url of its own
# whose load the test holds until it answers it: ("pick", category, url),
# ("answer", url); ("host", category, url) is a load the host runs itself,
# outside any pick. A url's reply is its rows; "bad" is a failed request,
# "raise" a worker that fails.
REPLIES = {"first": [record(101, "旧猫")], "again": [record(201, "新猫")], "shown": [record(301, "初猫")],
           "other": [record(401, "森林")], "bad": None}
FAILED = "素材列表加载失败，请稍后重试：分类「人物」"


@pytest.mark.parametrize("steps, names, said, loading, lit", [
    # the repeat failed, and the rows shown are 1's own from before
    ([("pick", 1, "shown"), ("answer", "shown"), ("pick", 1, "first"), ("pick", 1, "bad"), ("answer", "bad"),
      ("answer", "first")], ["初猫"], [FAILED], False, ["人物"]),
    # the repeat answered, then the first fails, by its request or its worker
    ([("pick", 1, "bad"), ("pick", 1, "again"), ("answer", "again"), ("answer", "bad")], ["新猫"], [], False,
     ["人物"]),
    ([("pick", 1, "raise"), ("pick", 1, "again"), ("answer", "again"), ("answer", "raise")], ["新猫"], [], False,
     ["人物"]),
    # the first answers while the repeat is still on its way, then the repeat
    ([("pick", 1, "first"), ("pick", 1, "again"), ("answer", "first")], [], [], True, []),
    ([("pick", 1, "first"), ("pick", 1, "again"), ("answer", "first"), ("answer", "again")], ["新猫"], [], False,
     ["人物"]),
    # another category picked in between
    ([("pick", 1, "first"), ("pick", 2, "other"), ("pick", 1, "again"), ("answer", "other"), ("answer", "first")],
     [], [], True, []),
    ([("pick", 1, "raise"), ("pick", 2, "other"), ("answer", "other"), ("answer", "raise")], ["森林"], [], False,
     ["场景"]),
    # a load of the host's own answers for the current category, as a record it puts would
    ([("pick", 1, "first"), ("host", 1, "again")], ["新猫"], [], False, ["人物"]),
], ids=["late rows after the repeat failed", "late failure after the repeat answered",
        "late worker failure after the repeat answered", "early answer of the first", "both answered in turn",
        "A B A", "A fails after B answered",
        "the host's own load"])
def test_a_superseded_load_never_answers_for_the_latest_pick(mix, make_dialog, library_board, screen, monkeypatch,
                                                             steps, names, said, loading, lit):
    def make_request(endpoint, data):
        if endpoint == "raise/":
            raise RuntimeError("boom")
        return REPLIES[endpoint[:-1]]

    monkeypatch.setattr(mix, "make_request", make_request)
    dialog = make_dialog(category=True, type=0)
    dialog.set_categories([{"id": 1, "name": "人物"}, {"id": 2, "name": "场景"}])
    gates, ended, load = {}, {}, dialog._load_category_in_thread

    def held(category_id, url, type):  # each load's thread waits for its answer
        assert gates[url].wait(60)
        try:
            return load(category_id, url, type)
        finally:
            ended[url].set()

    dialog._load_category_in_thread = held
    try:
        for step in steps:
            if step[0] == "pick":
                gates[step[2]], ended[step[2]] = threading.Event(), threading.Event()
                dialog.url = step[2]
                dialog.select_category(step[1])
            elif step[0] == "host":
                load(step[1], step[2], 0)
            else:
                gates[step[1]].set()
                assert ended[step[1]].wait(60)
            frame(screen)
        assert [row["text"] for row in dialog.file_selection_lists[0].item_list] == names
        assert library_board.日志 == said
        assert ("加载中..." in drawn(screen)) is loading
        assert highlighted(dialog) == lit
    finally:
        for gate in gates.values():
            gate.set()
        assert all(end.wait(60) for end in ended.values())


@pytest.fixture
def service_file(cloud_service):
    """service_file(name, source_name) -> the download URL of a copy of one
    of the service's files under another name."""

    def make(name, source="102.png"):
        files = os.path.join(cloud_service.root, "files")
        with open(os.path.join(files, source), "rb") as f:
            data = f.read()
        with open(os.path.join(files, name), "wb") as f:
            f.write(data)
        return cloud_service.files_url + name

    return make


@pytest.mark.parametrize(
    "id, url, stored, preview",
    [
        (7, "{files}102.png?size=large#top", "7.png", True),
        ("12", "{files}101.zip", "_/12.zip", True),
        (13, "{service_file:m13.ZIP:101.zip}", "_/13.ZIP", True),
        (14, "{service_file:noext:102.png}", "14", False),
        (15, "{service_file:pic.JPG:102.png}", "15.JPG", False),
    ],
    ids=["query", "zip", "upper-case ZIP", "no extension", "jpg"],
)
def test_a_download_is_stored_by_id_and_archives_are_unpacked(make_dialog, cloud_service, service_file,
                                                              library_board, id, url, stored, preview, capsys):
    folder = library_board.缩略图文件夹
    if url.startswith("{service_file:"):
        name, source = url[len("{service_file:"):-1].split(":")
        url = service_file(name, source)
    url = url.replace("{files}", cloud_service.files_url)
    dialog = make_dialog(category=False)
    target = os.path.join(folder, *stored.split("/"))
    assert dialog.download_file(url, id) == target
    assert os.path.isfile(target)
    assert os.path.isfile(os.path.join(folder, f"{id}.png")) == preview
    assert capsys.readouterr().out.startswith(f"开始下载: {stored.split('/')[-1]}")
    # stored files are not fetched again
    count = len(cloud_service.requests)
    assert dialog.download_file(url, id) == target
    assert len(cloud_service.requests) == count and capsys.readouterr().out == ""
    assert not [n for n in os.listdir(os.path.dirname(target)) if n.endswith(".tmp") or ".tmp." in n]


@pytest.mark.parametrize(
    "id, url, fetched, error",
    [
        (20, "{port}/test/404", True, "404"),
        (21, "{port}/test/truncated", True, "the download failed: IncompleteRead("),
        ("../escape", "{files}102.png", False, "not a plain file name"),
        ("a/b", "{files}102.png", False, "not a plain file name"),
        ("..", "{port}/files/noext", False, "not a plain file name"),
        (22, "file:///etc/passwd", False, "not http(s)"),
        (23, "{files}102.p%2Fng", False, "extension"),
    ],
    ids=["404", "truncated", "traversal", "separator", "dot-dot", "file scheme", "odd extension"],
)
def test_a_failed_or_refused_download_leaves_nothing(make_dialog, cloud_service, library_board, id, url, fetched,
                                                     error, capsys):
    folder = library_board.缩略图文件夹
    url = url.replace("{files}", cloud_service.files_url).replace("{port}", f"http://127.0.0.1:{cloud_service.port}")
    dialog = make_dialog(category=False)
    before = set(os.listdir(folder)) | set(os.listdir(os.path.dirname(folder)))
    assert dialog.download_file(url, id) is None
    out = capsys.readouterr().out
    assert out.splitlines()[-1].startswith(f"下载失败 {id}: ") and error in out
    assert set(os.listdir(folder)) | set(os.listdir(os.path.dirname(folder))) == before
    assert bool(gets(cloud_service, "/")) == fetched


class Sessions:
    """Stands for mix's requests: each session it makes is requests' own,
    with `before(method, url, kwargs)` run at each request."""

    def __init__(self, real, before):
        self.real, self.before = real, before

    def Session(self):
        session = self.real.Session()
        send = session.request

        def request(method, url, **kwargs):
            self.before(method, url, kwargs)
            return send(method, url, **kwargs)

        session.request = request
        return session


def test_downloads_have_time_outs(mix, make_dialog, cloud_service, monkeypatch):
    seen = []
    monkeypatch.setattr(mix, "requests", Sessions(mix.requests, lambda method, url, kwargs: seen.append(kwargs)))
    make_dialog(category=False).download_file(cloud_service.files_url + "102.png", 30)
    assert seen and seen[0]["stream"] is True and seen[0]["timeout"]


def test_two_batches_never_fetch_one_asset_at_once(mix, make_dialog, cloud_service, library_board, monkeypatch,
                                                   wait_until):
    """Batch A is held inside its fetch until batch B has finished; B must
    leave the asset to A instead of fetching it too."""
    entered, release = threading.Event(), threading.Event()

    def hold(method, url, kwargs):
        entered.set()
        release.wait(10)

    monkeypatch.setattr(mix, "requests", Sessions(mix.requests, hold))
    dialog = make_dialog(category=False)
    files = [record(40, file=cloud_service.files_url + "101.zip")]
    dialog.download_files_async(files)
    assert entered.wait(10)
    dialog.download_all_file(files)  # batch B, while A waits in its fetch
    release.set()
    assert pump(dialog, lambda: os.path.exists(os.path.join(library_board.缩略图文件夹, "40.png")), wait_until)
    assert len(gets(cloud_service, "101.zip")) == 1


@pytest.mark.parametrize("members", ["damaged", "wrong password", "no psd", "too many pixels", "AES"])
def test_an_archive_that_does_not_unpack_is_set_aside_and_fetched_again(make_dialog, cloud_service, service_file,
                                                                        library_board, wait_until, psd_kit,
                                                                        monkeypatch, capfd, members):
    from material_archives import write_encrypted_zip
    from PIL import Image

    folder = library_board.缩略图文件夹
    name = f"bad-{members.replace(' ', '-')}.zip"
    path = os.path.join(cloud_service.root, "files", name)
    if members == "damaged":
        with open(path, "wb") as f:
            f.write(b"PK\x03\x04 not really an archive")
    else:
        password = "other-pw" if members == "wrong password" else os.environ["DRUV_MATERIAL_PASSWORD"]
        content = b"hello"
        if members == "too many pixels":  # a 40 x 30 document under a limit of 1000 pixels
            psd = psd_kit.new(40, 30)
            psd_kit.layer(psd, "图", (10, 10))
            content = psd_kit.data(psd)
            monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1000)
        write_encrypted_zip(path, {"readme.txt" if members == "no psd" else "m.psd": content}, password)
    if members == "AES":  # as an archiver that encrypts with AES writes its member
        from helpers.psd import member_stored_as

        member_stored_as(path, 99, 0x1)
    dialog = make_dialog(category=False)
    url = cloud_service.files_url + name
    assert dialog.download_file(url, 50) is None
    assert not os.path.exists(os.path.join(folder, "_", "50.zip"))
    assert os.path.isfile(os.path.join(folder, "_", "50.zip.failed"))
    assert pump(dialog, lambda: library_board.日志, wait_until)
    assert library_board.日志 == ["素材解包失败，下次打开时重新下载：50"]
    if members == "AES":  # why, in one line, and no trace
        out, err = capfd.readouterr()
        assert "Traceback" not in err and any(line.startswith("ZIP文件不支持: ") for line in out.splitlines()), out
    dialog.download_file(url, 50)
    assert len(gets(cloud_service, name)) == 2


# -- saving composites ----------------------------------------------------------------


def composite(size, block=None):
    surface = pygame.Surface(size, pygame.SRCALPHA)
    surface.fill((0, 0, 0, 0))
    if block:
        surface.fill((200, 30, 30, 255), block)
    return surface


@pytest.mark.parametrize("block, size", [((10, 20, 100, 50), (100, 50)), (None, (300, 200))])
def test_a_saved_composite_is_cropped_to_its_visible_pixels(mix, make_dialog, library_board, block, size):
    got = []
    dialog = make_dialog(category=False, result_callback=lambda *args: got.append(args))
    visibility = {"a": True}
    dialog.change_pose = True
    dialog.sub_save_image(composite((300, 200), block), "12", visibility, "猫")
    dialog.update(0.0)
    [(path, file_id, layers, name, change_pose)] = got
    assert os.path.dirname(path) == library_board.缩略图文件夹 and path.endswith(".png")
    assert (file_id, name, change_pose) == ("12", "猫", True) and layers is visibility
    saved = pygame.image.load(path)
    assert saved.get_size() == size
    if block:
        assert saved.get_at((0, 0)) == (200, 30, 30, 255)


def test_save_image_returns_to_the_dialog_and_keeps_the_pose_flag_of_its_start(mix, make_dialog, library_board,
                                                                                  wait_until):
    got = []
    dialog = make_dialog(category=False, result_callback=lambda *args: got.append(args))

    class Picker:
        hidden = False

        def hide(self):
            self.hidden = True

    dialog.layer_manager = Picker()
    dialog.hide()
    dialog.change_pose = True
    dialog.save_image(composite((40, 30), (0, 0, 10, 10)), "12", {}, "猫")
    dialog.change_pose = False
    assert dialog.visible and dialog.layer_manager.hidden
    assert library_board.日志 == ["正常处理图层..."]
    assert pump(dialog, lambda: got, wait_until)
    assert got[0][4] is True


def test_a_failed_save_is_reported_not_lost(mix, make_dialog, library_board, capsys):
    got = []
    dialog = make_dialog(category=False, result_callback=lambda *args: got.append(args))
    dialog.sub_save_image("not a surface", "12", {}, "猫")
    dialog.update(0.0)
    assert got == [] and library_board.日志[0].startswith("图片保存失败：")
    assert capsys.readouterr().out.startswith("图片保存失败：")


# -- the layer picker hand-off ---------------------------------------------------------


@pytest.fixture
def picker_class(mix, monkeypatch):
    """A stand-in layer manager that records what the dialog does with it."""

    class Picker:
        made = []

        def __init__(self, **kwargs):
            self.kwargs = kwargs
            self.layer_visibility = {"previous": True}
            self.calls = []
            Picker.made.append(self)

        def show(self):
            self.calls.append("show")

        def load_folder_structure(self, cache_key, name):
            self.calls.append(("load", cache_key, name))

    monkeypatch.setattr(mix, "LayerManagerPanel", Picker, raising=False)
    return Picker


@pytest.mark.parametrize(
    "given, info, expected, change_pose",
    [
        ({"x": True}, '{"layer_visibility": {"y": true}}', "GIVEN", True),
        ({}, '{"layer_visibility": {"y": true}}', {"y": True}, False),
        (None, '{"layer_visibility": {}}', {}, False),
        (None, "", {}, False),
        (None, "{not json", {}, False),
        (None, '["layer_visibility"]', {}, False),
        (None, "NO ROW", {}, False),
    ],
    ids=["caller's map", "empty map", "empty stored map", "no info", "malformed", "not an object", "no row"],
)
def test_open_photo_builder_picks_the_starting_map(mix, make_dialog, picker_class, library_board, screen, given,
                                                   info, expected, change_pose):
    dialog = make_dialog(category=False, item_event=lambda *args: None)
    dialog.file_list = [record("12", "猫", info=info if info != "NO ROW" else "")]
    dialog.set_file_list()
    if info != "NO ROW":
        click(screen, dialog.file_selection_lists[0].item_list[0]["action_button"])
        frame(screen)
    dialog.open_photo_builder("12", "猫", layer_visibility=given)
    [picker] = picker_class.made
    assert picker.layer_visibility == (given if expected == "GIVEN" else expected)
    if expected == "GIVEN":
        assert picker.layer_visibility is given
    assert dialog.change_pose is change_pose
    assert picker.calls == ["show", ("load", "12", "猫")] and library_board.画布激活 is False
    assert picker.kwargs == {"manager": dialog.ui_manager, "rect": dialog.relative_rect, "container": dialog,
                             "current_directory": library_board.缩略图文件夹, "callback": dialog.save_image}
    dialog.open_photo_builder("13", "狗")
    assert len(picker_class.made) == 1 and picker.calls[-1] == ("load", "13", "狗")
