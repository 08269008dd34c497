"""Pictures from outside are sized from their headers before pygame or
Pillow decodes them, on every path that loads one for a component, an icon
or the window: pygame decodes whatever size a header declares (a PNG of a
few kilobytes can declare a gigabyte, an SVG of a hundred bytes any size).
A picture over Image.MAX_IMAGE_PIXELS, or one whose size Pillow cannot read,
is turned down the way the entry point turns down a picture it cannot load
(pygame.error naming the file and why, or False with nothing changed), and
one at the limit loads. Each entry point runs in a fresh interpreter with
the limit lowered, so that a decoded bomb shows in its peak without taking
the machine."""
import json
import math
import re
import textwrap

import pytest
from helpers.processes import run_python

LIMIT = 1 << 22  # Image.MAX_IMAGE_PIXELS in the scenario
SIDE = math.isqrt(LIMIT)
# What refusing one picture may add to the process's peak: a header read.
# Decoding the smallest picture refused here costs 20 MiB, twice over once
# converted for the screen.
GROWTH = 12 << 20

# name: (file name, what the refusal says)
PICTURES = {
    # 16 times the limit, 24 KB: Pillow itself refuses to open it
    "bomb": ("bomb.png", rf"Image size \({16 * LIMIT} pixels\) exceeds limit"),
    # a quarter over the limit, where Pillow only warns
    "over": ("over.png", rf"{SIDE + SIDE // 4} × {SIDE} = {(SIDE + SIDE // 4) * SIDE} pixels, more than "
             rf"Image\.MAX_IMAGE_PIXELS \({LIMIT}\)"),
    "over, animated GIF": ("over.gif", rf"{SIDE + SIDE // 4} × {SIDE} = \d+ pixels, more than Image\.MAX_IMAGE_PIXELS"),
    # pygame draws an SVG at the size it declares; Pillow reads no SVG
    "SVG": ("big.svg", r"cannot identify image file"),
    "at the limit": ("square.png", None),
}


def make_pictures(folder):
    from PIL import Image

    wide = (SIDE + SIDE // 4, SIDE)
    Image.new("1", (4 * SIDE, 4 * SIDE), 1).save(folder / "bomb.png")
    Image.new("1", wide, 1).save(folder / "over.png")
    frames = [Image.new("P", wide, i) for i in range(2)]
    frames[0].save(folder / "over.gif", save_all=True, append_images=frames[1:], duration=100, loop=0)
    (folder / "big.svg").write_text(f'<svg xmlns="http://www.w3.org/2000/svg" width="{2 * SIDE}" '
                                    f'height="{2 * SIDE}"><rect width="9" height="9" fill="red"/></svg>')
    Image.new("1", (SIDE, SIDE), 1).save(folder / "square.png")
    Image.new("RGBA", (40, 20), (200, 30, 30, 255)).save(folder / "good.png")


SCENARIO = """
import json, os
import pygame
from PIL import Image
import druv.mix as mix
import druv.animation as an
from host.board import Canvas

Image.MAX_IMAGE_PIXELS = {limit}
Image.init()  # every reader of Pillow's, before anything is measured
folder = {folder!r}
good = os.path.join(folder, "good.png")
pygame.init()
screen = mix.游戏屏幕(800, 600)
canvas = Canvas(screen, os.path.join(folder, "canvas-tmp"))

def memory(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))

def kept(c):  # what a refused load must leave as it was
    return c.image, c.origin_image, c.image_path, c.x, c.y, c.scale_ratio, c.rotate_angle

def swapped(c, swap):
    before = kept(c)
    made = swap()
    after = kept(c)
    if made is False and all(a is b or a == b for a, b in zip(before, after)):
        return "refused", ""
    return ("ok" if made is True else "bad"), f"{{made}}, kept: {{before == after}}"

{entry}

results = {{}}
for name in {names!r}:
    path = os.path.join(folder, name)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = memory("VmRSS")
    try:
        outcome = work(path)
    except pygame.error as e:
        outcome = "refused", str(e)
    except Exception as e:
        outcome = "bad", f"{{type(e).__name__}}: {{e}}"
    results[name] = [outcome[0], str(outcome[1]), memory("VmHWM") - before]
print(json.dumps(results))
"""

# work(path) -> ("ok", detail) when it made what it makes of the picture; a
# pygame.error it raises, or ("refused", "") from swapped(), turns it down.
ENTRIES = {
    "游戏组件": """
        def work(path):
            return "ok", mix.游戏组件(path).image.get_size()
        """,
    "游戏组件.替换图片": """
        component = mix.游戏组件(good)
        def work(path):
            return swapped(component, lambda: component.替换图片(path))
        """,
    "游戏组件.刷新图片": """
        component = mix.游戏组件(good)
        component.缩放(0.5)
        def work(path):
            return swapped(component, lambda: component.刷新图片(path))
        """,
    "游戏组件.镜像保存": """
        def work(path):
            target = os.path.join(folder, "mirrored.png")
            mix.游戏组件(good, 原始图片=path).镜像保存(target)
            return "ok", Image.open(target).size
        """,
    "游戏屏幕.设置图标": """
        def work(path):
            screen.设置图标(path)
            return "ok", ""
        """,
    "图标": """
        def work(path):
            return "ok", an.图标(an.字典({"文件": path}), canvas).image.get_size()
        """,
    "图标, 系统": """
        def work(path):
            return "ok", an.图标(an.字典({"文件": path}), canvas, 系统=True).image.get_size()
        """,
    "图标.替换图片": """
        icon = an.图标(an.字典({"文件": good}), canvas)
        def work(path):
            return swapped(icon, lambda: icon.替换图片(path))
        """,
    "图标.刷新图片": """
        icon = an.图标(an.字典({"文件": good}), canvas)
        icon.旋转(30)
        def work(path):
            return swapped(icon, lambda: icon.刷新图片(path))
        """,
    # a state whose file is the picture, shown from the icon's state panel
    "图标.切换状态": """
        def work(path):
            icon = an.图标(an.字典({"文件": good}), canvas)
            state = icon.报告当下()
            state.填写("文件", path)
            icon.状态列表.添加(state)
            before = kept(icon)
            icon.切换状态(0)
            if icon.当前状态备份 is None or kept(icon) == before:
                return "bad", "the switch left the icon as it was"
            return "ok", icon.origin_image.get_size()
        """,
}


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    make_pictures(folder)
    return folder


@pytest.mark.parametrize("entry", ENTRIES)
def test_a_picture_is_sized_before_it_is_decoded(pictures, entry):
    names = [file for file, _ in PICTURES.values()]
    code = SCENARIO.format(limit=LIMIT, folder=str(pictures), entry=textwrap.dedent(ENTRIES[entry]), names=names)
    r = run_python(code, env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    assert r.returncode == 0, r.stderr[-3000:]
    results = json.loads(r.stdout.splitlines()[-1])
    problems = []
    for label, (file, says) in PICTURES.items():
        outcome, detail, growth = results[file]
        if says is None:
            if outcome != "ok":
                problems.append(f"{label}: {outcome} {detail}")
            continue
        path = str(pictures / file)
        named = detail == "" or detail.startswith(f"picture {path!r} not loaded: ")
        if outcome != "refused" or not named or detail and not re.search(says, detail) or growth > GROWTH:
            problems.append(f"{label}: {outcome} {detail!r}, peak +{growth / (1 << 20):.1f} MiB")
    assert not problems, "\n".join(problems)
