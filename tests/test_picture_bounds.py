"""Pictures of extreme shapes on every path that scales, turns or makes a
picture from them: the open dialog's list and a cloud column (on the frame
and on the worker), the thumbnail cache, the component, the icon, the layer
sprite and the layer manager. pygame's smoothscale corrupts the heap
shrinking a side past about 131,000 pixels, and a turned or scaled picture
can cost gigabytes, so each case runs in a fresh interpreter under a memory
cap: it must end normally, say in one line what it refused, and stay small."""
import re

import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "picture_runner.py"

CAP = 2_500_000_000  # address space; the cases refused here asked for up to 14 GB
GROWTH = 150 << 20  # what a case may add to the process's peak

SIDE = "has a side over 65535 pixels"
PIXELS = r"pixels, more than Image\.MAX_IMAGE_PIXELS \(89478485\)"

# (entry (picture_runner.SHAPERS), picture (width, height, format) or None, the
# entry's value, the line it prints)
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


def shaped(entry, path, arg):
    """The entry point on the picture in a fresh interpreter under the memory
    cap -> (peak_of what it did, the lines it printed)."""
    return run_scenario(RUNNER, "extreme_shape", {"entry": entry, "path": path, "arg": arg, "cap": CAP},
                        env={"SDL_VIDEODRIVER": "dummy"}, timeout=300)


@pytest.mark.parametrize("case", CASES)
def test_a_picture_of_an_extreme_shape_is_refused_in_one_line(tmp_path, case):
    entry, shape, arg, line = CASES[case]
    path = picture(tmp_path, *shape) if shape else str(tmp_path / "nothing")
    measured, lines = shaped(entry, path, arg)
    refusals = [text for text in lines if re.fullmatch(line, text)]
    assert refusals, lines[-30:]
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
    measured, said = shaped(entry, path, arg)
    assert not said and shows in measured["result"], (said[-30:], measured)
    assert measured["growth"] < GROWTH, (measured["growth"] >> 20, "MB")
