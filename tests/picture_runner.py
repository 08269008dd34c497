"""Pictures loaded, scaled and turned apart from the tests: the picture
tests start a scenario here in a fresh interpreter, where a decoded bomb
shows in the process's own peak (or fails against its memory cap) instead
of taking the machine, and where a file that would block its reader ends
with the process's time-out.

    python picture_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what the entry points made of the pictures, as JSON
(helpers.processes.say_result); what they print comes before.
"""
import contextlib
import io
import os
import resource
from types import SimpleNamespace

from helpers.processes import memory, scenario_main


def picture_world(folder):
    """A screen and the host's canvas (for icons and layer sprites), its
    files under `folder`."""
    import pygame

    import druv.animation as an  # loaded before anything is measured
    import druv.mix as mix
    from host.board import Canvas

    pygame.init()
    screen = mix.游戏屏幕(800, 600)
    return SimpleNamespace(folder=folder, good=os.path.join(folder, "good.png"), screen=screen, animation=an,
                           canvas=Canvas(screen, os.path.join(folder, "canvas-tmp")))


def kept(c):
    """What a refused load must leave as it was."""
    return c.image, c.origin_image, c.image_path, c.x, c.y, c.scale_ratio, c.rotate_angle


def swapped(c, swap):
    """swap() on c, which loads another picture -> ("refused", "") when it
    said False and left c as it was, else ("ok" when it said True, or
    "bad") and what it said."""
    before = kept(c)
    made = swap()
    after = kept(c)
    if made is False and all(a is b or a == b for a, b in zip(before, after)):
        return "refused", ""
    return ("ok" if made is True else "bad"), f"{made}, kept: {before == after}"


# What makes the picture at a path into what an entry point makes of it:
# each takes the world and gives work(path) -> ("ok", detail) when it made
# what it makes of the picture; a pygame.error it raises, or ("refused", "")
# from swapped(), turns it down.

def component(world):
    import druv.mix as mix

    return lambda path: ("ok", mix.游戏组件(path).image.get_size())


def component_swapped(world):
    import druv.mix as mix

    made = mix.游戏组件(world.good)
    return lambda path: swapped(made, lambda: made.替换图片(path))


def component_refreshed(world):
    import druv.mix as mix

    made = mix.游戏组件(world.good)
    made.缩放(0.5)
    return lambda path: swapped(made, lambda: made.刷新图片(path))


def component_mirrored(world):
    import druv.mix as mix
    from PIL import Image

    def work(path):
        target = os.path.join(world.folder, "mirrored.png")
        mix.游戏组件(world.good, 原始图片=path).镜像保存(target)
        return "ok", Image.open(target).size

    return work


def window_icon(world):
    def work(path):
        world.screen.设置图标(path)
        return "ok", ""

    return work


def icon_of(world, path, **options):
    an = world.animation
    return an.图标(an.字典({"文件": path}), world.canvas, **options)


def icon(world):
    return lambda path: ("ok", icon_of(world, path).image.get_size())


def system_icon(world):
    return lambda path: ("ok", icon_of(world, path, 系统=True).image.get_size())


def icon_swapped(world):
    made = icon_of(world, world.good)
    return lambda path: swapped(made, lambda: made.替换图片(path))


def icon_refreshed(world):
    made = icon_of(world, world.good)
    made.旋转(30)
    return lambda path: swapped(made, lambda: made.刷新图片(path))


def icon_state_switched(world):
    """A state whose file is the picture, shown from the icon's state panel."""

    def work(path):
        made = icon_of(world, world.good)
        state = made.报告当下()
        state.填写("文件", path)
        made.状态列表.添加(state)
        before = kept(made)
        made.切换状态(0)
        if made.当前状态备份 is None or kept(made) == before:
            return "bad", "the switch left the icon as it was"
        return "ok", made.origin_image.get_size()

    return work


LOADERS = {
    "游戏组件": component,
    "游戏组件.替换图片": component_swapped,
    "游戏组件.刷新图片": component_refreshed,
    "游戏组件.镜像保存": component_mirrored,
    "游戏屏幕.设置图标": window_icon,
    "图标": icon,
    "图标, 系统": system_icon,
    "图标.替换图片": icon_swapped,
    "图标.刷新图片": icon_refreshed,
    "图标.切换状态": icon_state_switched,
}


def sized_before_decoded(entry, limit, folder, names):
    """Each picture of `names` in `folder` loaded by the LOADERS entry,
    Image.MAX_IMAGE_PIXELS at `limit` and the address space capped 4 GiB
    above what the process holds -> {name: [outcome ("ok", "refused",
    "bad"), its detail, the bytes the load added to the peak]}."""
    import pygame
    from PIL import Image

    Image.MAX_IMAGE_PIXELS = limit
    Image.init()  # every reader of Pillow's, before anything is measured
    work = LOADERS[entry](picture_world(folder))
    # what asks for gigabytes fails at once instead of taking the machine
    room = memory("VmSize") + (4 << 30)
    resource.setrlimit(resource.RLIMIT_AS, (room, room))
    results = {}
    for name in names:
        path = os.path.join(folder, name)
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        before = memory("VmRSS")
        try:
            outcome = work(path)
        except pygame.error as e:
            outcome = "refused", str(e)
        except Exception as e:
            outcome = "bad", f"{type(e).__name__}: {e}"
        results[name] = [outcome[0], str(outcome[1]), memory("VmHWM") - before]
    return results


def layer_record(path):
    from druv import animation

    return animation.字典({"编号": 1, "文件": path, "横坐标": 0, "纵坐标": 0, "origin_x": 0, "origin_y": 0,
                         "宽度": 40, "高度": 20, "模式": 0, "循环": True, "缩放比例": 1, "旋转中心": "",
                         "相对坐标": None, "原始缩放比例": 1, "大盘矩形": None, "旋转角度": 0, "锁": False,
                         "循环次数": 1, "大盘旋转角度": 0, "大盘缩放比例": 1, "别名": None})


def special_files(folder, names):
    """Each file of `names` in `folder` opened by every entry point that
    opens a picture -> [[name, entry, repr of its result or its error,
    what it printed]]."""
    import druv.animation as an
    import druv.mix as mix
    from druv import media

    world = picture_world(folder)

    def layer(path):
        sprite = an.图层精灵(画板=world.canvas, 编号=1, 图标字典=layer_record(path))
        sprite.塑造("a", layer_record(path), 1)
        icons = an.列表()
        sprite.渲染到屏幕(0.5, world.screen, icons)
        return len(icons)

    entries = {
        "_loadable_size": lambda path: mix._loadable_size(path),
        "component": lambda path: mix.游戏组件(path),
        "window icon": lambda path: world.screen.设置图标(path),
        "icon": lambda path: icon_of(world, path),
        "thumbnail": lambda path: mix.get_thumbnail(path, 60)[0],
        "media helper": lambda path: media.抓取图片(path),
        "layer sprite": layer,
    }
    seen = []
    for name in names:
        path = os.path.join(folder, name)
        for entry, work in entries.items():
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                try:
                    result = repr(work(path))
                except Exception as e:
                    result = f"{type(e).__name__}: {e}"
            seen.append([name, entry, result, out.getvalue()])
    return seen


if __name__ == "__main__":
    scenario_main(sized_before_decoded, special_files)
