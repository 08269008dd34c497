"""Pictures of extreme shapes on every path that scales, turns or makes a
picture from them: the open dialog's list and a cloud column (on the frame
and on the worker), the thumbnail cache, the component, the icon, the layer
sprite and the layer manager. pygame's smoothscale corrupts the heap
shrinking a side past about 131,000 pixels, and a turned or scaled picture
can cost gigabytes, so each case runs in a fresh interpreter under a memory
cap: it must end normally, say in one line what it refused, and stay small."""
import json
import re
import textwrap

import pytest
from helpers.processes import run_python

CAP = 2_500_000_000  # address space; the cases refused here asked for up to 14 GB
GROWTH = 150 << 20  # what a case may add to the process's peak

SCENARIO = """
import json, os, resource, sys
resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
import pygame
import druv.mix as mix
import druv.animation as an

def _memory(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))

pygame.init()
screen = mix.游戏屏幕(800, 600)
path = {path!r}
folder = os.path.dirname(path)
from host.board import Canvas
canvas = Canvas(screen, os.path.join(folder, "canvas-tmp"))  # the host's, for icons and layer sprites
from helpers.service import settle

_before = _memory("VmRSS")
{work}
print(json.dumps({{"growth": _memory("VmHWM") - _before, "result": repr(result)}}))
"""

# What each entry point does with the picture at `path`; {arg} is the case's
# own value (a ratio, an angle, a height).
ENTRIES = {
    "open dialog list": """
        lst = mix.IconSelectionList(pygame.Rect(0, 0, 400, 300), [os.path.basename(path)], screen.ui_manager,
                                    current_directory=folder)
        settle(lst)
        result = lst.item_list[0]["image_element"]
        """,
    "cloud column": """
        lst = mix.StateButtonList(pygame.Rect(0, 0, 400, 300), screen.ui_manager, current_directory=folder,
                                  thumb_by_id=True)
        lst.set_state_item_list([("素材", os.path.splitext(os.path.basename(path))[0])], button_name="打开")
        settle(lst)
        result = lst.item_list[0]["image_element"]
        """,
    "thumbnail cache": """
        result = mix.get_thumbnail(path, {arg}), mix.get_cache_size()
        """,
    "component scaled": """
        c = mix.游戏组件(path)
        result = c.缩放({arg}), c.scale_ratio, c.image.get_size()
        """,
    "component turned": """
        c = mix.游戏组件(path)
        result = c.旋转({arg}), c.rotate_angle, c.image.get_size()
        """,
    "icon scaled": """
        icon = an.图标(an.字典({{"文件": path}}), canvas, 编号=1, 系统=True)
        icon.缩放({arg}, 系统=True)
        result = icon.scale_ratio, icon.image.get_size()
        """,
    # a layer sprite whose second key scales or turns the picture: the host
    # puts every frame's interpolated record on the icon
    "layer sprite": """
        source = an.图标(an.字典({{"文件": path}}), canvas, 编号=1, 系统=True)
        first = source.报告()
        last = an.字典(dict(first, **{arg}))
        sprite = an.图层精灵(画板=canvas, 编号=1, 图标字典=first)
        sprite.塑造("k", last, 2)
        icons = an.列表()
        for t in (0, 1, 2):
            sprite.渲染到屏幕(t, screen, icons)
        result = [icon.image.get_size() for icon in icons]
        """,
    "layer manager": """
        from types import SimpleNamespace
        from PIL import Image
        from host.board import Board
        board = Board(screen)
        dialog = mix.CloudDialog(pygame.Rect(0, 0, 600, 400), screen.ui_manager, category=False,
                                 current_directory=folder, 画板=board)
        got = []
        panel = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=folder,
                                      callback=lambda *a: got.append(a), rect=dialog.relative_rect, container=dialog)
        image = Image.open(path).convert("RGBA")
        box = SimpleNamespace(x1=0, y1=0, x2=image.width, y2=image.height)
        structure = {{"根目录": [{{"name": "a", "image": image, "visible": True, "bbox": box}}]}}
        panel.image_handler = SimpleNamespace(_load_folder_structure_cache=lambda file_id: structure)
        panel.load_folder_structure("7", "长条")
        panel._set_all_visibility(True)  # the preview
        panel.make_surface(scale={arg})  # the composite at a scale
        result = got
        """,
    # a host's image list in plain values, whose size claims what no pixel fills
    "images from cache data": """
        handler = mix.ImageHandler(folder)
        try:
            result = handler.images_from_cache_data({{"images_data": [{{"mode": "RGBA", "size": {arg}, "pixels": []}}]}})
        except ValueError as e:
            print("refused:", e)
            result = None
        """,
}

SIDE = "has a side over 65535 pixels"
PIXELS = r"pixels, more than Image\.MAX_IMAGE_PIXELS \(89478485\)"

# (entry, picture (width, height, format) or None, the entry's value, the line it prints)
CASES = {
    # a row's card is the picture's width × 60 / its height: 1200000 × 60
    "open dialog list, 200000 × 10 on the frame": (
        "open dialog list", (200000, 10, "PNG"), None, rf"无法加载图片: .*pic\.png, 错误: thumbnail 1200000 × 60 {SIDE}"),
    "open dialog list, 240000 × 10 off the frame": (
        "open dialog list", (240000, 10, "PNG"), None, rf"无法加载图片: .*pic\.png, 错误: thumbnail 1440000 × 60 {SIDE}"),
    "open dialog list, 65535 × 1 GIF": (
        "open dialog list", (65535, 1, "GIF"), None, rf"无法加载图片: .*pic\.gif, 错误: thumbnail 3932100 × 60 {SIDE}"),
    "cloud column, 200000 × 10 on the frame": (
        "cloud column", (200000, 10, "PNG"), None, rf"无法加载图片: .*pic\.png, 错误: thumbnail 1200000 × 60 {SIDE}"),
    # the preview a material archive of a 3000 × 1 document made, shown by its column
    "cloud column, a 300000 × 100 preview": (
        "cloud column", (300000, 100, "L"), None, rf"无法加载图片: .*pic\.png, 错误: thumbnail 180000 × 60 {SIDE}"),
    "cloud column, 240000 × 10 off the frame": (
        "cloud column", (240000, 10, "PNG"), None, rf"无法加载图片: .*pic\.png, 错误: thumbnail 1440000 × 60 {SIDE}"),
    "thumbnail of 10 × 1 at 10000 high": (
        "thumbnail cache", (10, 1, "PNG"), 10000, rf"无法加载图片: .*pic\.png, 错误: thumbnail 100000 × 10000 {SIDE}"),
    "thumbnail of 8000 × 100 at 1000 high": (
        "thumbnail cache", (8000, 100, "PNG"), 1000,
        r"无法加载图片: .*pic\.png, 错误: thumbnail 80000 × 1000 " + SIDE),
    # the cache keeps a hundred cards: none may cost more than 4 MiB
    "thumbnail of 1000 × 10 at 600 high": (
        "thumbnail cache", (1000, 10, "PNG"), 600,
        r"无法加载图片: .*pic\.png, 错误: thumbnail 60000 × 600 = 36000000 pixels, more than 1048576"),
    "component 200000 × 1 scaled by 0.001": (
        "component scaled", (200000, 1, "PNG"), 0.001, rf"图片缩放失败：cannot scale 200000 × 1 to 200 × 1: 200000 × 1 {SIDE}"),
    "component 1 × 200000 scaled by 0.001": (
        "component scaled", (1, 200000, "PNG"), 0.001, rf"图片缩放失败：cannot scale 1 × 200000 to 1 × 200: 1 × 200000 {SIDE}"),
    "component 10 × 10 scaled by 10000": (
        "component scaled", (10, 10, "PNG"), 10000,
        rf"图片缩放失败：cannot scale 10 × 10 to 100000 × 100000: 100000 × 100000 {SIDE}"),
    "component 3000 × 3000 scaled by 3.2": (
        "component scaled", (3000, 3000, "PNG"), 3.2,
        rf"图片缩放失败：cannot scale 3000 × 3000 to 9600 × 9600: 9600 × 9600 = 92160000 {PIXELS}"),
    "component 200000 × 1 turned by 1°": (
        "component turned", (200000, 1, "PNG"), 1, rf"图片旋转失败：cannot turn 200000 × 1 by 1°: 199969 × 3491 {SIDE}"),
    "component 30000 × 1 turned by 45°": (
        "component turned", (30000, 1, "PNG"), 45, rf"图片旋转失败：cannot turn 30000 × 1 by 45°: 21213 × 21213 = 449991369 {PIXELS}"),
    "icon 200000 × 1 scaled by 0.001": (
        "icon scaled", (200000, 1, "PNG"), 0.001, rf"图片缩放失败：cannot scale 200000 × 1 to 200 × 1: 200000 × 1 {SIDE}"),
    "layer sprite 200000 × 1 from scale 1 to 0.001": (
        "layer sprite", (200000, 1, "PNG"), {"缩放比例": 0.001}, rf"图片缩放失败：cannot scale 200000 × 1 to \d+ × 1: 200000 × 1 {SIDE}"),
    "layer sprite 200000 × 1 turning by 5°": (
        "layer sprite", (200000, 1, "PNG"), {"旋转角度": 5}, rf"图片旋转失败：cannot turn 200000 × 1 by [\d.]+°: \d+ × \d+ {SIDE}"),
    "layer sprite 60000 × 1 turning by 5°": (
        "layer sprite", (60000, 1, "PNG"), {"旋转角度": 5}, rf"图片旋转失败：cannot turn 60000 × 1 by [\d.]+°: \d+ × \d+ = \d+ {PIXELS}"),
    "layer manager, a 140000 × 30 layer": (
        "layer manager", (140000, 30, "PNG"), 1 / 30, rf"图层合成失败：cannot scale 140000 × 30 to \d+ × 0: 140000 × 30 {SIDE}"),
    "layer manager, a 10 × 10 layer at scale 10000": (
        "layer manager", (10, 10, "PNG"), 10000, rf"图层合成失败：cannot scale 10 × 10 to 100000 × 100000: 100000 × 100000 {SIDE}"),
    "images from cache data, 60000 × 60000": (
        "images from cache data", None, (60000, 60000), rf"refused: 60000 × 60000 = 3600000000 {PIXELS}"),
}


def picture(folder, width, height, kind):
    from PIL import Image

    path = folder / ("pic.gif" if kind == "GIF" else "pic.png")
    if kind == "GIF":
        Image.new("P", (width, height), 3).save(path)
    elif kind == "L":
        Image.new("L", (width, height), 90).save(path)
    else:
        Image.new("RGBA", (width, height), (200, 30, 30, 255)).save(path)
    return str(path)


@pytest.mark.parametrize("case", CASES)
def test_a_picture_of_an_extreme_shape_is_refused_in_one_line(tmp_path, case):
    entry, shape, arg, line = CASES[case]
    path = picture(tmp_path, *shape) if shape else str(tmp_path / "nothing")
    work = textwrap.dedent(ENTRIES[entry]).format(arg=repr(arg))
    r = run_python(SCENARIO.format(cap=CAP, path=path, work=work), env={"SDL_VIDEODRIVER": "dummy"}, timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    lines = r.stdout.splitlines()
    measured = json.loads(lines[-1])
    refusals = [text for text in lines[:-1] if re.fullmatch(line, text)]
    assert refusals, r.stdout[-3000:]
    assert measured["growth"] < GROWTH, (measured["growth"] >> 20, "MB")


# Shapes at the bounds that are made: (entry, picture, the entry's value, what its result shows)
MADE = {
    "component 65535 × 1 scaled by 0.5": ("component scaled", (65535, 1, "PNG"), 0.5, "(32767, 1)"),
    "component 1 × 65535 scaled by 0.5": ("component scaled", (1, 65535, "PNG"), 0.5, "(1, 32767)"),
    "icon 65535 × 1 scaled by 0.5": ("icon scaled", (65535, 1, "PNG"), 0.5, "(32767, 1)"),
    # a quarter turn keeps the pixels: never refused, however long the strip
    "component 200000 × 1 turned by 90°": ("component turned", (200000, 1, "PNG"), 90, "(1, 200000)"),
    "component 1 × 65535 turned by -90°": ("component turned", (1, 65535, "PNG"), -90, "(65535, 1)"),
    # its side is past what pygame scales; the card is not
    "thumbnail of 70000 × 1000": ("thumbnail cache", (70000, 1000, "L"), 60, "4200, 60), 1)"),
}


@pytest.mark.parametrize("case", MADE)
def test_a_picture_at_the_bounds_is_made(tmp_path, case):
    entry, shape, arg, shows = MADE[case]
    path = picture(tmp_path, *shape)
    work = textwrap.dedent(ENTRIES[entry]).format(arg=repr(arg))
    r = run_python(SCENARIO.format(cap=CAP, path=path, work=work), env={"SDL_VIDEODRIVER": "dummy"}, timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    *said, last = r.stdout.splitlines()
    measured = json.loads(last)
    assert not said and shows in measured["result"], r.stdout[-3000:]
    assert measured["growth"] < GROWTH, (measured["growth"] >> 20, "MB")
