"""Names from the material service (categories, materials, elements, a
PSD's layers and groups) reach pygame_gui made fit to draw: no NUL or other
C0 control (tab and newline stay), no lone surrogate, at most 1,000
characters. Before, one such name raised out of the host's frame."""
import pygame
import pytest
from ui_driving import frame

LONG = "名" * 200_000
CUT = "名" * 999 + "…"

# (the service's name, what the widget shows)
NAMES = [
    ("猫\x00咪", "猫咪"),
    ("a\x01\x1b\x7fb\r", "a\x7fb"),
    ("两行\n\t缩进", "两行\n\t缩进"),
    ("半个\ud800字", "半个\ufffd字"),
    (LONG, CUT),
    ("x" * 1000, "x" * 1000),
    ("\x00" * 5000 + "y" * 1001, "y" * 999 + "…"),
    (12, "12"),
]
IDS = ["nul", "controls", "tab-newline", "surrogate", "long", "at-the-limit", "long-after-dropping", "number"]


def shown(button):
    return button.text


@pytest.mark.parametrize("name, text", NAMES, ids=IDS)
def test_a_state_button_list_draws_the_cleaned_name_and_keeps_the_row(mix, screen, name, text):
    lst = mix.StateButtonList(pygame.Rect(0, 0, 400, 300), screen.ui_manager)
    lst.set_state_item_list([(name, "7")], state_list=[name])
    frame(screen)
    row = lst.item_list[0]
    assert shown(row["button_element"]) == text and shown(row["action_button"]) == text
    assert row["text"] is name and row["button_state"] is name  # the owner's data stays as given


@pytest.mark.parametrize("id", ["7", "a.b c", "\ud800", "i" * 64, "i" * 65, LONG, LONG + "x"])
def test_widget_ids_from_service_ids_are_short_and_distinct(mix, screen, id):
    lst = mix.StateButtonList(pygame.Rect(0, 0, 400, 300), screen.ui_manager)
    lst.set_state_item_list([("名字", id), ("名字", id + "!")])
    first, second = (row["button_element"].object_ids[-1] for row in lst.item_list)
    assert len(first) <= 64 and first != second and "." not in first and " " not in first
    assert first == (id if len(id) <= 64 and id.isalnum() else first)
    assert lst.item_list[0]["object_id"] is id  # the row keeps the service's id


def test_a_text_that_needs_nothing_is_passed_on_as_it_is(mix, screen):
    name = "森林 " * 10
    lst = mix.StateButtonList(pygame.Rect(0, 0, 400, 300), screen.ui_manager)
    lst.set_state_item_list([(name, "1")])
    assert lst.item_list[0]["button_element"].text is name


@pytest.fixture
def dialog(mix, screen, library_board):
    return mix.CloudDialog(pygame.Rect(0, 0, 800, 600), screen.ui_manager, column_num=2,
                           current_directory=library_board.缩略图文件夹, 画板=library_board)


def test_categories_and_files_with_such_names_are_listed(dialog, screen):
    names = [name for name, _ in NAMES]
    dialog.set_categories([{"id": i, "name": name} for i, name in enumerate(names)])
    dialog.file_list = [{"id": i, "name": name, "file": ""} for i, name in enumerate(names)]
    dialog.set_file_list()
    frame(screen)
    assert [row["text"] for row in dialog.category_list.item_list] == [text for _, text in NAMES]
    built = [row["button_element"].text for column in dialog.file_selection_lists for row in column.item_list
             if row["button_element"] is not None]
    assert built and set(built) <= {text for _, text in NAMES}
    # a pick still maps the row back to the category's own id
    dialog.category_list.item_list[0]["selected"] = True
    assert dialog.category_list.get_single_selection(include_object_id=True) == ("猫咪", "0")


@pytest.mark.parametrize("id", [LONG, "半个\ud800字"])
def test_a_category_with_a_long_or_broken_id_is_picked_by_its_row(dialog, screen, monkeypatch, id):
    picked = []
    monkeypatch.setattr(dialog, "select_category", picked.append, raising=False)
    dialog.set_categories([{"id": "x", "name": "别的"}, {"id": id, "name": "长"}])
    frame(screen)
    row = dialog.category_list.item_list[1]
    assert len(row["object_id"]) <= 64
    from ui_driving import press
    press(screen, row["button_element"])
    assert picked == [id] and dialog.current_category_id is id


def test_layer_and_folder_names_from_a_psd_are_listed(mix, screen, dialog, library_board):
    from PIL import Image
    from types import SimpleNamespace

    def layer(name):
        return {"name": name, "image": Image.new("RGBA", (4, 4), (255, 0, 0, 255)), "visible": True,
                "bbox": SimpleNamespace(x1=0, y1=0, x2=4, y2=4)}

    folder = "身\x00体/" + LONG

    class Cache:
        def _load_folder_structure_cache(self, file_id):
            return {folder: [layer("眼\x00睛"), layer(LONG)]}

    panel = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=library_board.缩略图文件夹,
                                  callback=None, rect=dialog.relative_rect, container=dialog)
    panel.image_handler = Cache()
    panel.load_folder_structure("12_a", "猫咪")
    panel.show()
    frame(screen)
    folder_text = panel.folder_list.item_list[0]["text"]
    assert "\x00" not in folder_text and len(folder_text) == 1000 and folder_text.startswith("身体/名")
    assert panel.selected_folder == folder  # the folder itself is kept as the PSD names it
    row_id = panel.folder_list.item_list[0]["object_id"]
    assert len(row_id) <= 64
    panel.selected_folder = None
    panel.select_folder(row_id)  # what a pick in the folder list hands over
    assert panel.selected_folder == folder
    layers = panel.layer_list_panel.item_list
    assert [row["button_element"].text for row in layers] == ["眼睛", CUT]
    # a toggle counts the shown layers into the row text, cut or not
    panel._on_layer_visibility_changed(layers[0]["object_id"], layers[0]["button_state"])
    assert panel.folder_list.item_list[0]["text"].endswith("… (开启1层)")
    frame(screen)


def test_through_the_library_window(mix, library_board, cloud_service, wait_until, screen):
    library = cloud_service.data["libraries"]["list-material"]
    library["categories"] = [{"id": 1, "name": "人\x00物"}, {"id": 2, "name": LONG}]
    library["records"] = [{"id": 301, "name": "猫\x00咪" + LONG, "file": "", "category_id": 1},
                          {"id": 302, "name": "半个\ud800字", "file": "", "category_id": 1}]
    manager = mix.云库管理器(library_board, url="list-material", 隐藏矩形=mix.游戏矩形(1000, 1700, 1500, 2000),
                        显示矩形=mix.游戏矩形(0, 700, 0, 500))
    manager.展现()

    def shown_files():
        manager.更新()
        frame(screen)
        return [row["button_element"].text for row in manager.clip.file_selection_lists[0].item_list
                if row["button_element"] is not None]

    assert wait_until(lambda: len(shown_files()) == 2, timeout=60)
    assert shown_files() == [("猫咪" + LONG)[:999] + "…", "半个\ufffd字"]
    assert [row["text"] for row in manager.clip.category_list.item_list] == ["人物", CUT]
    manager.刷新数据()
    assert wait_until(lambda: (manager.更新(), frame(screen), not manager.loading.visible)[-1], timeout=60)


def test_element_names_in_the_material_box(mix, board, cloud_service, wait_until):
    cloud_service.data["elements"] = [{"id": 11, "name": "女\x00孩", "use": 0}, {"id": 12, "name": LONG, "use": 0}]
    box = mix.素材生成框(board, lambda *a: None, 横坐标=40, 纵坐标=20)
    box.展现()
    assert wait_until(lambda: box.loading.请求完成)
    box.更新()
    frame(board.屏幕)
    assert [row["text"] for row in box.素材列表组件.item_list] == ["女孩", CUT]
    assert box.素材按钮列表 == [("女\x00孩", 11), (LONG, 12)]
