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


def derived(canvas, source, *folders):
    """Where the icon keeps what it makes of `source` (the reduced copy in
    "optimize_png", a GIF's first frame, a video's middle frame): named by
    the MD5 of the file's bytes, as the media module's file_to_md5 names it,
    so names stored by earlier runs still hold."""
    from druv import media

    return os.path.join(canvas.临时文件夹, *folders, media.file_to_md5(source) + ".png")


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
def test_a_frame_that_cannot_be_written_is_said_and_shown_all_the_same(animation, icon_of, canvas_class, screen,
                                                                       tmp_path, media_files, monkeypatch, capsys,
                                                                       folder):
    import cv2

    canvas = canvas_class(screen, tmp_path / folder)
    names = {k: getattr(cv2, k) for k in dir(cv2) if not k.startswith("_")}
    names["imwrite"] = lambda path, frame: False
    monkeypatch.setattr(animation, "cv2", types.SimpleNamespace(**names))
    path = media_files.avi(frames=3)
    icon = icon_of(path, canvas, 系统=True)
    shown = derived(canvas, path)
    # (a name that is not UTF-8 is written with its escapes)
    line = capsys.readouterr().out
    assert line.startswith("无法写入视频帧：") and line.endswith(f"{os.path.basename(shown)}（OpenCV wrote no picture）\n")
    assert icon.image.get_size() == (32, 24) and media_files.frame_index(icon.image) == 1
    assert os.listdir(canvas.临时文件夹) == ["optimize_png"]


def noisy_sources(folder, kinds=("picture", "GIF", "video")):
    """{kind: (path, icon flags, the size shown)}: sources whose derived file
    (a palette copy, a first frame, a middle frame) is tens of kilobytes of
    noise, and the flags that make an icon derive it."""
    import cv2
    import numpy
    from PIL import Image

    folder.mkdir(exist_ok=True)
    noise = numpy.random.default_rng(7).integers(0, 256, (150, 200, 3), numpy.uint8)
    made = {}
    if "picture" in kinds:
        Image.fromarray(noise).save(folder / "n.png")
        made["picture"] = (str(folder / "n.png"), {"预览": True}, (200, 150))
    if "GIF" in kinds:
        frames = [Image.fromarray(numpy.roll(noise, i, 0)) for i in range(3)]
        frames[0].save(folder / "n.gif", save_all=True, append_images=frames[1:], duration=100, loop=0)
        made["GIF"] = (str(folder / "n.gif"), {"系统": True}, (200, 150))
    if "video" in kinds:
        writer = cv2.VideoWriter(str(folder / "n.avi"), cv2.VideoWriter_fourcc(*"MJPG"), 25, (200, 150))
        for i in range(3):
            writer.write(numpy.roll(noise, i, 1))
        writer.release()
        made["video"] = (str(folder / "n.avi"), {"系统": True}, (200, 150))
    return made


def recoloured_gifs(folder):
    """Two animated GIFs of one size whose frames hold the same palette
    indices, in other colours."""
    from PIL import Image

    paths = []
    for name, colours in (("red.gif", [(250, 0, 0), (0, 0, 250)]), ("green.gif", [(0, 250, 0), (250, 250, 0)])):
        frames = []
        for i in range(2):
            frame = Image.new("P", (16, 16), i)
            frame.putpalette([v for colour in colours for v in colour] + [0] * (3 * 254))
            frames.append(frame)
        frames[0].save(folder / name, save_all=True, append_images=frames[1:], duration=100, loop=0)
        paths.append(str(folder / name))
    return paths


def test_derived_files_differ_for_pictures_that_differ(icon_of, canvas, media_files):
    """A palette is part of the picture: a recoloured GIF is another GIF."""
    red, green = recoloured_gifs(media_files.folder)
    first, second = icon_of(red, 系统=True), icon_of(green, 系统=True)
    assert first.image_path != second.image_path
    assert first.image.get_at((0, 0))[:3] == (250, 0, 0) and second.image.get_at((0, 0))[:3] == (0, 250, 0)


@pytest.mark.parametrize("kind", ["picture", "GIF", "video"])
def test_a_derived_file_is_found_by_its_source_files_bytes(icon_of, canvas, media_files, tmp_path, kind):
    """Named by the file's bytes (file_to_md5), as earlier runs named it:
    a whole file under that name is shown as it is, nothing made again."""
    from PIL import Image

    path, flags, size = noisy_sources(tmp_path / "sources", (kind,))[kind]
    kept = derived(canvas, path, *(("optimize_png",) if kind == "picture" else ()))
    os.makedirs(os.path.dirname(kept), exist_ok=True)
    Image.new("RGB", size, (1, 2, 3)).save(kept)
    icon = icon_of(path, **flags)
    assert icon.image_path == kept and icon.image.get_at((5, 5))[:3] == (1, 2, 3)


@pytest.mark.parametrize("kind", ["picture", "GIF", "video"])
@pytest.mark.parametrize("damage", ["cut short", "empty", "another size"])
def test_a_broken_derived_file_is_made_again(icon_of, canvas, media_files, tmp_path, capsys, kind, damage):
    from PIL import Image

    path, flags, size = noisy_sources(tmp_path / "sources", (kind,))[kind]
    made = icon_of(path, **flags).image_path
    whole = open(made, "rb").read()
    if damage == "another size":
        Image.new("RGB", (size[0] + 1, size[1])).save(made, format="PNG")
    else:
        open(made, "wb").write(whole[:len(whole) // 2] if damage == "cut short" else b"")
    capsys.readouterr()
    icon = icon_of(path, **flags)
    assert icon.image_path == made and icon.image.get_size() == size
    assert open(made, "rb").read() == whole
    assert "无法" not in capsys.readouterr().out


@pytest.mark.parametrize("kind", ["picture", "GIF", "video"])
@pytest.mark.parametrize("free", [0, 12 << 10])
def test_a_derived_file_the_disk_cannot_hold_is_said_and_never_left(icon_of, canvas_class, screen, small_disk,
                                                                     tmp_path, capsys, kind, free):
    """A full disk (OpenCV's imwrite answers success for a file cut short):
    one line naming the file and why, the icon shows its picture all the
    same, and neither the file nor a piece of it is left behind."""
    from helpers.disks import fill

    path, flags, size = noisy_sources(tmp_path / "sources", (kind,))[kind]
    canvas = canvas_class(screen, small_disk / "canvas")
    fill(small_disk, free)
    icon = icon_of(path, canvas, **flags)
    lines = [line for line in capsys.readouterr().out.splitlines() if not line.startswith("正在优化图片文件")]
    made = derived(canvas, path, *(("optimize_png",) if kind == "picture" else ()))
    label = "无法写入视频帧：" if kind == "video" else "无法写入图片文件："
    assert len(lines) == 1 and lines[0].startswith(f"{label}{made}（") and lines[0].endswith("）"), lines
    assert icon.image.get_size() == size
    left = [os.path.join(root, name) for root, _, names in os.walk(canvas.临时文件夹) for name in names]
    assert left == []


@pytest.mark.parametrize("kind", ["picture", "GIF", "video"])
def test_a_derived_file_a_writer_cut_short_and_called_done_is_never_kept(animation, icon_of, canvas_class, screen,
                                                                           tmp_path, monkeypatch, capsys, kind):
    """A writer that answers success for a file it wrote half of (as
    OpenCV's imwrite does on a full disk; Pillow's save stands in for the
    others'): the derived file is read back before it takes its name, so
    none is left cut short at its name, the line says so, and the icon
    shows its picture all the same."""
    import cv2
    from PIL import Image

    path, flags, size = noisy_sources(tmp_path / "sources", (kind,))[kind]
    canvas = canvas_class(screen, tmp_path / "canvas")

    def halved(target):
        with open(target, "rb+") as f:
            f.truncate(os.path.getsize(target) // 2)

    names = {k: getattr(cv2, k) for k in dir(cv2) if not k.startswith("_")}
    names["imwrite"] = lambda target, frame: (cv2.imwrite(target, frame), halved(target))[0]
    monkeypatch.setattr(animation, "cv2", types.SimpleNamespace(**names))
    save = Image.Image.save

    def saved(image, target, *args, **kwargs):
        save(image, target, *args, **kwargs)
        if isinstance(target, (str, os.PathLike)) and str(canvas.临时文件夹) in os.fspath(target):
            halved(target)

    monkeypatch.setattr(Image.Image, "save", saved)
    icon = icon_of(path, canvas, **flags)
    made = derived(canvas, path, *(("optimize_png",) if kind == "picture" else ()))
    lines = [line for line in capsys.readouterr().out.splitlines() if not line.startswith("正在优化图片文件")]
    assert not os.path.exists(made), made  # never at its name cut short
    assert len(lines) == 1 and made in lines[0], lines
    assert icon.image.get_size() == size
    left = [name for _, _, names in os.walk(canvas.临时文件夹) for name in names]
    assert left == [], left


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
    if kind == "picture":  # named by the file's stamp: a second icon of it finds the copy
        assert os.path.dirname(icon.image_path) == os.path.join(canvas.临时文件夹, "optimize_png")
        assert icon_of(path).image_path == icon.image_path and bytes_read() - before < 128 << 20
