"""File names as a folder listing gives them, run apart from the tests:
test_file_names.py starts a case here in a fresh interpreter in a folder of
its own, where a crash in a native library or an outside program is an exit
status.

    python names_runner.py SCENARIO JSON-KEYWORDS

The folder `name` holds the files, which carry the name too; paths are
relative, so a leading dash leads the path. Files are made under plain
names and then renamed: making them is not what is tried. Each case says
what it made, as JSON (helpers.processes.say_result), the name shown as
NAME in what it lists.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import shutil
import wave
from types import SimpleNamespace

from helpers.processes import scenario_main


def named_world(name):
    """The folder `name`, plain media to rename into it, a screen, and the
    host canvas, whose icons' derived files go to name/name."""
    import pygame

    import druv.animation as an
    from helpers.boards import Canvas
    from helpers.media_files import MediaFiles

    os.mkdir(name)
    pygame.init()
    pygame.display.set_mode((64, 64))
    screen = an.游戏屏幕(800, 600, 系统=True)
    return SimpleNamespace(name=name, plain=MediaFiles("plain"), screen=screen,
                           canvas=Canvas(screen, os.path.join(name, name)))


def named(world, path, suffix):
    """The plain file at `path` moved into the name's folder as the name
    and `suffix`."""
    target = os.path.join(world.name, world.name + suffix)
    os.replace(path, target)
    return target


def shown(world, text):
    """A path or file name as the case says it: the name as NAME, and any
    byte that is no UTF-8 escaped."""
    return os.fsencode(text.replace(world.name, "NAME")).decode("utf-8", "backslashreplace")


def listing(world, folder):
    return sorted(shown(world, entry) for entry in os.listdir(folder))


def icon_of(world, path):
    import druv.animation as an

    return an.图标(an.字典({"文件": path}), world.canvas)


def video_info(world):
    from druv import media

    info = media.抓取视频(named(world, world.plain.avi(frames=10, size=(32, 24)), ".avi"))
    return {"size": info.尺寸, "frames": info.帧数}


def video_icon(world):
    video = named(world, world.plain.avi(frames=10, size=(32, 24)), ".avi")
    icon = icon_of(world, video)
    said = {"type": icon.type, "size": icon.origin_image.get_size(),
            "first frame saved": os.path.isfile(icon.获取视频首帧(video)), "updated": icon.更新内容(0, 0.2)}
    # a plainly named video: only the derived frame's folder holds the name
    said["plain size"] = icon_of(world, world.plain.avi(name="v.avi", frames=4, size=(16, 8))).origin_image.get_size()
    return said


def video_sized_before_it_opens(world):
    from PIL import Image

    import druv.mix as mix
    from helpers.media_files import png_video

    Image.MAX_IMAGE_PIXELS = 100_000
    video = named(world, png_video("plain/over.avi", ((400, 300),) * 2), ".avi")
    capture, size, why = mix._open_video(video)  # sized by ffprobe, never opened
    return {"size": size, "opened": capture.isOpened(), "why": why}


def layer_sprite_of_a_video(world):
    import druv.animation as an
    from helpers.records import icon_record

    video = named(world, world.plain.avi(frames=10, size=(32, 24)), ".avi")
    sprite = an.图层精灵(画板=world.canvas, 编号=1, 图标字典=icon_record(an, video), 文件=video)
    sprite.塑造("k", icon_record(an, video, x=50), 2)
    icons = an.列表()
    sprite.渲染到屏幕(0.2, world.screen, icons)
    return [[icon.type, icon.origin_image.get_size()] for icon in icons]


def picture_icon(world):
    picture = named(world, world.plain.png(size=(40, 20)), ".png")
    big = named(world, world.plain.png(name="big.png", size=(30, 10), pad_to=300_000), " big.png")  # a palette copy
    icons = [icon_of(world, path) for path in (picture, big)]
    said = {"sizes": [icon.origin_image.get_size() for icon in icons]}
    icon = icons[-1]
    said["refreshed"] = [icon.刷新图片(picture), icon.origin_image.get_size()]
    other = icon_of(world, world.plain.png(name="other.png", size=(8, 8)))
    other.添加动画()
    other.切换状态(None)
    other.状态列表[0]["文件"] = big
    other.切换状态(0)
    said["state size"] = other.origin_image.get_size()
    return said


def component(world):
    from PIL import Image

    import druv.mix as mix

    picture = named(world, world.plain.png(size=(40, 20)), ".png")
    part = mix.游戏组件(picture, 原始图片=picture)
    said = {"size": part.尺寸, "swapped": part.替换图片(picture), "refreshed": part.刷新图片(picture)}
    saved, mirrored = (os.path.join(world.name, world.name + suffix) for suffix in (" saved.png", " mirrored.png"))
    part.保存(saved)
    part.镜像保存(mirrored)
    said["saved"], said["mirrored"] = Image.open(saved).size, Image.open(mirrored).size
    said["listing"] = listing(world, world.name)
    world.screen.设置图标(picture)
    return said


def thumbnail(world):
    import druv.mix as mix

    card, width, height = mix.get_thumbnail(named(world, world.plain.png(size=(40, 20)), ".png"), 60)
    return [width, height]


def font(world):
    import pygame

    import druv.mix as mix
    from druv import media

    font = os.path.join(world.name, world.name + ".ttf")
    shutil.copy(os.path.join(os.path.dirname(pygame.__file__), pygame.font.get_default_font()), font)
    return {"font file": shown(world, media.font_file(font)),
            "drew a line": mix.游戏字体(world.screen, font, 20, 颜色=(0, 0, 0)).渲染("a").尺寸[1] > 0}


def video_export(world):
    from PIL import Image

    import druv.mix as mix

    for i in range(3):
        Image.new("RGB", (16, 16), (80 * i, 90, 160)).save(os.path.join(world.name, f"frame_{i:04d}.png"))
    video = world.name + ".mp4"
    return {"rendered": mix.render_video(world.name, video, 10), "written": os.path.getsize(video) > 0,
            "videos": [entry for entry in listing(world, ".") if entry.endswith(".mp4")]}


def audio_through_ffmpeg(world):
    from druv import media

    sound = os.path.join(world.name, world.name + ".audio")  # not .wav: ffmpeg decodes it
    with wave.open(sound, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(bytes(1600))
    return media.抓取音频(sound).时长


def speech(world):
    from druv import media

    said = media.朗读("你好", 保存位置=os.path.join(world.name, world.name + ".wav"))
    return {"saved": shown(world, said), "listing": listing(world, world.name)}


CASES = {case.__name__.replace("_", " "): case for case in (
    video_info, video_icon, video_sized_before_it_opens, layer_sprite_of_a_video, picture_icon, component, thumbnail,
    font, video_export, audio_through_ffmpeg, speech)}


def name_reaches(case, name):
    """The CASES case, its files under `name` -> what it made."""
    return CASES[case](named_world(name))


if __name__ == "__main__":
    scenario_main(name_reaches)
