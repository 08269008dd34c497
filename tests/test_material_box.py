"""素材生成框: the movie's elements load behind the loading overlay into the
material list; selected materials become generation tasks for the host."""
import threading

import pytest
from ui_driving import click, frame


@pytest.fixture
def make_box(mix, board, cloud_service):
    """make_box(callback=None, **kwargs): a box whose requests go to the
    loopback service."""

    def make(callback=None, **kwargs):
        kwargs.setdefault("横坐标", 40)
        kwargs.setdefault("纵坐标", 20)
        return mix.素材生成框(board, callback or (lambda *a: None), **kwargs)

    return make


def rows(box):
    return [(row["text"], row["object_id"]) for row in box.素材列表组件.item_list]


def pick(screen, widget, index):
    """Selects a row the way the user does: a click on its text."""
    click(screen, widget.item_list[index]["button_element"])


def load(box, wait_until):
    """Waits for the box's request and hands the reply over in 更新."""
    assert wait_until(lambda: box.loading.请求完成)
    box.更新()
    assert not box.loading.可见


def test_showing_loads_the_movies_elements_from_the_service(make_box, cloud_service, wait_until):
    box = make_box()
    box.画板.全局配置.id = 7
    box.展现()
    assert box.可见 and not box.画板.画布激活 and box.loading.可见
    load(box, wait_until)
    assert cloud_service.posted("list-element/") == [{"movie_id": 7}]
    assert box.素材按钮列表 == [("女孩", 11), ("[背景]森林", 12), ("red apple", 13)]
    # ids and names pygame_gui would refuse are shown as valid texts
    assert rows(box) == [("女孩", "11"), ("[背景]森林", "12"), ("red apple", "13")]


def test_one_overlay_serves_every_opening_and_a_hidden_box_drops_its_reply(make_box, cloud_service, wait_until):
    cloud_service.delay = 0.3
    box = make_box()
    box.展现()
    overlay = box.loading
    box.隐藏()
    assert not overlay.可见
    assert wait_until(lambda: len(cloud_service.posted("list-element/")) == 1)
    box.展现()
    assert box.loading is overlay
    load(box, wait_until)
    assert len(rows(box)) == 3


@pytest.mark.parametrize(
    "reply, shown, printed",
    [
        ([{"id": 1, "name": "甲", "use": True}, {"id": 2, "name": "乙", "use": 1.0}, {"id": 3, "name": "丙", "use": 2}],
         [("[背景]甲", 1), ("[背景]乙", 2), ("丙", 3)], ""),
        ([{"id": 1, "name": "甲", "use": 0}, {"id": 2, "name": "乙", "use": 0}, {"id": 3, "name": "丙"}],
         [("甲", 1), ("乙", 2)], "处理数据时出错: 'use'\n"),
        ([{"id": 1, "name": "甲", "use": 0}, "not a record"], [("甲", 1)], "处理数据时出错: 'str' object has no attribute 'get'\n"),
        ([], [], ""),
    ],
    ids=["use-values", "missing-use", "not-a-record", "empty"],
)
def test_list_replies_become_the_material_rows(make_box, capsys, reply, shown, printed):
    box = make_box()
    box.成功刷新数据([{"id": 9, "name": "旧", "use": 0}])
    box.成功刷新数据(reply)
    assert box.素材按钮列表 == shown and box.数据列表 is reply
    assert [text for text, _ in rows(box)] == [text for text, _ in shown]
    assert capsys.readouterr().out == printed
    assert box.画板.日志 == []


@pytest.mark.parametrize("reply", [None, {"error": "busy"}, "text"])
def test_a_failed_request_keeps_the_previous_rows_and_is_reported(make_box, reply):
    box = make_box()
    previous = [{"id": 9, "name": "旧", "use": 0}]
    box.成功刷新数据(previous)
    box.成功刷新数据(reply)
    assert box.素材按钮列表 == [("旧", 9)] and box.数据列表 is previous and rows(box) == [("旧", "9")]
    assert box.画板.日志 == ["素材列表加载失败"]


def test_tasks_are_added_refused_removed_and_cleared(make_box, screen):
    box = make_box()
    box.展现()
    box.loading.隐藏()
    box.成功刷新数据([{"id": 5, "name": "旧名", "use": 0}, {"id": 5, "name": "猫", "use": 1},
                     {"id": "a.b", "name": "red apple", "use": 0}, {"id": 7, "name": "猫", "use": 0}])
    for index in (0, 1, 3, 2):  # the last element carrying id 5 names its task; "猫" again is refused
        pick(screen, box.素材列表组件, index)
        frame(screen)
        box.添加选中素材到任务()
    assert box.任务列表 == [{"id": 5, "name": "猫", "use": 1, "state": "等待中"},
                        {"id": "a.b", "name": "red apple", "use": 0, "state": "等待中"}]
    assert [row["text"] for row in box.任务列表组件.item_list] == ["猫", "red apple"]
    box.移除选中任务()  # nothing selected
    assert len(box.任务列表) == 2
    pick(screen, box.任务列表组件, 1)
    frame(screen)
    assert box.获取选中任务() == [("red apple", "a.b")]
    box.移除任务按钮.command()
    assert [task["id"] for task in box.任务列表] == [5]
    handed = box.任务列表
    box.清空任务列表()
    assert box.任务列表 == [] and handed == [{"id": 5, "name": "猫", "use": 1, "state": "等待中"}]


@pytest.mark.parametrize("info, extra", [(None, ()), (0, (0,)), ("", ("",))])
def test_start_hands_the_task_list_to_the_host(make_box, info, extra):
    got = []
    box = make_box(lambda *args: got.append((args, box.可见)), 信息=info)
    box.展现()
    box.开始生成任务()  # an empty list does nothing
    assert got == [] and box.可见
    box.成功刷新数据([{"id": 1, "name": "甲", "use": 0}])
    box.添加到任务列表("显示名不用", 1)
    box.完成按钮.command()
    assert got == [((box.任务列表, *extra), False)]
    assert not box.loading.可见 and box.画板.画布激活


def test_the_start_button_follows_the_generation_thread_at_showing(make_box):
    box = make_box()
    gate = threading.Event()
    box.画板.生成任务线程 = threading.Thread(target=gate.wait, args=(10,), daemon=True)
    box.画板.生成任务线程.start()
    try:
        box.展现()
        assert not box.完成按钮.clip.is_enabled
    finally:
        gate.set()
        box.画板.生成任务线程.join(10)
    assert not box.完成按钮.clip.is_enabled  # set only at showing
    box.隐藏()
    box.展现()
    assert box.完成按钮.clip.is_enabled
    box.画板.生成任务线程 = None
    box.展现()
    assert box.完成按钮.clip.is_enabled


def test_refreshing_keeps_one_set_of_widgets(make_box, mix):
    box = make_box()
    for _ in range(3):
        box.刷新素材列表()
    lists, buttons = box.素材列表组件, (box.加入任务按钮, box.移除任务按钮)
    box.刷新素材列表()
    assert box.素材列表组件 is lists and (box.加入任务按钮, box.移除任务按钮) == buttons


@pytest.mark.filterwarnings("ignore:Label Rect is too small")
def test_layout_at_half_scale(mix, half_screen, board_class):
    board = board_class(half_screen, 窗口宽度=1600, 窗口高度=1200, 画布宽度=1000, 画布高度=500)
    box = mix.素材生成框(board, print, 居中=True)
    box.刷新素材列表()
    assert (box.横坐标, box.纵坐标) == (300, 300) and (box.宽度, box.高度) == (1000, 600)
    assert tuple(box.面板.clip.relative_rect) == (150, 150, 500, 300)
    assert tuple(box.素材列表组件.relative_rect) == (25, 45, 175, 180)
    assert tuple(box.任务列表组件.relative_rect) == (300, 45, 175, 180)
    # three buttons of 200 with gaps of 50: x0 = (1000 - 700) // 2
    assert [b.clip.relative_rect.x for b in (box.清空按钮, box.取消按钮, box.完成按钮)] == [75, 200, 325]
    assert tuple(box.加入任务按钮.clip.relative_rect) == (200, 100, 100, 25)
    assert box.移除任务按钮.clip.relative_rect.y == 150


# -- opened beside the shot configuration box ------------------------------------------


def draw_order(panel):
    """Where every sprite a form's panel draws comes in the UI's drawing
    order: the panel, its container and all that the container holds,
    however deep."""
    drawn = panel.ui_manager.get_sprite_group().sprites()
    sprites, containers = {panel}, [panel.get_container()]
    while containers:
        container = containers.pop()
        sprites.add(container)
        for element in container.elements:
            sprites.add(element)
            inner = element.get_container() if hasattr(element, "get_container") else None
            if inner is not None and inner is not container:
                containers.append(inner)
    return {drawn.index(s) for s in sprites if s.alive()}


@pytest.mark.parametrize("order", [["配置", "生成"], ["生成", "配置"], ["配置", "生成", "配置"],
                                   ["生成", "配置", "隐藏配置", "配置"], ["配置", "生成"] * 15])
def test_the_box_opened_last_is_drawn_whole_over_the_other(mix, board, make_box, order):
    boxes = {"配置": mix.分镜配置框(board, print, 横坐标=20, 纵坐标=10), "生成": make_box()}
    for step in order:
        if step.startswith("隐藏"):
            boxes[step[2:]].隐藏()
        else:
            boxes[step].展现()
            top, other = boxes[step], boxes["生成" if step == "配置" else "配置"]
            if other.可见:
                assert min(draw_order(top.面板.clip)) > max(draw_order(other.面板.clip)), step
    # the loading overlay stays over its box however often the two take turns
    overlay = boxes["生成"].loading
    assert min(draw_order(overlay.面板.clip)) > max(draw_order(boxes["生成"].面板.clip))
