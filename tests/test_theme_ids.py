"""The UI manager's theme ids: every element gets the ids pygame_gui's
theme gives it, made without the lookup key pygame_gui keeps for every id
path it sees (a megabyte or two for an element with an id of its own: a
category, a material, a PSD's folder). A theme or builder of the host's
stays the host's."""
import random
from types import SimpleNamespace

import pygame
import pygame_gui
import pytest
from PIL import Image
from pygame_gui.core import UIAppearanceTheme

from helpers import RUNNERS
from helpers.processes import run_scenario
from ui_driving import frame


def stock_ids(theme, element):
    return UIAppearanceTheme.build_all_combined_ids(theme, element.element_base_ids, element.element_ids,
                                                    element.class_ids, element.object_ids)


def elements(manager):
    return [s for s in manager.get_sprite_group().sprites() if isinstance(s, pygame_gui.core.UIElement)]


def test_the_managers_builder_gives_pygame_guis_ids_for_any_path(screen):
    """Against the theme's own builder, on random id paths and on paths it
    refuses (the same errors)."""
    theme = screen.ui_manager.get_theme()
    quick = theme.build_all_combined_ids
    assert quick.__self__ is theme and quick.__func__ is not UIAppearanceTheme.build_all_combined_ids

    def outcome(build, *path):
        try:
            return build(*path)
        except Exception as e:  # the same error, or the same ids
            return type(e), str(e)

    rnd = random.Random(7)
    paths = []
    for _ in range(500):
        depth = rnd.randint(0, 5)
        paths.append(tuple([rnd.choice(pool) for _ in range(depth)] for pool in (
            [None, None, "window"], ["panel", "button", "a.b"], [None, "@c"], [None, "#x", "7", "a.b"])))
    kept = len(theme.unique_theming_ids)
    for path in paths:
        assert quick(*path) == UIAppearanceTheme.build_all_combined_ids(theme, *path)
    assert len(theme.unique_theming_ids) > kept  # pygame_gui's own calls keep their keys
    kept = len(theme.unique_theming_ids)
    assert quick(["window"], ["button"], ["@new"], ["#new"]) and len(theme.unique_theming_ids) == kept
    odd = [(None, [], [], []), ([None], ["a"], [], [None]), ([None], [None], [None], [None]),
           ((None,), ("a",), (None,), (None,)), ([None], [7], [None], [None])]
    for path in odd:
        assert outcome(quick, *path) == outcome(lambda *p: UIAppearanceTheme.build_all_combined_ids(theme, *p), *path)


@pytest.fixture
def layer_panel(mix, screen, library_board):
    """A cloud dialog with a layer manager in it; panel.show_folders(names)
    loads a material whose folders are `names`."""
    dialog = mix.CloudDialog(pygame.Rect(0, 0, 600, 400), screen.ui_manager, column_num=2,
                             current_directory=library_board.缩略图文件夹, 画板=library_board)
    panel = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=library_board.缩略图文件夹,
                                  callback=None, rect=pygame.Rect(0, 0, 600, 400), container=dialog)
    image = Image.new("RGBA", (8, 8), (200, 30, 30, 255))
    box = SimpleNamespace(x1=0, y1=0, x2=8, y2=8)

    def show_folders(names):
        structure = {name: [{"name": "层", "image": image, "visible": True, "bbox": box}] for name in names}
        panel.image_handler = SimpleNamespace(_load_folder_structure_cache=lambda file_id: structure)
        panel.load_folder_structure("1_a", "素材")

    panel.dialog, panel.show_folders = dialog, show_folders
    return panel


def test_elements_outside_the_lists_get_pygame_guis_ids_and_keep_no_key(mix, screen, layer_panel, capsys):
    manager = screen.ui_manager
    theme = manager.get_theme()
    kept = len(theme.unique_theming_ids)
    layer_panel.dialog.set_categories([{"id": 700 + i, "name": f"分类{i}"} for i in range(5)])
    layer_panel.show_folders([f"身体{i}/头" for i in range(5)])
    form = mix.游戏面板(screen, 0, 0, 300, 200)
    mix.游戏按钮(screen, print, "好", 父节点=form, 横坐标=10, 纵坐标=10, 宽度=80, 高度=30)
    pygame_gui.elements.UIDropDownMenu(["甲", "乙"], "甲", pygame.Rect(0, 0, 120, 30), manager, container=form.clip,
                                       object_id="#size_7").show()
    frame(screen)
    built = elements(manager)
    ids = {e.object_ids[-1] for e in built}
    assert {str(700 + i) for i in range(5)} <= ids  # the category rows
    assert "#push_button" in ids and "#size_7" in ids and len(built) > 40
    assert len(theme.unique_theming_ids) == kept
    for e in built:
        ids = stock_ids(theme, e)
        assert (e.combined_element_ids, e.most_specific_combined_id) == (ids, ids[0])


def test_theming_by_those_ids_follows_changes_to_the_theme(mix, screen, layer_panel, capsys):
    """The theme's look-ups, a change of its data and the rebuild after it
    work on the ids as they are made: an entry for one folder's row (more
    specific than the theme's selection_list.button) colours that row."""
    layer_panel.show_folders(["身体/头", "尾巴"])
    button = next(r for r in layer_panel.folder_list.item_list if r["text"] == "尾巴")["button_element"]
    entry = "#folder_list." + button.object_ids[-1]
    screen.ui_manager.get_theme().update_theming({entry: {"colours": {"normal_bg": "#123456"}}})
    frame(screen)  # the manager rebuilds every element from the changed data (the list its rows)
    colours = {r["text"]: r["button_element"].colours["normal_bg"] for r in layer_panel.folder_list.item_list}
    assert colours["尾巴"] == pygame.Color("#123456") != colours["身体/头"]


def marked(self, base_ids, element_ids, class_ids, object_ids):
    """A host's builder: pygame_gui's ids and one of its own."""
    return UIAppearanceTheme.build_all_combined_ids(self, base_ids, element_ids, class_ids, object_ids) + ["host"]


class MarkingTheme(UIAppearanceTheme):
    build_all_combined_ids = marked


class HostManager:
    """How a host brings its own ids: a theme class of its own, a builder
    put on the manager's theme, or a theme set later."""

    @staticmethod
    def theme_class(mix, screen):
        class Manager(mix.CustomManager):
            def create_new_theme(self, theme_path=None):
                theme = MarkingTheme(self.resource_loader, self._locale)
                theme.load_theme(theme_path)
                return theme

        return Manager(screen.screen.get_size(), mix.theme_file("theme_2"))

    @staticmethod
    def builder(mix, screen):
        manager = mix.CustomManager(screen.screen.get_size(), mix.theme_file("theme_2"))
        theme = manager.get_theme()
        theme.build_all_combined_ids = marked.__get__(theme)
        return manager

    @staticmethod
    def theme_set_later(mix, screen):
        manager = mix.CustomManager(screen.screen.get_size(), mix.theme_file("theme_2"))
        theme = MarkingTheme(manager.resource_loader, "zh")
        theme.load_theme(mix.theme_file("theme_2"))
        manager.set_ui_theme(theme)
        return manager


@pytest.mark.parametrize("how", ["theme_class", "builder", "theme_set_later"])
def test_a_hosts_own_ids_stay_its_own(mix, screen, how):
    """Also where a list hands its row buttons on to rows of other ids: they
    are not given ids of ours."""
    manager = getattr(HostManager, how)(mix, screen)
    theme = manager.get_theme()
    lst = mix.StateButtonList(pygame.Rect(0, 0, 400, 300), manager)
    lst.set_state_item_list([("甲", "1"), ("乙", "2")])
    lst.set_state_item_list([("丙", "3"), ("丁", "4")])
    rows = [r[key] for r in lst.item_list for key in ("button_element", "action_button")]
    assert [b.object_ids[-1] for b in rows] == ["3", "#toggle_3", "4", "#toggle_4"]
    for e in elements(manager):
        if e is manager.get_root_container():  # made before the host's builder or theme
            continue
        assert e.combined_element_ids[-1] == "host"
        assert e.combined_element_ids == theme.build_all_combined_ids(e.element_base_ids, e.element_ids,
                                                                      e.class_ids, e.object_ids)
    lst.kill()


def test_a_plain_theme_set_later_builds_as_pygame_gui_does(mix, screen):
    manager = mix.CustomManager(screen.screen.get_size(), mix.theme_file("theme_2"))
    theme = UIAppearanceTheme(manager.resource_loader, "zh")
    manager.set_ui_theme(theme)
    lst = mix.StateButtonList(pygame.Rect(0, 0, 400, 300), manager)
    lst.set_state_item_list([("甲", "1")])
    lst.set_state_item_list([("丙", "3")])  # the button takes the other id in place
    button = lst.item_list[0]["button_element"]
    assert button.combined_element_ids == stock_ids(theme, button)
    assert "build_all_combined_ids" not in vars(theme)


# 200 materials, each with a folder of its own, then 200 category replies
# of three categories each: pygame_gui kept about 500 MB of keys for each.
@pytest.mark.slow
def test_many_distinct_ids_outside_the_lists_keep_memory_bounded():
    peak, _ = run_scenario(RUNNERS / "theme_runner.py", "many_distinct_ids",
                           {"materials": 200, "replies": 200},
                           env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}, timeout=300)
    assert peak["result"] == "0"  # no key kept
    assert peak["growth"] < 60 * 2**20, f"peak grew by {peak['growth'] / 2**20:.0f} MB"
