"""分镜配置框: the storyboard's item and background names in two lists,
written into the shot's inputs by their rows' "写入" buttons."""
import pygame_gui
import pytest
from ui_driving import click, frame


def shot(items, backgrounds):
    from druv.media import 字典

    return 字典({"序号": 1, "物品": items, "背景": backgrounds})


@pytest.fixture
def comma_split(mix, monkeypatch):
    """A host whose splitter keeps the spaces around its pieces."""
    monkeypatch.setattr(mix, "自动断句", lambda text: text.split(","))


@pytest.fixture
def make_box(mix, board):
    def make(shots=(), **kwargs):
        board.所有分镜 = list(shots)
        kwargs.setdefault("横坐标", 50)
        kwargs.setdefault("纵坐标", 20)
        return mix.分镜配置框(board, kwargs.pop("回调", lambda *a: None), **kwargs)

    return make


@pytest.mark.parametrize(
    "shots, items, backgrounds",
    [
        ([], set(), set()),
        ([("无", "无"), ("", ""), (" , ,", "  ")], set(), set()),
        ([("苹果, 苹果 ,香蕉", "森林"), ("香蕉", "森林 , 海边")], {"苹果", "香蕉"}, {"森林", "海边"}),
        ([("无,桌子", "桌子")], {"无", "桌子"}, {"桌子"}),
        ([("red apple", "无")], {"red apple"}, set()),
    ],
    ids=["no-shots", "nothing", "duplicates", "无-as-a-piece", "spaces-inside"],
)
def test_names_are_gathered_from_every_shot(make_box, comma_split, shots, items, backgrounds):
    box = make_box([shot(i, b) for i, b in shots])
    result = box.汇总物品背景列表()
    assert result == (box.背景按钮列表, box.物品按钮列表)
    assert all(a == b for a, b in box.物品按钮列表 + box.背景按钮列表)
    assert {a for a, _ in box.物品按钮列表} == items and len(box.物品按钮列表) == len(items)
    assert {a for a, _ in box.背景按钮列表} == backgrounds and len(box.背景按钮列表) == len(backgrounds)


def test_names_are_listed_in_the_order_the_shots_name_them(make_box, comma_split):
    """The same storyboard lists the same rows in every run: each name where
    a shot first names it, not in a set's order (which changes with the
    process's string hashing)."""
    names = [f"物品{k}" for k in range(12)]
    box = make_box([shot(",".join(names[:7]), "海边,森林"), shot(",".join(names[5:][::-1]), "森林,小屋,海边")])
    box.汇总物品背景列表()
    assert [a for a, _ in box.物品按钮列表] == names[:7] + names[7:][::-1]
    assert [a for a, _ in box.背景按钮列表] == ["海边", "森林", "小屋"]


def test_write_buttons_append_names_to_the_inputs(make_box, screen):
    box = make_box([shot("苹果，香蕉", "森林")])
    box.展现()
    assert not box.画板.画布激活 and box.可见 and box.visible
    items = {row["text"]: row for row in box.物品列表组件.item_list}
    assert [row["action_button"].text for row in items.values()] == ["写入", "写入"]
    box.物品输入框.设置文本("香蕉")  # typed by hand: not written a second time
    for name in ("香蕉", "苹果", "香蕉"):
        click(screen, items[name]["action_button"])
        frame(screen)
    assert box.物品输入框.获取文本() == "香蕉，苹果"  # joined as the documents join names
    assert items["香蕉"]["action_button"].text == "已写入"
    click(screen, box.背景列表组件.item_list[0]["action_button"])
    frame(screen)
    assert box.背景输入框.获取文本() == "森林"
    box.展现()  # every opening starts the rows as "写入" and presets the inputs
    assert {row["button_state"] for row in box.物品列表组件.item_list} == {"写入"}
    assert box.物品输入框.获取文本() == "" and box.背景输入框.获取文本() == ""


@pytest.mark.parametrize("info, extra", [(None, ()), (0, (0,)), ("", ("",)), ("第3镜", ("第3镜",))])
def test_confirm_hides_clears_then_calls_back(make_box, info, extra):
    seen = []

    def callback(*args):
        seen.append((args, box.可见, box.物品输入框.获取文本(), box.画板.画布激活))

    box = make_box(回调=callback, 信息=info, 默认物品="构造时的物品")
    box.展现(默认物品="苹果,香蕉")
    assert box.物品输入框.获取文本() == "苹果,香蕉" and box.背景输入框.获取文本() == ""
    box.完成按钮.command()
    assert seen == [(("苹果,香蕉", "", *extra), False, "", True)]


def test_cancel_keeps_the_inputs_and_showing_without_defaults_empties_them(make_box):
    box = make_box(默认物品="苹果", 默认背景="森林")
    assert box.画板.画布激活 and not box.可见
    box.展现(默认物品="苹果", 默认背景="森林")
    box.取消按钮.command()
    assert not box.可见 and box.画板.画布激活
    assert box.物品输入框.获取文本() == "苹果" and box.背景输入框.获取文本() == "森林"
    box.展现()
    assert box.默认物品 is None and box.物品输入框.获取文本() == "" and box.背景输入框.获取文本() == ""


@pytest.mark.filterwarnings("ignore:Label Rect is too small")
def test_layout_at_half_scale(mix, half_screen, board_class):
    board = board_class(half_screen, 窗口宽度=1600, 窗口高度=1200, 画布宽度=1000, 画布高度=500)
    box = mix.分镜配置框(board, print, 居中=True)
    box.展现()
    # 1000 x 600 centred in 1600 x 1200, shown at 0.5
    assert tuple(box.面板.clip.relative_rect) == (150, 150, 500, 300)
    assert tuple(box.物品列表组件.relative_rect) == (50, 45, 150, 180)
    assert tuple(box.背景列表组件.relative_rect) == (300, 45, 150, 180)
    assert box.物品列表组件.object_ids[-1] == "#item_list_panel"
    # buttons of 200 with a gap of 50, centred: x0 = (1000 - 450) // 2
    assert box.取消按钮.clip.relative_rect.x == 137 and box.完成按钮.clip.relative_rect.x == 262
    # the field ends where a 100-unit label's would, and starts after its label, which at 0.5 needs more
    # room than 100 units for its text (test_the_input_labels_are_not_covered_by_their_fields)
    field = box.物品输入框.clip.relative_rect
    assert (field.y, field.height, field.right) == (225, 24, 240) and field.x > 100


@pytest.mark.parametrize("desktop_size", [(1920, 1080), (1024, 768), (800, 600)], ids=["fit 1", "fit 0.8", "fit 0.625"])
def test_the_input_labels_are_not_covered_by_their_fields(mix, make_screen, board_class, desktop_size):
    """The theme's font keeps its size at any fit ratio: a label laid out
    in design units still holds its whole text, left of its field."""
    screen = make_screen(1280, 720, desktop_size=desktop_size)
    box = mix.分镜配置框(board_class(screen, 1280, 720), lambda *a: None, 居中=True)
    box.展现()
    labels = {e.text: e for e in screen.ui_manager.get_sprite_group().sprites()
              if isinstance(e, pygame_gui.elements.UILabel) and e.text.startswith("当前分镜")}
    for text, field in (("当前分镜物品:", box.物品输入框), ("当前分镜背景:", box.背景输入框)):
        label = labels[text]
        assert label.font.size(text)[0] <= label.rect.width and label.rect.right <= field.clip.rect.left, text


@pytest.mark.parametrize("desktop_size", [(1920, 1080), (1024, 768), (800, 600)], ids=["fit 1", "fit 0.8", "fit 0.625"])
def test_every_label_of_the_box_shows_its_whole_text(mix, make_screen, board_class, desktop_size):
    """The box's title and labels, at each fit ratio: each rectangle holds
    its text both ways, and pygame_gui has cut none short."""
    import warnings

    screen = make_screen(1280, 720, desktop_size=desktop_size)
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        box = mix.分镜配置框(board_class(screen, 1280, 720), lambda *a: None, 居中=True)
        box.展现()
    cut = [str(w.message) for w in said if "too small" in str(w.message)]
    assert cut == [], cut
    labels = [e for e in screen.ui_manager.get_sprite_group().sprites()
              if isinstance(e, pygame_gui.elements.UILabel) and e.alive()]
    assert len(labels) == 5
    for label in labels:
        width, height = label.font.size(label.text)
        assert width <= label.rect.width and height <= label.rect.height, (label.text, label.rect)


@pytest.mark.parametrize("typed, pressed, written", [
    ("", ["苹果", "香蕉"], "苹果，香蕉"),
    ("香蕉", ["香蕉"], "香蕉"),
    ("苹果, 香蕉", ["香蕉", "苹果"], "苹果, 香蕉"),  # however the names there are set apart
    ("香蕉皮", ["香蕉"], "香蕉皮，香蕉"),  # a longer name is another name
], ids=["empty", "the same name", "both there", "a name holding it"])
def test_a_name_already_in_the_input_is_not_written_again(make_box, typed, pressed, written):
    box = make_box([shot("苹果，香蕉", "森林")])
    box.展现()
    box.物品输入框.设置文本(typed)
    for name in pressed:
        assert box.处理物品按钮点击(name, "写入") == "已写入"
    assert box.物品输入框.获取文本() == written


def test_a_name_the_input_holds_is_not_offered(make_box):
    box = make_box([shot("苹果，香蕉，梨", "森林，海边")])
    box.展现(默认物品="香蕉，梨", 默认背景="海边")
    states = {row["text"]: row["button_state"] for row in box.物品列表组件.item_list}
    assert states == {"苹果": "写入", "香蕉": "已写入", "梨": "已写入"}
    states = {row["text"]: row["button_state"] for row in box.背景列表组件.item_list}
    assert states == {"森林": "写入", "海边": "已写入"}


def test_a_name_no_shot_uses_any_more_stays_in_the_lists(make_box):
    """A shot's only 气球 taken out and confirmed: the box shown again still
    offers it, so it can be put back."""
    shots = [shot("气球，太阳", "小镇"), shot("太阳", "远山")]
    box = make_box(shots)
    box.展现()
    shots[0].填写("物品", "太阳")
    shots[0].填写("背景", "远山")
    box.展现()
    assert {name for name, _ in box.物品按钮列表} == {"气球", "太阳"}
    assert {name for name, _ in box.背景按钮列表} == {"小镇", "远山"}


def test_the_rows_follow_what_the_user_does_to_the_inputs(make_box, screen):
    """Cleared, the input takes its names back: their rows read "写入" again
    and put them back when pressed; a name typed by hand reads "已写入"."""
    import pygame
    from ui_driving import frames, post_key, post_text

    box = make_box([shot("苹果，香蕉", "森林")])
    box.展现()
    items = {row["text"]: row for row in box.物品列表组件.item_list}

    def shown():
        return {name: row["action_button"].text for name, row in items.items()}

    click(screen, items["苹果"]["action_button"])
    frame(screen)
    assert box.物品输入框.获取文本() == "苹果" and shown() == {"苹果": "已写入", "香蕉": "写入"}
    click(screen, box.物品输入框.clip)  # the user empties the field: all of it selected, then deleted
    post_key(pygame.K_a, "a", mod=pygame.KMOD_CTRL)
    post_key(pygame.K_BACKSPACE, "\b")
    frames(screen, 2)
    assert box.物品输入框.获取文本() == "" and shown() == {"苹果": "写入", "香蕉": "写入"}
    click(screen, items["苹果"]["action_button"])
    frame(screen)
    assert box.物品输入框.获取文本() == "苹果" and shown() == {"苹果": "已写入", "香蕉": "写入"}
    click(screen, box.物品输入框.clip)
    post_key(pygame.K_END)
    post_text("，香蕉")
    frames(screen, 2)
    assert box.物品输入框.获取文本() == "苹果，香蕉" and shown() == {"苹果": "已写入", "香蕉": "已写入"}
