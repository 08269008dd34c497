"""LayerManagerPanel: layer ids, layout, folders, visibility toggles, the
preview and the composite handed to the cloud dialog on insert."""
import base64
import binascii
import os
from types import SimpleNamespace

import pygame
import pygame_gui
import pytest
from PIL import Image
from ui_driving import click, frame

RED, GREEN, BLUE = (220, 30, 30, 255), (30, 200, 60, 255), (40, 60, 220, 255)
GREY = (240, 240, 240, 255)


def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("utf-8")


def layer(name, box, colour=RED, size=None):
    """A layer record as the layer cache holds it."""
    x1, y1, x2, y2 = box
    image = Image.new("RGBA", size or (x2 - x1, y2 - y1), colour)
    return {"name": name, "image": image, "visible": True, "bbox": SimpleNamespace(x1=x1, y1=y1, x2=x2, y2=y2)}


class Cache:
    """Stands in for the panel's ImageHandler: one layer cache per file id."""

    def __init__(self, structures):
        self.structures = structures
        self.asked = []

    def _load_folder_structure_cache(self, file_id):
        self.asked.append(file_id)
        return self.structures.get(file_id, {})


@pytest.fixture
def screen(make_screen):
    """A window wide enough for the panel of the 600-pixel dialog below
    (three times as wide) at fit ratio 1."""
    return make_screen(1900, 1000)


@pytest.fixture
def dialog(mix, screen, library_board):
    return mix.CloudDialog(pygame.Rect(0, 0, 600, 400), screen.ui_manager, category=False,
                           current_directory=library_board.缩略图文件夹, 画板=library_board)


@pytest.fixture
def make_panel(mix, screen, dialog, library_board):
    """make_panel(structures={file id: folder structure}, callback=None)"""

    def make(structures=None, callback=None, rect=None):
        panel = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=library_board.缩略图文件夹,
                                      callback=callback, rect=rect or dialog.relative_rect, container=dialog)
        panel.image_handler = Cache(structures or {})
        return panel

    return make


def material():
    return {
        "12": {
            "根目录": [layer("尾巴", (0, 0, 20, 10)), layer(" 尾巴 ", (5, 5, 25, 15))],
            "身体/头": [layer("眼睛", (10, 10, 30, 20), GREEN)],
            "空": [],
        }
    }


# -- layer ids ---------------------------------------------------------------------------


@pytest.mark.parametrize("text", ["猫咪", "身体/头", " 前后 ", "\u3000全角\u3000", "a", "ab", "", "根目录/x_y"])
def test_encode_and_decode_round_trip_like_base64(make_panel, text):
    panel = make_panel()
    assert panel.encode(text) == b64(text)
    assert panel.decode(panel.encode(text)) == text


@pytest.mark.parametrize("name", ["头", " 头 ", "\u3000头\u3000", "\u0085头\u001c", "\t头\n", "头 部"])
def test_a_layer_id_is_the_folder_the_stripped_name_and_the_index(make_panel, name):
    panel = make_panel()
    assert panel._generate_layer_id("身体/头", {"name": name}, 3) == f"{b64('身体/头')}_{b64(name.strip())}_3"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda p: p.decode("abc"), binascii.Error),
        (lambda p: p.decode("a"), binascii.Error),
        (lambda p: p.decode("/w=="), UnicodeDecodeError),
        (lambda p: p.select_folder(None), TypeError),
        (lambda p: p._generate_layer_id("f", [], 0), TypeError),
        (lambda p: p._generate_layer_id("f", {"name": "x"}, "0"), TypeError),
        (lambda p: p.load_folder_structure(12, "猫"), TypeError),
        (lambda p: p._on_layer_visibility_changed(None, "+"), TypeError),
        (lambda p: p.update("x"), TypeError),
    ],
)
def test_malformed_ids_and_wrong_types_raise(make_panel, call, error):
    with pytest.raises(error):
        call(make_panel())


@pytest.mark.parametrize("text", ["YQ", "Y", "YW=J", "_-A=", "YWJjY", "5Zu"])
def test_malformed_base64_fails_as_the_codec_does(make_panel, text):
    with pytest.raises(binascii.Error) as python:
        base64.b64decode(text.encode("utf-8"))
    with pytest.raises(binascii.Error) as ours:
        make_panel().decode(text)
    assert str(ours.value) == str(python.value)


@pytest.mark.parametrize("kwargs", [dict(current_directory=None), dict(object_id=None), dict(starting_height="1")])
def test_the_constructor_checks_its_types(mix, screen, dialog, kwargs):
    with pytest.raises(TypeError):
        mix.LayerManagerPanel(**{"manager": screen.ui_manager, "current_directory": "x", "callback": None,
                                 "rect": dialog.relative_rect, **kwargs})


# -- layout ---------------------------------------------------------------------------


def test_layout(mix, screen, make_panel):
    probe = make_panel(rect=pygame.Rect(0, 0, 200, 300))
    inner = probe.get_container().get_rect()
    border = (600 - inner.width, 360 - inner.height)
    probe.kill()
    # a dialog rectangle whose panel (three times as wide, 1.2 times as
    # high) comes out with an inner size of 1002 x 600
    panel = make_panel(rect=pygame.Rect(0, 0, (1002 + border[0]) // 3, (600 + border[1]) / 1.2 + 0.1))
    assert panel.get_container().get_rect().size == (1002, 600)
    assert (panel.rect.x, panel.rect.y) == (20, 20) and not panel.visible
    # folders int(250.5) wide, layers int(350.7), preview 382, buttons (350 - 15) // 2
    expected = {
        "back_button": (10, 10, 80, 35),
        "folder_list": (5, 55, 240, 550),
        "layer_list_panel": (255, 55, 340, 400),
        "show_all_button": (255, 510, 167, 35),
        "hide_all_button": (427, 510, 167, 35),
        "insert_button": (255, 550, 340, 35),
        "preview_image": (605, 55, 372, 535),
    }
    assert {name: tuple(getattr(panel, name).relative_rect) for name in expected} == expected
    assert tuple(panel.preview_rect) == expected["preview_image"]
    assert panel.preview_surface.get_size() == (372, 535) and panel.preview_surface.get_at((0, 0)) == GREY
    assert [getattr(panel, n).text for n in ("back_button", "show_all_button", "hide_all_button", "insert_button")] \
        == ["返回", "全部显示", "全部隐藏", "插入图层"]
    assert panel.layer_list_panel.button_action == panel._on_layer_visibility_changed
    assert panel.object_ids[-1] == "#layer_manager" and panel.layer_visibility == {}


# -- loading and folders ---------------------------------------------------------------


def press(panel, button):
    """The panel's share of a button press: the event in its USEREVENT form."""
    event = pygame.event.Event(pygame.USEREVENT, user_type=pygame_gui.UI_BUTTON_PRESSED, ui_element=button)
    return panel.process_event(event)


def folder_rows(panel):
    return [(row["text"], row["object_id"]) for row in panel.folder_list.item_list]


def test_loading_lists_the_folders_in_cache_order_and_selects_the_first(make_panel, capsys):
    panel = make_panel(material())
    panel.layer_visibility = {f"{b64('身体/头')}_{b64('眼睛')}_0": True}
    panel.load_folder_structure("12_extra_parts", "猫")
    assert panel.image_handler.asked == ["12"] and panel.cache_key == "12_extra_parts" and panel.name == "猫"
    assert capsys.readouterr().out.startswith("new name 猫\n")
    assert folder_rows(panel) == [("根目录", b64("根目录")), ("身体/头 (开启1层)", b64("身体/头")), ("空", b64("空"))]
    assert panel.selected_folder == "根目录"
    # the row text keeps the name's spaces; the ids differ only in the index
    assert [(r["text"], r["object_id"], r["button_state"]) for r in panel.layer_list_panel.item_list] == [
        ("尾巴", f"{b64('根目录')}_{b64('尾巴')}_0", "+"), (" 尾巴 ", f"{b64('根目录')}_{b64('尾巴')}_1", "+")]


def test_a_material_without_a_cache_empties_the_lists_and_keeps_the_rest(make_panel):
    panel = make_panel(material())
    panel.load_folder_structure("12", "猫")
    panel.select_folder(panel.encode("身体/头"))
    visibility = panel.layer_visibility
    visibility["kept"] = True
    panel.load_folder_structure("99", "狗")
    assert panel.folder_list.item_list == [] and panel.layer_list_panel.item_list == []
    assert panel.selected_folder == "身体/头" and panel.layer_visibility is visibility
    assert panel.preview_surface.get_at((5, 5)) == GREY
    panel._set_all_visibility(True)  # names a folder the new material lacks
    assert visibility == {"kept": True}


def test_selecting_an_unknown_folder_empties_the_layer_list(make_panel):
    panel = make_panel(material())
    panel.load_folder_structure("12", "猫")
    panel.select_folder(panel.encode("没有"))
    assert panel.selected_folder == "没有" and panel.layer_list_panel.item_list == []


@pytest.mark.parametrize("window, dialog_size, panel", [
    ((1280, 720), (400, 300), (20, 20, 1200, 360)),  # three times as wide fits: as it is
    ((1280, 720), (620, 540), (20, 20, 1240, 648)),  # wider than the window holds: as wide as it does
    ((1024, 576), (496, 432), (20, 20, 984, 518)),
    ((1024, 576), (300, 500), (20, 20, 900, 536)),  # too high
], ids=["fits", "too wide", "too wide, smaller window", "too high"])
def test_the_panel_stays_inside_the_window(mix, make_screen, library_board, window, dialog_size, panel):
    screen = make_screen(*window)
    dialog = mix.CloudDialog(pygame.Rect(window[0] - dialog_size[0] - 20, 20, *dialog_size), screen.ui_manager,
                             category=False, current_directory=library_board.缩略图文件夹, 画板=library_board)
    manager = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=library_board.缩略图文件夹,
                                    callback=None, rect=dialog.relative_rect, container=dialog)
    assert tuple(manager.rect) == panel
    assert all(screen.screen.get_rect().contains(getattr(manager, name).rect)
               for name in ("folder_list", "layer_list_panel", "insert_button", "preview_image"))


# -- visibility ------------------------------------------------------------------------


def test_a_toggle_flips_the_layer_and_recounts_the_selected_folder(make_panel, screen):
    panel = make_panel(material(), rect=pygame.Rect(0, 0, 200, 300))  # all on the 800 x 600 screen
    panel.show()
    panel.load_folder_structure("12", "猫")
    row = panel.layer_list_panel.item_list[1]
    click(screen, row["action_button"])
    frame(screen)
    assert panel.layer_visibility == {row["object_id"]: True}
    assert row["button_state"] == "关闭" and folder_rows(panel)[0][0] == "根目录 (开启1层)"
    assert panel._on_layer_visibility_changed(row["object_id"], "关闭") == "+"
    assert panel.layer_visibility == {row["object_id"]: False} and folder_rows(panel)[0][0] == "根目录"


def test_show_all_and_hide_all_write_every_layer_of_the_folder(make_panel):
    panel = make_panel(material())
    panel.load_folder_structure("12", "猫")
    ids = [row["object_id"] for row in panel.layer_list_panel.item_list]
    panel._set_all_visibility(True)
    assert panel.layer_visibility == dict.fromkeys(ids, True)
    assert [r["button_state"] for r in panel.layer_list_panel.item_list] == ["关闭", "关闭"]
    assert folder_rows(panel)[0][0] == "根目录 (开启2层)"
    panel._set_all_visibility(False)
    assert panel.layer_visibility == dict.fromkeys(ids, False) and folder_rows(panel)[0][0] == "根目录"
    panel.select_folder(panel.encode("空"))
    panel._set_all_visibility(True)
    assert panel.layer_list_panel.item_list == [] and panel.layer_visibility == dict.fromkeys(ids, False)


def test_a_folder_row_scrolled_out_of_view_comes_back_with_the_right_count(make_panel):
    folders = {f"组{i}": [layer(f"层{i}", (0, 0, 10, 10))] for i in range(30)}
    panel = make_panel({"5": folders})
    panel.load_folder_structure("5", "多")
    bar = panel.folder_list.scroll_bar
    bar.start_percentage = 0.9
    bar.has_moved_recently = True
    panel.folder_list.update(0.0)
    first = panel.folder_list.item_list[0]
    assert first["button_element"] is None
    panel._set_all_visibility(True)
    bar.start_percentage = 0.0
    bar.has_moved_recently = True
    panel.folder_list.update(0.0)
    assert first["button_element"].text == "组0 (开启1层)"


# -- composition ------------------------------------------------------------------------


def shown(panel, structure):
    """Shows every layer of the structure."""
    for folder, records in structure.items():
        for i, record in enumerate(records):
            panel.layer_visibility[panel._generate_layer_id(folder, record, i)] = True


def test_one_layer_is_centred_unscaled_in_the_preview(make_panel):
    structure = {"根目录": [layer("a", (10, 20, 110, 70), RED)]}
    panel = make_panel({"1": structure})
    panel.preview_surface = pygame.Surface((400, 300))
    shown(panel, structure)
    panel.cache_key = "1"
    panel.folder_structure = structure
    assert panel.make_surface(panel.preview_surface) is panel.preview_surface
    assert panel.preview_surface.get_at((150, 125)) == RED and panel.preview_surface.get_at((249, 174)) == RED
    assert panel.preview_surface.get_at((149, 125)) == GREY and panel.preview_surface.get_at((250, 175)) == GREY


def two_layers():
    return {"根目录": [layer("big", (0, 0, 800, 600), RED)], "组": [layer("small", (100, 50, 300, 250), BLUE)]}


def test_larger_layers_are_fitted_into_the_preview(make_panel):
    structure = two_layers()
    panel = make_panel()
    panel.folder_structure = structure
    panel.preview_surface = pygame.Surface((400, 300))
    shown(panel, structure)
    out = panel.make_surface(panel.preview_surface)
    # scale 0.5: the big layer fills the preview, the small one is 100 x 100 at (50, 25)
    assert out.get_at((0, 0)) == RED and out.get_at((399, 299)) == RED
    assert out.get_at((50, 25)) == BLUE and out.get_at((149, 124)) == BLUE and out.get_at((150, 125)) == RED


@pytest.mark.parametrize(
    "structure, size, probes",
    [
        (two_layers(), (800, 600), {(0, 0): RED, (100, 50): BLUE, (299, 249): BLUE, (300, 250): RED}),
        ({"根目录": [layer("a", (50, 40, 150, 90), GREEN)]}, (100, 50), {(0, 0): GREEN, (99, 49): GREEN}),
        ({"根目录": [layer("a", (0, 0, 100, 10)), layer("b", (100, 0, 200, 10), GREEN)]}, (200, 10),
         {(99, 5): RED, (100, 5): GREEN}),
    ],
    ids=["two layers", "offset layer", "side by side"],
)
def test_insert_hands_over_the_union_box_at_full_size(make_panel, library_board, structure, size, probes):
    got = []
    panel = make_panel({"7": structure}, callback=lambda *args: got.append(args))
    panel.load_folder_structure("7_a", "猫")
    shown(panel, structure)
    library_board.画布激活 = False
    assert press(panel, panel.insert_button) is True
    [(surface, key, visibility, name)] = got
    assert (key, name) == ("7_a", "猫") and visibility is panel.layer_visibility
    assert surface.get_size() == size and surface.get_flags() & pygame.SRCALPHA
    assert {p: tuple(surface.get_at(p)) for p in probes} == probes
    assert library_board.画布激活 is True


def test_a_scale_shrinks_each_layer_by_truncation(make_panel):
    structure = {"根目录": [layer("a", (0, 0, 101, 10), RED)]}
    panel = make_panel()
    panel.folder_structure = structure
    shown(panel, structure)
    out = panel.make_surface(scale=0.3)
    assert out.get_size() == (101, 10)
    assert out.get_at((29, 0)).a > 200 and out.get_at((30, 0)).a == 0


def test_the_insert_is_transparent_where_no_layer_lies(make_panel):
    structure = {"根目录": [layer("a", (0, 0, 10, 10)), layer("b", (20, 20, 30, 30))]}
    panel = make_panel()
    panel.folder_structure = structure
    shown(panel, structure)
    assert panel.make_surface(scale=1).get_at((15, 15)).a == 0


@pytest.mark.parametrize("boxes", [[], [(10, 10, 10, 40)], [(5, 5, 25, 5), (8, 5, 30, 5)]],
                         ids=["nothing shown", "zero width", "zero height"])
def test_nothing_to_compose_gives_none_and_leaves_the_surface(make_panel, library_board, capsys, boxes):
    structure = {"根目录": [layer("a", box, size=(1, 1)) for box in boxes]}
    got = []
    panel = make_panel({"3": structure}, callback=lambda *args: got.append(args))
    panel.load_folder_structure("3", "空")
    shown(panel, structure)
    given = pygame.Surface((40, 30))
    given.fill((1, 2, 3))
    assert panel.make_surface(given) is None and given.get_at((0, 0)) == (1, 2, 3, 255)
    library_board.画布激活 = False
    assert press(panel, panel.insert_button) is True
    assert got == [] and library_board.画布激活 is False
    assert ("图层合成失败" in capsys.readouterr().out) == bool(boxes)


@pytest.mark.parametrize("mode, colour", [("RGBA", (255, 0, 0, 255)), ("CMYK", (0, 255, 255, 0))])
def test_an_imported_material_with_adjustment_and_empty_layers(mix, make_panel, tmp_path, psd_kit,
                                                               material_archive, material_password, mode, colour):
    # psd-tools gives such layers the box (0, 0, 0, 0) and a picture of the
    # whole document; they are listed and switched like any layer, and
    # covering nothing of their own, they add nothing to the composite.
    psd = psd_kit.new(200, 100, mode=mode)
    psd_kit.layer(psd, "块", (40, 20), colour, left=30, top=10, mode=mode)
    psd_kit.without_pixels(psd, "反相", "invert")
    psd_kit.without_pixels(psd, "空")
    handler = mix.ImageHandler(str(tmp_path))
    assert handler.process_zip(str(tmp_path / "3.png"), material_archive({"m.psd": psd_kit.data(psd)}), "3")
    got = []
    panel = make_panel(callback=lambda *args: got.append(args))
    panel.image_handler = handler
    panel.load_folder_structure("3", "块")
    assert [row["text"] for row in panel.layer_list_panel.item_list] == ["块", "反相", "空"]
    panel._set_all_visibility(True)
    assert press(panel, panel.insert_button) is True
    [(surface, *_)] = got
    assert surface.get_size() == (40, 20)
    assert all(abs(a - b) <= 2 for a, b in zip(surface.get_at((5, 5)), (255, 0, 0, 255)))


def test_a_preview_error_is_drawn_on_the_preview(make_panel, capsys):
    structure = {"根目录": [{"name": "broken", "image": Image.new("F", (10, 10)), "visible": True,
                           "bbox": SimpleNamespace(x1=0, y1=0, x2=10, y2=10)}]}
    panel = make_panel({"4": structure})
    panel.load_folder_structure("4", "坏")
    panel._set_all_visibility(True)
    out, err = capsys.readouterr()
    assert "预览更新失败: " in out and "ValueError" in err
    assert panel.preview_surface.get_at((0, 0)) == GREY
    assert any(panel.preview_surface.get_at((x, y))[:3] == (200, 50, 50) for x in range(10, 120) for y in range(10, 25))


def test_a_preview_error_naming_a_layer_with_nul_is_drawn_too(make_panel, capsys):
    panel = make_panel(material())
    panel.load_folder_structure("12", "猫")

    def make_surface(surface):
        raise ValueError("图层 'a\x00b' 坏了")

    panel.make_surface = make_surface
    panel._set_all_visibility(True)  # the host's frame goes on
    assert "预览更新失败: " in capsys.readouterr().out
    assert any(panel.preview_surface.get_at((x, y))[:3] == (200, 50, 50) for x in range(10, 120) for y in range(10, 25))


def test_back_returns_to_the_dialog(make_panel, dialog, library_board):
    panel = make_panel()
    panel.show()
    dialog.hide()
    library_board.画布激活 = False
    press(panel, panel.back_button)
    assert dialog.visible and not panel.visible and library_board.画布激活 is True


# -- the hand-off with the cloud dialog --------------------------------------------------


def test_open_pick_insert_and_save_through_the_dialog(mix, dialog, library_board, monkeypatch, wait_until):
    structure = two_layers()

    class Handler(Cache):
        def __init__(self, folder):
            super().__init__({"12": structure})

    got = []
    dialog.result_callback = lambda *args: got.append(args)
    monkeypatch.setattr(mix, "ImageHandler", Handler, raising=False)
    dialog.file_list = [{"id": "12", "name": "猫", "file": "x", "info": ""}]
    stale = {"old": True}
    dialog.open_photo_builder("12", "猫", stale)
    panel = dialog.layer_manager
    assert panel.layer_visibility is stale and panel.visible and library_board.画布激活 is False
    dialog.open_photo_builder("12", "猫")  # no map of its own: starts empty, not from the last one
    assert panel.layer_visibility == {} and dialog.layer_manager is panel
    panel._set_all_visibility(True)
    press(panel, panel.insert_button)
    assert not panel.visible and dialog.visible and library_board.画布激活 is True
    assert wait_until(lambda: (dialog.update(0.0), got)[1])
    [(path, file_id, visibility, name, change_pose)] = got
    assert (file_id, name, change_pose) == ("12", "猫", False) and visibility is panel.layer_visibility
    saved = pygame.image.load(path)
    assert saved.get_size() == (800, 600) and os.path.dirname(path) == library_board.缩略图文件夹
