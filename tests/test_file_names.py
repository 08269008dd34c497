"""File names as a folder listing gives them, through every place a path
reaches a native library (OpenCV, pygame's image and font loading and
saving) or an outside program (ffmpeg, espeak-ng): a byte that is not UTF-8
(a surrogate escape in Python's str), a space, a leading dash, a newline,
a protocol's name in front.
Each case runs in a fresh interpreter, where a crash is an exit status, and
must end with the file read or written under its own name."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from helpers import DEMO
from helpers.processes import python_env

HAS_FFMPEG = shutil.which("ffmpeg") is not None
HAS_ESPEAK = shutil.which("espeak-ng") is not None

NAMES = {
    "plain": "name",
    "not UTF-8": os.fsdecode(b"n\xffme"),
    "space": "a name",
    "leading dash": "-name",
    "newline": "a\nname",
    "protocol": "file:name",  # FFmpeg reads "file:" in front of a name as the protocol, not the name
}

# Runs in the case's own folder. The folder `name` holds the files, which
# carry the name too; paths are relative, so a leading dash leads the path.
# Files are made under plain names and then renamed: making them is not
# what is tried.
PRELUDE = """
import os
import pygame
from PIL import Image
import druv.animation as an
import druv.mix as mix
from druv import media
from helpers.boards import Canvas
from helpers.media_files import MediaFiles

name = {name!r}
os.mkdir(name)
plain = MediaFiles("plain")

def named(path, suffix):
    target = os.path.join(name, name + suffix)
    os.replace(path, target)
    return target

pygame.init()
pygame.display.set_mode((64, 64))
screen = an.游戏屏幕(800, 600, 系统=True)
canvas = Canvas(screen, os.path.join(name, name))  # the icons' derived files go there
"""

CASES = {
    "video info": """
        video = named(plain.avi(frames=10, size=(32, 24)), ".avi")
        info = media.抓取视频(video)
        assert (info.尺寸, info.帧数) == ((32, 24), 10)
        """,
    "video icon": """
        video = named(plain.avi(frames=10, size=(32, 24)), ".avi")
        icon = an.图标(an.字典({"文件": video}), canvas)
        assert icon.type == "video" and icon.origin_image.get_size() == (32, 24)
        assert os.path.isfile(icon.获取视频首帧(video)) and icon.更新内容(0, 0.2) is True
        # a plainly named video: only the derived frame's folder holds the name
        icon = an.图标(an.字典({"文件": plain.avi(name="v.avi", frames=4, size=(16, 8))}), canvas)
        assert icon.origin_image.get_size() == (16, 8)
        """,
    "video sized before it opens": """
        from helpers.media_files import png_video
        Image.MAX_IMAGE_PIXELS = 100_000
        video = named(png_video("plain/over.avi", ((400, 300),) * 2), ".avi")
        capture, size, why = mix._open_video(video)  # sized by ffprobe, never opened
        assert size == (400, 300) and not capture.isOpened() and why.startswith("400 × 300 = 120000 pixels"), why
        """,
    "layer sprite of a video": """
        from helpers.records import icon_record
        video = named(plain.avi(frames=10, size=(32, 24)), ".avi")
        sprite = an.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(an, video), 文件=video)
        sprite.塑造("k", icon_record(an, video, x=50), 2)
        icons = an.列表()
        sprite.渲染到屏幕(0.2, screen, icons)
        assert len(icons) == 1 and icons[0].type == "video" and icons[0].origin_image.get_size() == (32, 24)
        """,
    "picture icon": """
        picture = named(plain.png(size=(40, 20)), ".png")
        big = named(plain.png(name="big.png", size=(30, 10), pad_to=300_000), " big.png")  # shows a palette copy
        for path, size in ((picture, (40, 20)), (big, (30, 10))):
            icon = an.图标(an.字典({"文件": path}), canvas)
            assert icon.origin_image.get_size() == size
        assert icon.刷新图片(picture) is True and icon.origin_image.get_size() == (40, 20)
        other = an.图标(an.字典({"文件": plain.png(name="other.png", size=(8, 8))}), canvas)
        other.添加动画()
        other.切换状态(None)
        other.状态列表[0]["文件"] = big
        other.切换状态(0)
        assert other.origin_image.get_size() == (30, 10)
        """,
    "component": """
        picture = named(plain.png(size=(40, 20)), ".png")
        part = mix.游戏组件(picture, 原始图片=picture)
        assert part.尺寸 == (40, 20)
        assert part.替换图片(picture) is True and part.刷新图片(picture) is True
        saved, mirrored = os.path.join(name, name + " saved.png"), os.path.join(name, name + " mirrored.png")
        part.保存(saved)
        part.镜像保存(mirrored)
        assert Image.open(saved).size == Image.open(mirrored).size == (40, 20)
        assert sorted(os.listdir(name)) == sorted([name, *(os.path.basename(p) for p in (picture, saved, mirrored))])
        screen.设置图标(picture)
        """,
    "thumbnail": """
        picture = named(plain.png(size=(40, 20)), ".png")
        card, width, height = mix.get_thumbnail(picture, 60)
        assert (width, height) == (120, 60)
        """,
    "font": """
        import shutil
        font = os.path.join(name, name + ".ttf")
        shutil.copy(os.path.join(os.path.dirname(pygame.__file__), pygame.font.get_default_font()), font)
        assert media.font_file(font) == font and mix.游戏字体(screen, font, 20, 颜色=(0, 0, 0)).渲染("a").尺寸[1] > 0
        """,
    "video export": """
        for i in range(3):
            Image.new("RGB", (16, 16), (80 * i, 90, 160)).save(os.path.join(name, f"frame_{i:04d}.png"))
        video = name + ".mp4"
        assert mix.render_video(name, video, 10) is True
        assert os.path.getsize(video) > 0 and name + ".mp4" in os.listdir(".")
        """,
    "audio through ffmpeg": """
        import wave
        sound = os.path.join(name, name + ".audio")  # not .wav: ffmpeg decodes it
        with wave.open(sound, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(bytes(1600))
        assert abs(media.抓取音频(sound).时长 - 0.1) < 0.01
        """,
    "speech": """
        wav = os.path.join(name, name + ".wav")
        assert media.朗读("你好", 保存位置=wav) == wav
        assert sorted(os.listdir(name)) == sorted([name, name + ".wav"])
        """,
}
NEEDS = {"video export": HAS_FFMPEG, "audio through ffmpeg": HAS_FFMPEG, "speech": HAS_ESPEAK}


def run(code, folder):
    """The code in a fresh interpreter in `folder`; what it prints may hold
    any byte of the names."""
    return subprocess.run([sys.executable, "-c", code], cwd=str(folder), env=python_env(), capture_output=True,
                          text=True, errors="backslashreplace", timeout=600)


@pytest.mark.parametrize("name", NAMES.values(), ids=NAMES.keys())
@pytest.mark.parametrize("case", CASES)
def test_a_name_reaches_the_library_whole(tmp_path, case, name):
    if not NEEDS.get(case, True):
        pytest.skip("needs ffmpeg and espeak-ng")
    code = textwrap.dedent(PRELUDE.format(name=name)) + textwrap.dedent(CASES[case]) + "print('done')\n"
    r = run(code, tmp_path)
    assert r.returncode == 0 and r.stdout.endswith("done\n"), (r.returncode, r.stdout[-2000:], r.stderr[-3000:])


# The demos: the session's work folder (its generated media, frames and
# video) and the temporary folder of the others carry the name.
DEMOS = {
    "storyboard session": ["--frames=6", "--folder={name}", "--video={name}/{name}.mp4", "--out={name}/{name}.png"],
    "icons": ["--icons", "--frames=6", "--out={name}/{name}.png"],
    "archives": ["--archives", "--frames=6", "--out={name}/{name}.png"],
}


@pytest.mark.skipif(not (HAS_FFMPEG and HAS_ESPEAK), reason="needs ffmpeg and espeak-ng")
@pytest.mark.parametrize("name", NAMES.values(), ids=NAMES.keys())
@pytest.mark.parametrize("demo", DEMOS)
def test_a_name_in_the_demos_folders(tmp_path, demo, name):
    os.mkdir(tmp_path / name)
    temporary = os.path.join(str(tmp_path), name, "tmp")
    os.mkdir(temporary)
    argv = ["demo.py", *(a.format(name=name) for a in DEMOS[demo])]
    r = run(f"import runpy, sys, tempfile\nsys.argv = {argv!r}\ntempfile.tempdir = {temporary!r}\n"
            f"runpy.run_path({str(DEMO)!r}, run_name='__main__')\n", tmp_path)
    assert r.returncode == 0, (r.returncode, r.stdout[-2000:], r.stderr[-3000:])
    made = [name + ".png", name + ".mp4"] if demo == "storyboard session" else [name + ".png"]
    assert set(made) <= set(os.listdir(tmp_path / name)), r.stdout[-2000:]
