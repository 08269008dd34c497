"""图标's media: kinds of file, the picture shown (first frames, palette
copies), picture replacement, and the frame of a GIF or video by time."""
import os
import types

import pygame
import pytest
from helpers.media_files import VIDEO_FRAMES

KIB_200 = 200 * 1024


@pytest.fixture
def icon_of(animation, canvas):
    """icon_of(path, board=canvas, **kw) -> 图标"""

    def make(path, board=None, **kw):
        return animation.图标(animation.字典({"文件": path}), board or canvas, **kw)

    return make


def picture_digest(picture):
    """What the icon names a file made from a decoded picture by: the MD5 of
    its shape, then its pixels (a Pillow image, or an array of them)."""
    import hashlib

    import numpy

    if isinstance(picture, numpy.ndarray):
        shape, pixels = (str(picture.dtype), picture.shape), numpy.ascontiguousarray(picture)
    else:
        shape, pixels = (picture.mode, picture.size), picture.tobytes()
    digest = hashlib.md5(str(shape).encode())
    digest.update(pixels)
    return digest.hexdigest()


def derived(canvas, source, *folders):
    """Where the icon keeps what it makes of `source`: the reduced copy (in
    "optimize_png") of the picture as it is shown, upright in true colour; a
    GIF's first frame, RGBA; a video's middle frame, with an alpha channel."""
    import cv2
    from PIL import Image, ImageOps

    if folders == ("optimize_png",):
        with Image.open(source) as picture:
            shown = ImageOps.exif_transpose(picture)
            alpha = shown.mode in ("RGBA", "LA", "PA") or "transparency" in shown.info
            picture = shown.convert("RGBA" if alpha else "RGB")
    elif str(source).lower().endswith(".gif"):
        with Image.open(source) as gif:  # its frames come from the picture door RGBA
            picture = gif.convert("RGBA")
    else:
        video = cv2.VideoCapture(str(source))
        frames = int(video.get(cv2.CAP_PROP_FRAME_COUNT))
        video.set(cv2.CAP_PROP_POS_FRAMES, max((frames - 1) // 2, 0))
        read, frame = video.read()
        video.release()
        if not read:
            return os.path.join(canvas.临时文件夹, *folders, "no frame.png")
        picture = cv2.cvtColor(frame, cv2.COLOR_BGR2BGRA)
    return os.path.join(canvas.临时文件夹, *folders, picture_digest(picture) + ".png")


@pytest.mark.parametrize(
    "size, mode, system, preview, reduced, smooth",
    [
        (KIB_200 - 1, "RGB", False, False, False, True),
        (KIB_200 - 1, "P", False, False, False, False),  # below true colour: plain scaling
        (KIB_200, "RGB", False, False, True, False),
        (1000, "RGBA", False, True, True, False),  # a preview always shows the copy
        (KIB_200 * 5, "RGB", True, False, False, True),  # the program shows its file as it is
    ],
)
def test_picture_shown(icon_of, canvas, media_files, capsys, size, mode, system, preview, reduced, smooth):
    path = media_files.png(size=(60, 40), mode=mode, pad_to=size)
    icon = icon_of(path, 系统=system, 预览=preview)
    copy = derived(canvas, path, "optimize_png")
    assert (icon.type, icon.smooth, icon.raw_image_path) == ("photo", smooth, path)
    assert icon.image_path == (copy if reduced else path)
    assert os.path.exists(copy) == reduced
    assert capsys.readouterr().out == (f"正在优化图片文件：{path}\n" if reduced else "")
    if reduced:  # a second icon of the same content reuses the copy quietly
        again = icon_of(media_files.png(name="again.png", size=(60, 40), mode=mode, pad_to=size),
                        系统=system, 预览=preview)
        assert again.image_path == copy and again.smooth is False and capsys.readouterr().out == ""
        from PIL import Image

        with Image.open(copy) as reduced_picture:
            assert reduced_picture.mode == "P" and reduced_picture.size == (60, 40)


@pytest.mark.parametrize("name, kind", [("a.gif", "gif"), ("b.GIF", "photo"), ("c.avi", "video"), ("d.png", "photo")])
def test_kind_by_name(icon_of, media_files, name, kind):
    maker = media_files.gif if name.lower().endswith(".gif") else media_files.avi if name.endswith(".avi") else media_files.png
    assert icon_of(maker(name=name)).type == kind


@pytest.mark.parametrize("path, message", [("nowhere/x.png", "文件不存在："), ("", "文件不存在：")])
def test_missing_file_or_folder(icon_of, media_files, capsys, path, message):
    icon = icon_of(path)
    assert capsys.readouterr().out == message + path + "\n"
    assert icon.image is None and icon.type is None
    icon = icon_of(str(media_files.folder))
    assert capsys.readouterr().out == f"该图层路径是文件夹：{media_files.folder}\n" and icon.image is None


def test_animated_gif_frames_by_time(icon_of, canvas, media_files):
    path = media_files.gif(frames=8)
    icon = icon_of(path, 系统=True)
    first = derived(canvas, path)
    assert icon.type == "gif" and icon.image_path == first and icon.gif_cap.n_frames == 8
    assert media_files.frame_index(pygame.image.load(first)) == 0
    for t, frame in [(0.35, 3), (0.79, 7), (5.0, 7), (0, 0), (0.1, 1)]:
        assert icon.更新内容(开始时间=99, current_time=t) is True
        assert icon.image is icon.origin_image and icon.image.get_size() == (30, 20)
        assert media_files.frame_index(icon.image) == frame
    # another animated GIF plays its own frames, first frame file included
    other = media_files.gif(name="h.gif", frames=3, size=(10, 10), step=60)
    assert icon.替换图片(other) is True and icon.image_path == derived(canvas, other)
    icon.更新内容(current_time=0.2)
    assert media_files.frame_index(icon.image, step=60) == 2


def test_still_gif_is_a_picture(icon_of, canvas, media_files):
    path = media_files.gif(frames=1)
    icon = icon_of(path)
    assert (icon.type, icon.gif_frames, icon.image_path) == ("gif", None, path)
    assert not os.path.exists(derived(canvas, path))
    before = icon.image
    assert icon.更新内容(current_time=3) is True and icon.image is before


@pytest.mark.parametrize("frames, middle", [(9, 4), (4, 1), (2, 0), (1, 0)])
def test_video_shows_its_middle_frame(icon_of, canvas, media_files, frames, middle):
    path = media_files.avi(frames=frames)
    icon = icon_of(path, 系统=True)
    shown = derived(canvas, path)
    assert icon.type == "video" and icon.image_path == shown
    assert (icon.video_frame_num, icon.video_fps, icon.video_w, icon.video_h) == (frames, 25.0, 32, 24)
    picture = pygame.image.load(shown)
    assert picture.get_size() == (32, 24) and picture.get_flags() & pygame.SRCALPHA
    assert media_files.frame_index(picture) == middle


def test_video_frames_by_time(icon_of, media_files, monkeypatch, animation):
    icon = icon_of(media_files.avi(frames=12, step=20), 系统=True)
    for t, frame in [(0.2, 5), (0.24, 6), (0.28, 7), (0.0, 0), (0.44, 11)]:
        assert icon.更新内容(0, t) is True
        assert icon.image is icon.origin_image and icon.image.get_size() == (32, 24)
        assert media_files.frame_index(icon.image) == frame
    # one past the last frame is read and fails; later ones are not read at all
    reads = []
    real = icon.video_cap
    icon.video_cap = types.SimpleNamespace(get=real.get, set=real.set, read=lambda: reads.append(1) or real.read())
    before = icon.image
    assert icon.更新内容(0, 0.48) is False and reads == [1]
    assert icon.更新内容(0, 0.6) is False and reads == [1] and icon.image is before


def test_unreadable_video_shows_a_placeholder_and_is_tried_again(icon_of, canvas, media_files, capsys):
    path = media_files.folder / "broken.avi"
    path.write_bytes(b"not a video at all" * 50)
    icon = icon_of(str(path))
    line = f"视频损坏：{path}（ffprobe ended with exit status 1）\n"  # it reads no video in it
    assert capsys.readouterr().out == line
    assert icon.image.get_size() == (200, 200) and icon.image.get_at((100, 100))[:3] == (255, 255, 255)
    assert (icon.video_frame_num, icon.video_fps) == (0, 0)
    assert not os.path.exists(derived(canvas, str(path)))  # never kept under the video's name
    assert icon.更新内容(0, 1) is False
    icon_of(str(path))
    assert capsys.readouterr().out == line  # tried again


@pytest.mark.parametrize("case", VIDEO_FRAMES)
def test_video_frames_are_sized_before_one_is_read(icon_of, canvas, media_files, monkeypatch, capsys, case):
    sizes, limit, refused = VIDEO_FRAMES[case]
    monkeypatch.setattr("PIL.Image.MAX_IMAGE_PIXELS", limit)
    path = media_files.png_video(sizes=sizes)
    icon = icon_of(path, 系统=True)
    shown = derived(canvas, path)
    assert icon.type == "video" and (icon.video_w, icon.video_h) == sizes[0]
    if refused:  # the placeholder, said once, and no frame of it decoded now or later
        (line,) = capsys.readouterr().out.splitlines()
        assert line.startswith(f"无法读取视频帧：{path}（video frames {sizes[0][0]} × {sizes[0][1]}") and line.endswith("）")
        assert icon.image.get_size() == (200, 200) and not os.path.exists(shown)
        assert icon.video_cap.isOpened() is False and icon.更新内容(0, 0) is False
    else:
        assert capsys.readouterr().out == "" and icon.image_path == shown
        assert pygame.image.load(shown).get_size() == sizes[0]
        assert icon.更新内容(0, 0.04) is True and icon.image.get_size() == sizes[0]


def test_a_pixel_limit_lowered_holds_for_the_next_frame(icon_of, media_files, monkeypatch):
    icon = icon_of(media_files.png_video(sizes=((40, 30),) * 3), 系统=True)
    reads = []
    real = icon.video_cap
    icon.video_cap = types.SimpleNamespace(get=real.get, set=real.set, read=lambda: reads.append(1) or real.read())
    assert icon.更新内容(0, 0.04) is True and reads == [1]
    monkeypatch.setattr("PIL.Image.MAX_IMAGE_PIXELS", 1000)
    before = icon.image
    assert icon.更新内容(0, 0.08) is False and reads == [1] and icon.image is before


# a POSIX folder name that is not UTF-8 (Python holds it with surrogates)
UNDECODABLE = os.fsdecode(b"caf\xe9") if os.name == "posix" else "cafe"


@pytest.mark.parametrize("folder", ["canvas-tmp", UNDECODABLE])
def test_failed_frame_write_raises_and_leaves_no_file(animation, icon_of, canvas_class, screen, tmp_path, media_files,
                                                      monkeypatch, folder):
    import cv2

    canvas = canvas_class(screen, tmp_path / folder)
    names = {k: getattr(cv2, k) for k in dir(cv2) if not k.startswith("_")}
    names["imwrite"] = lambda path, frame: False
    monkeypatch.setattr(animation, "cv2", types.SimpleNamespace(**names))
    path = media_files.avi(frames=3)
    with pytest.raises(ValueError, match="无法写入视频帧：") as failure:
        icon_of(path, canvas)
    assert canvas.临时文件夹 in str(failure.value)
    assert os.listdir(canvas.临时文件夹) == ["optimize_png"]


def test_replace_picture(icon_of, media_files, capsys):
    icon = icon_of(media_files.png(size=(40, 20)))
    icon.缩放(2)
    before = icon.image
    missing = str(media_files.folder / "gone.png")
    assert icon.替换图片(missing) is False
    assert icon._文件 == missing and icon.image is before and capsys.readouterr().out == f"文件不存在：{missing}\n"
    bigger = media_files.png(name="big.png", size=(50, 30))
    assert icon.替换图片(bigger) is True
    assert icon.image is icon.origin_image and icon.image.get_size() == (50, 30)  # scale applies later
    assert (icon._文件, icon.image_path, icon.scale_ratio) == (bigger, bigger, 2)


@pytest.mark.parametrize("locked", [False, True])
def test_reload_picture_reapplies_scale_and_rotation(icon_of, media_files, locked):
    icon = icon_of(media_files.png(size=(40, 20)), 横坐标=100, 纵坐标=100, 宽度=40, 高度=20)
    icon.缩放(2, 缩放中心=(100, 100))
    icon.旋转(90)
    center = icon.中心
    icon.锁 = locked
    other = media_files.png(name="other.png", size=(20, 20))
    assert icon.刷新图片(other) is True
    assert (icon._文件, icon.image_path, icon.raw_image_path) == (other, other, other)
    assert icon.origin_image.get_size() == (20, 20)
    assert icon.image.get_size() == (40, 40) and icon.rotate_angle == 90 and icon.scale_ratio == 2
    assert icon.中心 == center
    assert icon.刷新图片(str(media_files.folder / "gone.png")) is False


def test_names_are_looked_up_when_the_icon_runs(animation, icon_of, media_files, monkeypatch):
    said = []
    monkeypatch.setattr(animation, "输出", said.append)
    icon_of("nowhere.png")
    assert said == ["文件不存在：nowhere.png"]
    icon = icon_of(media_files.png())
    icon.处理文件 = lambda *a: said.append(a)  # the instance's own method wins
    icon.替换图片("x.png")
    assert said[-1] == ("x.png", False)


class Reentering:
    """A path-like whose path is the icon reading its video again."""

    def __init__(self, icon):
        self.icon = icon

    def __fspath__(self):
        return self.icon.获取视频首帧(self)


def test_video_that_is_no_path_is_refused_before_opencv(icon_of, media_files):
    icon = icon_of(media_files.avi(frames=2), 系统=True)
    capture = icon.video_cap
    with pytest.raises(TypeError):
        icon.获取视频首帧(0)  # a camera's index to OpenCV: never opened
    # OpenCV tries each of its overloads with the value and makes every
    # failure part of the next one's message: the work grew with the square
    # of the depth. The path is read once a level.
    with pytest.raises(RecursionError):
        icon.获取视频首帧(Reentering(icon))
    assert icon.video_cap is capture


def bytes_read():
    with open("/proc/self/io") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("rchar:"))


@pytest.mark.parametrize("kind", ["picture", "GIF", "video"])
def test_what_an_icon_makes_costs_what_its_picture_does(icon_of, canvas, media_files, capsys, kind):
    """A few kilobytes of picture followed by a hole of gigabytes (or a hole
    alone, named as a video): naming what the icon makes of it reads the
    picture, not the file's length."""
    path = {"picture": media_files.png, "GIF": media_files.gif, "video": lambda: str(media_files.folder / "s.avi")}[kind]()
    with open(path, "ab") as f:
        f.truncate(os.path.getsize(path) + (4 << 30))
    before = bytes_read()
    icon = icon_of(path)  # an editing icon: a picture of this many bytes shows a reduced copy
    assert bytes_read() - before < 64 << 20
    shown = {"picture": (40, 20), "GIF": (30, 20), "video": (200, 200)}[kind]  # a video shows the placeholder
    assert icon.image.get_size() == shown
    if kind == "picture":
        assert icon.image_path == derived(canvas, path, "optimize_png")
