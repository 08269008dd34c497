"""The demos' dialogs, boxes, panels and menus run apart from the tests:
test_demo_panels.py starts a demo here in a fresh interpreter, built on a
headless screen with its host loop, driven a frame at a time as the host
does.

    python panels_runner.py drive JSON-KEYWORDS

`build` names the demo (BUILDS; `options` its own), which opens what it
opens through its own controls, each step done when it returns true; then
`after` (AFTERS) acts on it and says what it found, as JSON
(helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import json
import os
import sys
import tempfile
from types import SimpleNamespace

import pygame

from helpers import EXAMPLES
from helpers.processes import say_result
from ui_driving import Driver, post_click

sys.path.insert(0, str(EXAMPLES))  # the demos and their host

BUILDS, AFTERS = {}, {}


def build(make):
    BUILDS[make.__name__] = make
    return make


def after(look):
    AFTERS[look.__name__] = look
    return look


def clicks(pos, times=1):
    """`times` clicks at `pos`, handed out by the next frame; a step done."""
    for _ in range(times):
        post_click(pos)
    return True


def inside(c, rect):
    return c.screen.screen.get_rect().contains(pygame.Rect(rect))


# -- the demos, each with what it opens (opens) and what of it is open (shown)


@build
def basics(folder):
    import demo_basics
    import host
    from host import press

    screen = host.open_screen("basics")
    demo = demo_basics.Basics(screen, folder, None, 300, 60, True, None, None)
    dialogs = demo.dialogs
    font = dialogs.font

    def shown():
        picker = font.colour_picker
        return [name for name, on in [("通用", dialogs.general.可见), ("字体", font.面板.可见),
                                      ("调色板", picker is not None and picker.alive())] if on]

    opens = [lambda: press(dialogs.buttons["通用"].clip), lambda: dialogs.general.可见,
             lambda: press(dialogs.buttons["字体"].clip), lambda: font.面板.可见,
             lambda: press(font.取色按钮.clip), lambda: font.colour_picker is not None]
    return SimpleNamespace(screen=screen, demo=demo, opens=opens, shown=shown)


@build
def basics_list(folder):
    """The 下拉 dialog, its drop-down's list opened by a click on it."""
    import demo_basics
    import host
    from host import press

    screen = host.open_screen("basics")
    demo = demo_basics.Basics(screen, folder, None, 300, 60, True, None, None)
    options = demo.dialogs.options
    menu = options.clip

    def expanded():
        return menu.current_state is menu.menu_states["expanded"]

    def shown():
        return [name for name, on in [("下拉", options.可见), ("列表", options.可见 and expanded())] if on]

    opens = [lambda: press(demo.dialogs.buttons["下拉"].clip), lambda: options.可见,
             lambda: press(menu), expanded]
    return SimpleNamespace(screen=screen, demo=demo, opens=opens, shown=shown)


@build
def library(folder):
    import host
    from host.library import LibraryDemo

    screen = host.open_screen("library")
    demo = LibraryDemo(screen, folder)
    dialog = demo.library.clip

    def shown():
        manager = dialog.layer_manager
        return [name for name, on in [("云库", demo.library.visible),
                                      ("图层", manager is not None and manager.visible)] if on]

    opens = [demo.tour(None).steps[0], lambda: dialog.layer_manager is not None and dialog.layer_manager.visible]
    return SimpleNamespace(screen=screen, demo=demo, opens=opens, shown=shown, dialog=dialog)


@build
def files(folder, opening="open and save"):
    """`opening`: "open and save" (both dialogs), "open" (the open dialog
    alone) or "save unnamed" (the save dialog's OK with no name typed)."""
    import demo_files
    import host
    from host import press

    demo_files.make_folder(folder)
    screen = host.open_screen("files")
    demo = demo_files.FilesDemo(screen, folder)

    def shown():
        return [name for name, f in [("打开", demo.opener), ("保存", demo.saver)] if f is not None and f.active]

    opened = [lambda: press(demo.open_button.clip), lambda: demo.opener is not None]
    saved = [lambda: press(demo.save_button.clip), lambda: demo.saver is not None]
    opens = {"open and save": opened + saved, "open": opened,
             "save unnamed": saved + [lambda: press(demo.saver.clip.ok_button)]}[opening]
    return SimpleNamespace(screen=screen, demo=demo, opens=opens, shown=shown, pictures=demo_files.PICTURES)


@build
def boxes(folder):
    import demo_boxes
    import host
    from host import press

    screen = host.open_screen("boxes")
    demo = demo_boxes.BoxesDemo(screen)

    def shown():
        return [name for name, box in [("素材配置", demo.config), ("素材生成", demo.generation)] if box.可见]

    opens = [lambda: press(demo.open_config.clip), lambda: demo.config.可见,
             lambda: press(demo.open_generation.clip), lambda: demo.generation.可见]
    return SimpleNamespace(screen=screen, demo=demo, opens=opens, shown=shown)


@build
def icons_menu(folder):
    """The star's state panel, and its menu over it."""
    return icons(folder, last="menu")


@build
def icons(folder, opened=True, last="dialog"):
    """`opened`: the star's menus and panels opened (else nothing is): its
    state panel, then its menu's scale dialog (`last` "dialog"; while that
    holds the canvas no menu opens over it) or its menu again ("menu")."""
    import demo_icons
    import host
    from druv import mix

    screen = host.open_screen("icons")
    canvas = host.Canvas(screen, folder, *host.DESIGN, 开发者模式=True)
    demo = demo_icons.IconDemo(screen, canvas, demo_icons.make_media(folder, mix.font_file()), cycle=300)
    star = demo.picture

    def menu_row(label):
        menu = star.当前菜单
        return (menu.start_x + 20, menu.option_start_y + star.按钮列表.index(label) * menu.项高度 + menu.项高度 // 2)

    def after_a_while(step):  # the icon tells a double selection from two by pygame's clock
        pygame.time.wait(400)
        return step()

    def shown():
        active = demo.active
        scale = star.图层比例设置
        return [name for name, on in [("比例", scale is not None and scale.可见),
                                      ("状态", active is not None and bool(active.图标状态选项)),
                                      ("菜单", active is not None and bool(active.当前菜单))] if on]

    opens = [lambda: clicks(star.中心, times=2), lambda: star.当前菜单,
             lambda: clicks(menu_row("添加动画")), lambda: star.图标状态选项,
             lambda: after_a_while(lambda: clicks(star.中心, times=2)), lambda: star.当前菜单]
    if last == "dialog":
        opens += [lambda: clicks(menu_row("设置比例")), lambda: star.图层比例设置 and star.图层比例设置.可见]
    return SimpleNamespace(screen=screen, demo=demo, opens=opens if opened else [], shown=shown)


@build
def timeline(folder):
    """Two narrated pieces; a right click at the edge of the first (the
    edge of another shot's piece: a stitch refused)."""
    import wave

    import demo_timeline
    import host
    import numpy
    from druv import mix

    def wav(path, seconds, rate=8000):
        samples = (3000 * numpy.sin(numpy.arange(int(seconds * rate)) / 5)).astype("<i2")
        with wave.open(path, "wb") as w:
            w.setnchannels(1), w.setsampwidth(2), w.setframerate(rate), w.writeframes(samples.tobytes())
        return path

    screen = host.open_screen("timeline")
    rows = [(mix.字典({"序号": str(k)}), wav(os.path.join(folder, f"{k}.wav"), 1.0)) for k in (1, 2)]
    demo = demo_timeline.TimelineDemo(screen, rows)
    seam = demo.timeline.buttons[0].矩形

    def right_click(pos):
        post_click(pos, button=3)
        return True

    opens = [lambda: right_click((seam.右 - 2, (seam.上 + seam.下) // 2))]  # at the edge of another shot's piece
    return SimpleNamespace(screen=screen, demo=demo, opens=opens)


@build
def library_no_layers(folder):
    """The library, a picture's 打开图层 pressed: it has no layers."""
    import host
    from host import press
    from host.library import LibraryDemo

    screen = host.open_screen("library")
    demo = LibraryDemo(screen, folder)
    dialog = demo.library.clip

    def open_apple():  # a picture, not an archive: it has no layers
        rows = [r for column in dialog.file_selection_lists for r in column.item_list]
        row = next((r for r in rows if r["object_id"] == 102 and r.get("image_element") and r.get("action_button")),
                   None)
        return row is not None and dialog.event_queue.empty() and press(row["action_button"])

    return SimpleNamespace(screen=screen, demo=demo, opens=[open_apple])


@build
def cloud_listing(folder):
    """The cloud demo once its listing failed (the service's reply set by
    the test)."""
    import demo_cloud
    import host

    screen = host.open_screen("cloud")
    demo = demo_cloud.CloudDemo(screen, host.Board(screen, *host.DESIGN), folder)
    return SimpleNamespace(screen=screen, demo=demo, opens=[lambda: demo.failed])


# -- what is looked at once it is open


@after
def escapes(c):
    """Esc until the demo ends: what is open first, then after each Esc
    what is open and whether the demo ended."""
    said = [c.shown()]
    while not c.loop.closed:
        c.drive.esc()
        said.append([c.shown(), c.loop.closed])
    return said


@after
def library_inside(c):
    """[the library's names hidden once 返回 shows it again, the layer
    manager's parts outside the window]."""
    from host import press
    from ui_driving import hidden_names

    manager = c.dialog.layer_manager
    cut = [name for name in ("folder_list", "layer_list_panel", "insert_button", "preview_image")
           if not inside(c, getattr(manager, name).rect)]
    press(manager.back_button)  # 返回: the library in view again
    c.drive.steps()
    return [hidden_names(c.screen, c.dialog.file_selection_lists), cut]


@after
def icon_menus(c):
    """Every editable icon's menu, opened by a double click on the icon:
    [its alias, whether the menu lies inside the window] for each."""
    said = []
    for icon in c.demo.editable:
        pygame.time.wait(400)
        clicks(icon.中心, times=2)
        assert c.drive.until(lambda: icon.当前菜单, pause=0.01), "timed out"
        menu = icon.当前菜单
        said.append([icon.别名, inside(c, (*menu.位置, *menu.菜单表面.get_size()))])
    return said


@after
def files_opened(c):
    """Nine pictures opened by double click: whether each landed inside
    the window."""
    from host import press

    demo = c.demo
    rows = demo.opener.clip.file_selection_list

    def row(name):
        return next(r["button_element"] for r in rows.item_list
                    if r["text"] == name and r["button_element"] is not None)

    for k, name in enumerate(list(c.pictures) * 3):
        pygame.time.wait(600)  # apart from the last double click
        c.drive.steps(1)  # the wait spent: both clicks of this one come in quick frames
        press(row(name))
        c.drive.steps(1)
        press(row(name))
        assert c.drive.until(lambda: len(demo.placed) > k, pause=0.01), "timed out"
    return [inside(c, p.矩形.to_rect()) for p in demo.placed]


@after
def told(c):
    """What the demo was told, in the window's notice strip: [shown, its
    text, inside the window, over every sprite it meets]."""
    import host.notices

    c.drive.steps()
    shown = host.notices.strip(c.screen)
    sprites = [s for s in c.screen.ui_manager.get_sprite_group().sprites() if s.visible and s is not shown]
    return [shown.visible, shown.text, inside(c, shown.rect),
            all(s.layer < shown.layer for s in sprites if s.rect.colliderect(shown.rect))]


@after
def on_the_desktop(c):
    """[the window on the desktop, the text icon's menu on the desktop]."""
    window = pygame.Window.from_display_module()
    desktop = pygame.Rect((0, 0), pygame.display.get_desktop_sizes()[0])
    text = c.demo.text
    clicks(text.中心, times=2)
    assert c.drive.until(lambda: text.当前菜单, pause=0.01), "timed out"
    menu = pygame.Rect(text.当前菜单.位置, text.当前菜单.菜单表面.get_size()).move(window.position)
    return [desktop.contains(pygame.Rect(window.position, window.size)), desktop.contains(menu)]


def drive(build, after, options=None):
    """The demo `build` made (with its `options`), run by its loop until
    what it opens is open, then `after` -> what `after` found."""
    import host

    host.prepare(True)
    c = BUILDS[build](tempfile.mkdtemp(), **(options or {}))
    c.loop = host.Loop(c.screen, c.demo, headless=True, paced=True, tour=host.Tour())
    c.drive = Driver(lambda: (c.loop.step(), c.loop.pace()))
    c.drive.steps()
    for step in c.opens:
        assert c.drive.until(step, pause=0.01), "timed out"
        c.drive.steps()
    return AFTERS[after](c)


if __name__ == "__main__":
    say_result({"drive": drive}[sys.argv[1]](**json.loads(sys.argv[2])))
