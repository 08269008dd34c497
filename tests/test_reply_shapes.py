"""Replies of the wrong shape from the material service: a reply that is no
list of records is a failed request (the failure line once, the list keeps
what it had), a row the list cannot show is skipped and counted in one line,
and the host's frame goes on in every case."""
import pygame
import pytest

FAILED = "请求出错，请截图联系管理员："

CATEGORY = {"id": 1, "name": "好"}
FILE = {"id": 5, "name": "好", "file": ""}

# (reply with the good row put in for "GOOD", rows skipped; None: a failed request)
REPLIES = [
    ({"detail": "rate limited"}, None),
    (5, None),
    ("好", None),
    ([None, "GOOD"], 1),
    ([1, 2, "GOOD"], 2),
    (["x", "GOOD"], 1),
    ([{"name": "无编号"}, "GOOD"], 1),
    ([{"id": 9}, "GOOD"], 1),
    ([{"id": None, "name": "空编号"}, "GOOD"], 1),
]
IDS = ["detail", "a number", "a text", "null", "numbers", "text", "no-id", "no-name", "null-id"]
# what a failed request of each says, as the last line of its stack trace
SAID = {dict: "a dict", int: "an int", str: "a str"}


def filled(reply, good):
    return [good if row == "GOOD" else row for row in reply] if isinstance(reply, list) else reply


def skipped_lines(out):
    return [line for line in out if line.startswith("已跳过不完整的记录：")]


@pytest.mark.parametrize("reply, skipped", REPLIES, ids=IDS)
def test_a_listing_of_the_wrong_shape_through_the_library(mix, library_board, cloud_service, wait_until, capsys,
                                                          reply, skipped):
    library = mix.云库管理器(library_board, url="list-material", 隐藏矩形=mix.游戏矩形(1000, 1700, 1500, 2000),
                          显示矩形=mix.游戏矩形(0, 700, 0, 500))

    def frames_until(condition):
        # the host's frame: the manager's 更新 and the UI's update, which drains the dialog's queue
        return wait_until(lambda: (library.更新(), library.clip.update(0.016), condition())[-1], timeout=60)

    library.展现()
    assert frames_until(lambda: len(library.clip.file_list) == 3)
    capsys.readouterr()
    cloud_service.replies["list-material-category/"] = filled(reply, CATEGORY)
    library.展现()
    assert frames_until(lambda: not library.loading.visible)
    for _ in range(5):
        library.更新(), library.clip.update(0.016)
    out, err = capsys.readouterr()
    out = out.splitlines()
    names = [row["text"] for row in library.clip.category_list.item_list]
    if skipped is None:
        said = f"ValueError: the reply to 'list-material-category/' is {SAID[type(reply)]}, not a list of records"
        assert [line for line in out if line.startswith(FAILED)] == [FAILED + said] and names == ["人物", "场景"]
        assert err.splitlines()[-1] == said
        assert library_board.日志 == ["素材库加载失败，请稍后重试：" + said]  # why, in the window
    else:
        assert FAILED not in out and names == ["好"]
        assert skipped_lines(out) == [f"已跳过不完整的记录：{skipped} 条（list-material-category/）"]


@pytest.mark.parametrize("reply, skipped", REPLIES, ids=IDS)
def test_a_file_reply_of_the_wrong_shape_through_the_dialog(mix, screen, library_board, cloud_service, wait_until,
                                                            capsys, reply, skipped):
    dialog = mix.CloudDialog(pygame.Rect(0, 0, 700, 500), screen.ui_manager, category=True, url="list-material",
                             type=0, current_directory=library_board.缩略图文件夹, 画板=library_board)
    old = {"id": 9, "name": "旧的", "file": ""}
    dialog.file_list = [old]
    dialog.set_file_list()
    cloud_service.replies["list-material/"] = filled(reply, FILE)
    dialog.select_category(1)
    done = (lambda: library_board.日志) if skipped is None else (lambda: dialog.file_list == [FILE])
    assert wait_until(lambda: (dialog.update(0.016), done())[1], timeout=60)
    out, err = capsys.readouterr()
    out = out.splitlines()
    if skipped is None:
        said = f"ValueError: the reply to 'list-material/' is {SAID[type(reply)]}, not a list of records"
        assert [line for line in out if line.startswith(FAILED)] == [FAILED + said] and dialog.file_list == [old]
        assert err.splitlines()[-1] == said
        assert library_board.日志 == ["素材列表加载失败，请稍后重试：分类「1」：" + said]  # which one, and why
    else:
        assert FAILED not in out
        assert skipped_lines(out) == [f"已跳过不完整的记录：{skipped} 条（list-material/）"]
        assert [row["text"] for row in dialog.file_selection_lists[0].item_list] == ["好"]
