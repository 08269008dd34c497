"""The demos' dialogs, boxes, panels and menus as a person meets them,
driven headless through the demos' own controls: Esc closes the topmost of
what is open before it ends a demo, and what a demo opens lands inside its
window."""
from pathlib import Path

import pytest

from helpers.session import run_session

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"

# A demo built on a headless screen and its loop, with helpers that drive it
# a frame at a time as the host does. Each case then defines `demo`,
# `opens` (steps that open something through the demo's controls, each
# done when it returns true) and `shown()`, the names of what is open.
DRIVE = """
import os, sys, tempfile, time
import pygame
sys.path.insert(0, {examples!r})
import host
from host import press

host.prepare(True)
folder = tempfile.mkdtemp()

def say(*parts):  # one write per line: download threads print meanwhile
    sys.stdout.write(" ".join(map(str, parts)) + "\\n")
    sys.stdout.flush()

def frames(n=3):
    for _ in range(n):
        loop.step()
        loop.pace()

def until(done, seconds=60):
    deadline = time.monotonic() + seconds
    while not done():
        assert time.monotonic() < deadline, "timed out"
        frames(1)
        time.sleep(0.01)

def esc():
    pygame.event.post(pygame.event.Event(pygame.KEYDOWN, key=pygame.K_ESCAPE, mod=0, unicode="\\x1b", scancode=41))
    frames()

def click(pos, times=1):
    for _ in range(times):
        for kind in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP):
            pygame.event.post(pygame.event.Event(kind, pos=pos, button=1))
    return True

{build}
loop = host.Loop(screen, demo, headless=True, paced=True, tour=host.Tour())
frames()
for step in opens:
    until(step)
    frames()
{after}
"""

ESCAPES = """
say("CASE", shown())
while not loop.closed:
    esc()
    say("CASE", shown(), loop.closed)
"""

BASICS = """
import demo_basics as basics
screen = host.open_screen("basics")
demo = basics.Basics(screen, folder, None, 300, 60, True, None, None)
dialogs = demo.dialogs
font = dialogs.font
opens = [lambda: press(dialogs.buttons["通用"].clip), lambda: dialogs.general.可见,
         lambda: press(dialogs.buttons["字体"].clip), lambda: font.面板.可见,
         lambda: press(font.取色按钮.clip), lambda: font.colour_picker is not None]
def shown():
    picker = font.colour_picker
    return [name for name, on in [("通用", dialogs.general.可见), ("字体", font.面板.可见),
                                  ("调色板", picker is not None and picker.alive())] if on]
"""

LIBRARY = """
from host.library import LibraryDemo
screen = host.open_screen("library")
demo = LibraryDemo(screen, folder)
dialog = demo.library.clip
opens = [demo.tour(None).steps[0], lambda: dialog.layer_manager is not None and dialog.layer_manager.visible]
def shown():
    manager = dialog.layer_manager
    return [name for name, on in [("云库", demo.library.visible),
                                  ("图层", manager is not None and manager.visible)] if on]
"""

FILES = """
import demo_files
demo_files.make_folder(folder)
screen = host.open_screen("files")
demo = demo_files.FilesDemo(screen, folder)
opens = [lambda: press(demo.open_button.clip), lambda: demo.opener is not None,
         lambda: press(demo.save_button.clip), lambda: demo.saver is not None]
def shown():
    return [name for name, f in [("打开", demo.opener), ("保存", demo.saver)] if f is not None and f.active]
"""

BOXES = """
import demo_boxes
screen = host.open_screen("boxes")
demo = demo_boxes.BoxesDemo(screen)
opens = [lambda: press(demo.open_config.clip), lambda: demo.config.可见,
         lambda: press(demo.open_generation.clip), lambda: demo.generation.可见]
def shown():
    return [name for name, box in [("素材配置", demo.config), ("素材生成", demo.generation)] if box.可见]
"""

ICONS = """
import demo_icons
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

opens = [lambda: click(star.中心, times=2), lambda: star.当前菜单,
         lambda: click(menu_row("添加动画")), lambda: star.图标状态选项,
         lambda: after_a_while(lambda: click(star.中心, times=2)), lambda: star.当前菜单,
         lambda: click(menu_row("设置比例")), lambda: star.图层比例设置 and star.图层比例设置.可见,
         lambda: after_a_while(lambda: click(star.中心, times=2)), lambda: star.当前菜单]
def shown():
    active = demo.active
    scale = star.图层比例设置
    return [name for name, on in [("比例", scale is not None and scale.可见),
                                  ("状态", active is not None and bool(active.图标状态选项)),
                                  ("菜单", active is not None and bool(active.当前菜单))] if on]
"""

@pytest.mark.parametrize("build, closing", [
    # the font dialog, opened last, over the general dialog (made higher), the picker over both
    (BASICS, [["通用", "字体", "调色板"], ["通用", "字体"], ["通用"], []]),
    (LIBRARY, [["云库", "图层"], ["云库"], []]),
    (FILES, [["打开", "保存"], ["打开"], []]),
    (BOXES, [["素材配置", "素材生成"], ["素材配置"], []]),
    # the menu over the state panel, the scale dialog (the UI) over both
    (ICONS, [["比例", "状态", "菜单"], ["状态", "菜单"], ["状态"], []]),
], ids=["basics", "cloud library", "files", "boxes", "icons"])
def test_esc_closes_the_topmost_and_quits_only_when_nothing_is_open(run_py, cloud_service, build, closing):
    r = run_py(DRIVE.format(examples=str(EXAMPLES), build=build, after=ESCAPES), timeout=180)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    cases = [line[line.index("CASE"):] for line in r.stdout.splitlines() if "CASE" in line]
    assert cases == [f"CASE {closing[0]}"] + [f"CASE {names} False" for names in closing[1:]] + ["CASE [] True"]


# -- where what opens lands --------------------------------------------------------------

INSIDE = """
window = screen.screen.get_rect()
def inside(rect):
    return window.contains(pygame.Rect(rect))
"""

LIBRARY_INSIDE = INSIDE + """
from ui_driving import hidden_names
manager = dialog.layer_manager
cut = [name for name in ("folder_list", "layer_list_panel", "insert_button", "preview_image")
       if not inside(getattr(manager, name).rect)]
press(manager.back_button)  # 返回: the library in view again
frames()
say("CASE", hidden_names(screen, dialog.file_selection_lists), cut)
"""

# every editable icon's menu, opened by a double click on the icon
ICON_MENUS = INSIDE + """
for icon in demo.editable:
    pygame.time.wait(400)
    click(icon.中心, times=2)
    until(lambda: icon.当前菜单)
    menu = icon.当前菜单
    say("CASE", icon.别名, inside((*menu.位置, *menu.菜单表面.get_size())))
"""

# nine pictures opened by double click, each landing inside the window
FILES_OPENED = INSIDE + """
rows = demo.opener.clip.file_selection_list
def row(name):
    return next(r["button_element"] for r in rows.item_list if r["text"] == name and r["button_element"] is not None)
for k, name in enumerate(list(demo_files.PICTURES) * 3):
    pygame.time.wait(600)  # apart from the last double click
    frames(1)  # the wait spent: both clicks of this one come in quick frames
    press(row(name))
    frames(1)
    press(row(name))
    until(lambda: len(demo.placed) > k)
say("CASE", [inside(p.矩形.to_rect()) for p in demo.placed])
"""

FILES_OPEN = """
import demo_files
demo_files.make_folder(folder)
screen = host.open_screen("files")
demo = demo_files.FilesDemo(screen, folder)
opens = [lambda: press(demo.open_button.clip), lambda: demo.opener is not None]
"""


@pytest.mark.parametrize("build, after, says", [
    (LIBRARY, LIBRARY_INSIDE, "CASE [] []"),  # names clear of 打开图层, the layer manager whole
    (ICONS.replace("opens = [", "opens = []\nunused = ["), ICON_MENUS, "CASE 星星 True\nCASE 标题 True"),
    (FILES_OPEN, FILES_OPENED, "CASE " + str([True] * 9)),
], ids=["cloud library", "icon menus", "opened pictures"])
def test_what_opens_lands_inside_the_window(run_py, cloud_service, build, after, says):
    r = run_py(DRIVE.format(examples=str(EXAMPLES), build=build, after=after), cwd=ROOT / "tests", timeout=180)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    assert "\n".join(line[line.index("CASE"):] for line in r.stdout.splitlines() if "CASE" in line) == says


def test_the_session_layer_manager_lands_inside_the_window(run_py, cloud_service, narrated):
    """The session's library at the window's right edge, as wide as its
    file dialogs: the layer manager a material's 打开图层 opens is whole,
    its preview (where the chosen layers show) with it."""
    lines = run_session(run_py, narrated, """
s.bar.buttons["云库与图层"].command()
dialog = s.bar.library.library.clip
def row():
    rows = [r for column in dialog.file_selection_lists for r in column.item_list]
    return next((r["action_button"] for r in rows if r["object_id"] == 101 and r.get("image_element")), None)
deadline = time.monotonic() + 60
while not (row() and dialog.event_queue.empty()) and time.monotonic() < deadline:
    steps(1)
    time.sleep(0.02)
click(row().rect.center)  # 打开图层
manager = dialog.layer_manager
window = screen.screen.get_rect()
print("CASE", manager.visible, [name for name in ("folder_list", "layer_list_panel", "insert_button", "preview_image")
                                if not window.contains(getattr(manager, name).rect)])
""")
    assert [line[line.index("CASE"):] for line in lines if "CASE" in line] == ["CASE True []"]


# -- what the demos are told shows in the window ----------------------------------------------

TOLD = INSIDE + """
import host.notices
frames()
shown = host.notices.strip(screen)
sprites = [s for s in screen.ui_manager.get_sprite_group().sprites() if s.visible and s is not shown]
say("CASE", shown.visible, shown.text, inside(shown.rect),
    all(s.layer < shown.layer for s in sprites if s.rect.colliderect(shown.rect)))
"""

TIMELINE = """
import wave, numpy
import demo_timeline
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
    for kind in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP):
        pygame.event.post(pygame.event.Event(kind, pos=pos, button=3))
    return True

opens = [lambda: right_click((seam.右 - 2, (seam.上 + seam.下) // 2))]  # at the edge of another shot's piece
"""

NO_LAYERS = """
from host.library import LibraryDemo
screen = host.open_screen("library")
demo = LibraryDemo(screen, folder)
dialog = demo.library.clip
def open_apple():  # a picture, not an archive: it has no layers
    rows = [r for column in dialog.file_selection_lists for r in column.item_list]
    row = next((r for r in rows if r["object_id"] == 102 and r.get("image_element") and r.get("action_button")), None)
    return row is not None and dialog.event_queue.empty() and press(row["action_button"])
opens = [open_apple]
"""

NO_NAME = FILES.replace("opens = [", "opens = [lambda: press(demo.save_button.clip), lambda: demo.saver is not None, "
                        "lambda: press(demo.saver.clip.ok_button)]\nunused = [")

REFUSED_LISTING = """
import demo_cloud
screen = host.open_screen("cloud")
demo = demo_cloud.CloudDemo(screen, host.Board(screen, *host.DESIGN), folder)
opens = [lambda: demo.failed]
"""


@pytest.mark.parametrize("build, replies, says", [
    (TIMELINE, {}, "缝合 分镜1 0.0–1.0秒右边：相邻片段不是同一段声音"),
    (NO_LAYERS, {}, "没有图层: red apple"),
    (NO_NAME, {}, "请输入要保存的文件名称！"),  # the system's own, through 画板.设置信息看板
    (REFUSED_LISTING, {"list-material-category/": {"detail": "rate limited"}}, "分类: 加载失败"),
], ids=["refused stitch", "no layers", "no file name", "failed load"])
def test_what_the_demo_is_told_shows_in_the_window_over_everything(run_py, cloud_service, build, replies, says):
    cloud_service.replies.update(replies)
    r = run_py(DRIVE.format(examples=str(EXAMPLES), build=build, after=TOLD), timeout=180)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    assert says in r.stdout.splitlines() or f"提示: {says}" in r.stdout.splitlines()  # printed too
    assert [line[line.index("CASE"):] for line in r.stdout.splitlines() if "CASE" in line] == [
        f"CASE True {says} True True"]


# The dummy driver's desktop is 1024 x 768: the 1280 x 720 design opens at
# 1024 x 576, as wide as the desktop, like a window on a desktop no larger
# than the design. The window, and the text icon's menu at its right edge,
# land on the desktop.
ON_THE_DESKTOP = """
window = pygame.Window.from_display_module()
desktop = pygame.Rect((0, 0), pygame.display.get_desktop_sizes()[0])
text = demo.text
click(text.中心, times=2)
until(lambda: text.当前菜单)
menu = pygame.Rect(text.当前菜单.位置, text.当前菜单.菜单表面.get_size()).move(window.position)
say("CASE", desktop.contains(pygame.Rect(window.position, window.size)), desktop.contains(menu))
"""


def test_a_window_and_the_menu_at_its_edge_land_on_the_desktop(run_py):
    build = ICONS.replace("opens = [", "opens = []\nunused = [")
    r = run_py(DRIVE.format(examples=str(EXAMPLES), build=build, after=ON_THE_DESKTOP), timeout=180)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    assert [line[line.index("CASE"):] for line in r.stdout.splitlines() if "CASE" in line] == ["CASE True True"]
