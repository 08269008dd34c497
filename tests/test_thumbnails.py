"""The thumbnail cache: thumbnails on a light-grey card, a bounded LRU store
keyed by (path, height), and its upkeep functions."""
import collections
import os

import pygame
import pytest
from helpers.media_files import grey_png
from helpers.processes import run_scenario
from helpers import RUNNERS
from helpers.service import settle

RUNNER = RUNNERS / "picture_runner.py"

GREY = (240, 240, 240, 255)


def close(colour, rgb):
    """A scaled picture's colour: each channel within 8 of the source's."""
    return all(abs(a - b) <= 8 for a, b in zip(tuple(colour)[:3], rgb))


@pytest.fixture
def cache(mix, display):
    """The module's cache, empty and at its import-time bound, for one test."""
    mix.clear_thumbnail_cache()
    mix.MAX_CACHE_SIZE = 100
    yield mix.thumbnail_cache
    mix.clear_thumbnail_cache()
    mix.MAX_CACHE_SIZE = 100


@pytest.fixture
def picture(tmp_path):
    """picture(name, w, h, transparent=False) -> path of a PNG"""

    def make(name, w=200, h=100, transparent=False):
        surface = pygame.Surface((w, h), pygame.SRCALPHA)
        surface.fill((200, 30, 30, 255))
        if transparent:
            surface.fill((0, 0, 0, 0), pygame.Rect(0, 0, w // 2, h))
        path = str(tmp_path / (name if "." in name else name + ".png"))
        pygame.image.save(surface, path)
        return path

    return make


def test_module_state_and_docstrings(mix):
    assert type(mix.thumbnail_cache) is collections.OrderedDict
    assert mix.SUPPORTED_IMAGE_EXTS == {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tga"}
    assert mix.get_thumbnail.__doc__ is None
    assert [f.__doc__ for f in (mix.clear_thumbnail_cache, mix.get_cache_size, mix.set_max_cache_size,
                                mix.cleanup_old_cache)] == [
        "清空缩略图缓存", "获取当前缓存大小", "设置最大缓存大小并清理多余缓存", "清理缓存，只保留指定数量的最新项目"]
    assert mix.cleanup_old_cache.__defaults__ == (None,)


@pytest.mark.parametrize("size, height, width", [((200, 100), 60, 120), ((3, 7), 60, 25), ((7, 3), 80, 186),
                                                ((10, 2000), 60, 1)])  # never less than a pixel wide
def test_width_is_truncated_never_rounded(mix, cache, picture, size, height, width):
    surface, w, h = mix.get_thumbnail(image_path=picture("p.png", *size), height=height)
    assert (w, h) == (width, height) and surface.get_size() == (width, height)
    assert surface.get_flags() & pygame.SRCALPHA


def test_transparent_parts_show_the_grey_card(mix, cache, picture):
    surface, w, h = mix.get_thumbnail(picture("half.png", transparent=True), 60)
    assert surface.get_at((5, 30)) == GREY
    red = surface.get_at((w - 5, 30))
    assert red.r > 190 and red.g < 40 and red.a == 255
    assert all(surface.get_at((x, y)).a == 255 for x in range(0, w, 7) for y in range(0, h, 7))


def test_hit_returns_the_stored_triple_without_reading_the_file(mix, cache, picture, monkeypatch):
    path = picture("a.png")
    first = mix.get_thumbnail(path, 60)
    monkeypatch.setattr(pygame.image, "load", lambda *a: pytest.fail("a hit must not load the file"))
    assert mix.get_thumbnail(path, 60) is first
    assert list(cache) == [(path, 60)] and cache[(path, 60)] is first


@pytest.mark.parametrize("change", ["rewritten at another size", "replaced by a rename", "same size, a new time"])
def test_a_picture_changed_on_disk_is_made_again(mix, cache, tmp_path, change):
    import os

    from PIL import Image

    path = tmp_path / "p.png"
    Image.new("RGB", (200, 100), (200, 30, 30)).save(path)
    first = mix.get_thumbnail(str(path), 60)
    before = path.stat()
    if change == "rewritten at another size":
        Image.new("RGB", (300, 100), (30, 30, 200)).save(path)
    elif change == "replaced by a rename":
        Image.new("RGB", (200, 100), (30, 30, 200)).save(tmp_path / "new.png")
        os.replace(tmp_path / "new.png", path)
    else:
        Image.new("RGB", (200, 100), (30, 30, 200)).save(path)
        os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns + 10**9))
        assert path.stat().st_size == before.st_size
    second = mix.get_thumbnail(str(path), 60)
    assert second is not first and close(second[0].get_at((second[1] // 2, 30)), (30, 30, 200))
    assert second[1] == (180 if change == "rewritten at another size" else 120)
    assert mix.get_thumbnail(str(path), 60) is second  # and kept as the file now is
    assert list(cache) == [(str(path), 60)]


def test_lru_order_and_eviction_follow_the_bound(mix, cache, picture):
    a, b, c, d = (picture(n) for n in "abcd")
    mix.set_max_cache_size(2)
    for path in (a, b, a, c):
        mix.get_thumbnail(path, 60)
    assert list(cache) == [(a, 60), (c, 60)]  # the hit on a left b the oldest
    mix.MAX_CACHE_SIZE = 3  # read at each insertion
    mix.get_thumbnail(d, 60)
    mix.get_thumbnail(a, 80)  # another height is another entry
    assert list(cache) == [(c, 60), (d, 60), (a, 80)]
    mix.set_max_cache_size(1)
    assert list(cache) == [(a, 80)] and mix.MAX_CACHE_SIZE == 1
    mix.set_max_cache_size(0)
    assert mix.get_cache_size() == 0
    surface, w, h = mix.get_thumbnail(b, 60)  # still served, but not kept
    assert (w, h) == (120, 60) and mix.get_cache_size() == 0


def test_negative_bound_empties_the_cache(mix, cache, picture):
    for name in "ab":
        mix.get_thumbnail(picture(name), 60)
    mix.set_max_cache_size(-1)
    assert mix.get_cache_size() == 0 and mix.MAX_CACHE_SIZE == 0
    mix.get_thumbnail(picture("c"), 60)
    assert mix.get_cache_size() == 0


@pytest.mark.parametrize("keep, left", [(None, 2), (0, 0), (3, 3), (10, 3), (-5, 0)])
def test_cleanup_keeps_the_newest(mix, cache, picture, keep, left):
    paths = [picture(n) for n in "abc"]
    for path in paths:
        mix.get_thumbnail(path, 60)
    mix.MAX_CACHE_SIZE = 2
    mix.cleanup_old_cache(keep)
    assert list(cache) == [(p, 60) for p in paths[3 - left:]]
    assert mix.MAX_CACHE_SIZE == 2


def test_clear_keeps_the_same_store(mix, cache, picture):
    mix.get_thumbnail(picture("a"), 60)
    mix.clear_thumbnail_cache()
    assert mix.get_cache_size() == 0 and mix.thumbnail_cache is cache


@pytest.mark.parametrize("make", [lambda tmp: tmp / "missing.png", lambda tmp: tmp / "junk.png"])
def test_failure_prints_one_line_returns_nones_and_is_retried(mix, cache, tmp_path, capsys, make):
    path = make(tmp_path)
    if path.name == "junk.png":
        path.write_bytes(b"not a picture")
    for _ in range(2):  # nothing is stored, so the second call tries again
        assert mix.get_thumbnail(str(path), 60) == (None, None, None)
        out = capsys.readouterr().out
        assert out.startswith(f"无法加载图片: {path}, 错误: ") and out.count("\n") == 1
    assert mix.get_cache_size() == 0


def test_unhashable_path_raises_before_the_guard(mix, cache):
    with pytest.raises(TypeError):
        mix.get_thumbnail(["a.png"], 60)


def test_interrupt_while_loading_is_not_swallowed(mix, cache, picture, monkeypatch):
    def interrupted(*args):
        raise KeyboardInterrupt

    path = picture("a")
    monkeypatch.setattr("os.open", interrupted)  # as the door opens the picture's file
    with pytest.raises(KeyboardInterrupt):
        mix.get_thumbnail(path, 60)


# -- pictures sized from their header before they are decoded ------------------------


def huge_png(path, side):
    """A grayscale PNG of side x side black pixels: a 16000 x 16000 one is
    a quarter of a megabyte on disk."""
    path.write_bytes(grey_png((side, side), depth=8))
    return str(path)


@pytest.mark.filterwarnings("ignore::PIL.Image.DecompressionBombWarning")  # Pillow speaks too
@pytest.mark.parametrize("as_file", [False, True], ids=["path", "file object"])
def test_a_picture_over_pillows_limit_gets_no_thumbnail(mix, cache, picture, monkeypatch, capsys, as_file):
    import io

    from PIL import Image

    path = picture("p.png", 200, 100)
    source = io.BytesIO(open(path, "rb").read()) if as_file else path
    with monkeypatch.context() as patch:
        patch.setattr(pygame.image, "load", lambda *a: pytest.fail("nothing may be decoded"))
        patch.setattr(Image, "MAX_IMAGE_PIXELS", 19_999)  # read at each call
        assert mix.get_thumbnail(source, 60) == (None, None, None)
    assert capsys.readouterr().out == (f"无法加载图片: {source}, 错误: 200 × 100 = 20000 pixels, "
                                       f"more than Image.MAX_IMAGE_PIXELS (19999)\n")
    assert mix.get_cache_size() == 0
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 20_000)
    surface, w, h = mix.get_thumbnail(source, 60)  # a file object is read from where it was
    assert (w, h) == (120, 60) and surface.get_at((60, 30)).r > 190


def thumbnail_peak(path, points=(), warm=None):
    """One thumbnail of `path` in a fresh interpreter -> (what
    picture_runner's thumbnail_peak says, the lines printed)."""
    return run_scenario(RUNNER, "thumbnail_peak", {"path": path, "points": points, "warm": warm},
                        env={"SDL_VIDEODRIVER": "dummy"})


@pytest.mark.slow
def test_a_16000_pixel_png_costs_nothing(tmp_path):
    path = huge_png(tmp_path / "huge.png", 16000)
    said, printed = thumbnail_peak(str(path))
    assert (said["made"], said["cached"]) == ([None, None, None], 0)
    assert printed[0].startswith(f"无法加载图片: {path}, 错误: "), printed
    assert said["growth"] < 100 << 20


# -- large pictures: scaled from a reduced decode, not loaded whole ---------------

def big_jpeg(path, w, h):
    """A w × h JPEG: a red left half, a blue right half."""
    from PIL import Image

    image = Image.new("RGB", (w, h), (0, 0, 255))
    image.paste((255, 0, 0), (0, 0, w // 2, h))
    image.save(path, quality=90)
    return str(path)


@pytest.mark.slow
def test_a_large_jpeg_is_decoded_at_a_fraction_of_its_size(tmp_path):
    # 24 million pixels: 72 MB decoded whole as RGB, 96 MB more as pygame's
    # 32-bit copy; at 1/8 of its size, 1.1 MB.
    said, _ = thumbnail_peak(big_jpeg(tmp_path / "big.jpg", 6000, 4000), [(10, 30), (80, 30)],
                             warm=big_jpeg(tmp_path / "small.jpg", 60, 40))  # the libraries loaded
    assert (said["made"], said["cached"]) == ([[90, 60], 90, 60], 2)
    left, right = said["colours"]
    assert left[0] > 240 > left[2] + 200 and right[2] > 240 > right[0] + 200
    assert said["growth"] < 30 << 20


@pytest.mark.parametrize("mode", ["RGBA", "P", "L", "I;16"])
def test_large_pictures_of_every_mode_become_opaque_cards(mix, cache, tmp_path, mode):
    from PIL import Image

    path = str(tmp_path / "big.png")
    picture = Image.new("RGBA", (2000, 1200), (200, 30, 30, 255))
    picture.paste((0, 0, 0, 0), (0, 0, 1000, 1200))  # transparent on the left
    if mode == "I;16":
        picture = Image.new("I;16", (2000, 1200), 40000)
    elif mode != "RGBA":
        picture = picture.convert(mode)
    picture.save(path)
    surface, w, h = mix.get_thumbnail(path, 60)
    assert (surface.get_size(), w, h) == ((100, 60), 100, 60)
    assert all(surface.get_at((x, 30)).a == 255 for x in (5, 95))
    if mode in ("RGBA", "P"):
        red = surface.get_at((95, 30))
        assert surface.get_at((5, 30)) == GREY and abs(red.r - 200) <= 2 and red.g < 35


# -- the lists' thumbnails: the open dialog's file list and a cloud column alike ----------

LISTS = ["open dialog", "cloud column"]


def row_list(mix, screen, kind, folder, names):
    """A list of 60-pixel rows whose row area is 300 pixels high, one row a
    name: the file list shows the files of `folder` by name, a cloud column
    the PNG named by each row's id."""
    rect = pygame.Rect(10, 10, 400, 302)
    if kind == "open dialog":
        return mix.IconSelectionList(rect, names, screen.ui_manager, current_directory=str(folder))
    lst = mix.StateButtonList(rect, screen.ui_manager, current_directory=str(folder), thumb_by_id=True)
    lst.set_state_item_list([(name, name[:-len(".png")]) for name in names])
    return lst


def listed_again(lst):
    if hasattr(lst, "set_state_item_list"):
        lst.set_state_item_list(list(lst._raw_item_list))
    else:
        lst.set_item_list(list(lst._raw_item_list))


def shown_colour(lst, index=0):
    image = lst.item_list[index]["image_element"].image
    return image.get_at((image.get_width() // 2, image.get_height() // 2))


@pytest.mark.parametrize("kind", LISTS)
@pytest.mark.parametrize("size, on_the_frame", [((512, 496), True), ((513, 496), False), ((640, 480), False)],
                         ids=["2**18 with its opening", "a column more", "a photo"])
def test_a_frame_decodes_pictures_up_to_its_allowance_and_a_worker_the_rest(mix, display, screen, tmp_path,
                                                                            monkeypatch, kind, size, on_the_frame):
    import threading

    from PIL import Image

    mix.clear_thumbnail_cache()
    Image.new("RGB", size, (200, 40, 40)).save(tmp_path / "p.png")
    # decoded whole: on the frame through the thumbnail cache; the worker scales it from Pillow
    loads, load = [], mix.get_thumbnail
    monkeypatch.setattr(mix, "get_thumbnail", lambda *a: loads.append(threading.current_thread()) or load(*a))
    lst = row_list(mix, screen, kind, tmp_path, ["p.png"])
    assert (lst.item_list[0]["image_element"] is not None) is on_the_frame
    assert loads == ([threading.main_thread()] if on_the_frame else [])
    settle(lst)
    assert lst.item_list[0]["image_element"] is not None and close(shown_colour(lst), (200, 40, 40))
    mix.clear_thumbnail_cache()


@pytest.mark.parametrize("kind", LISTS)
def test_a_frame_s_allowance_is_spent_across_its_pictures(mix, display, screen, tmp_path, kind):
    """Two pictures that cost 2**17 each (their pixels and 2**13 for the
    opening) spend a frame's whole allowance (2**18) between them: the third
    is left to the worker."""
    from PIL import Image

    mix.clear_thumbnail_cache()
    colours = [(200, 40, 40), (40, 200, 40), (40, 40, 200)]
    for name, colour in zip("abc", colours):
        Image.new("RGB", (512, 240), colour).save(tmp_path / f"{name}.png")
    lst = row_list(mix, screen, kind, tmp_path, ["a.png", "b.png", "c.png"])
    assert [row["image_element"] is not None for row in lst.item_list] == [True, True, False]
    settle(lst)
    assert all(close(shown_colour(lst, i), colour) for i, colour in enumerate(colours))
    mix.clear_thumbnail_cache()


@pytest.mark.slow
def test_the_columns_of_a_dialog_share_one_frame_s_allowance(mix, display, make_screen, tmp_path):
    """A cloud dialog's four columns listing forty new small previews in one
    frame decode on it what one frame's allowance pays for, each picture
    costing its opening (2**13) besides its pixels; a worker makes the rest,
    from the next frame on. With a column gone, the others' next frame has
    the allowance again."""
    from PIL import Image

    mix.clear_thumbnail_cache()
    colours = {i: (i * 6, 200 - i * 4, 90) for i in range(80)}
    for i, colour in colours.items():
        Image.new("RGB", (64, 64), colour).save(tmp_path / f"{i}.png")
    screen = make_screen(1700, 800)
    dialog = mix.CloudDialog(pygame.Rect(0, 0, 1600, 780), screen.ui_manager, category=False, column_num=4,
                             current_directory=str(tmp_path))
    columns = dialog.file_selection_lists

    def show(first):
        dialog.file_list = [{"id": i, "name": f"素材 {i}", "file": f"http://cloud/{i}.zip"}
                            for i in range(first, first + 40)]
        dialog.set_file_list()
        return sum(row["image_element"] is not None for column in columns for row in column.item_list)

    try:
        assert show(0) == 2**18 // (64 * 64 + 2**13)
        # the rest wait for the next frame: no worker shares this one's interpreter
        assert not any(column._thumb_work["running"] for column in columns)
        for column in columns:
            settle(column)
        shown = [(row["object_id"], shown_colour(column, k)) for column in columns
                 for k, row in enumerate(column.item_list)]
        assert len(shown) == 40 and all(close(colour, colours[int(i)]) for i, colour in shown)
        columns[0].kill()
        for column in columns[1:]:
            column.update(0.02)
        assert show(40) > 0
    finally:
        dialog.kill()
        mix.clear_thumbnail_cache()


@pytest.mark.parametrize("kind", LISTS)
def test_a_picture_shorter_than_its_row_is_centred_in_it(mix, display, screen, tmp_path, kind):
    """A caption strip is fitted into the room its row keeps for pictures,
    and so comes out shorter than the row: it sits in the row's middle, laid
    out, moved by a scroll, and built again by one."""
    from PIL import Image

    Image.new("RGB", (890, 58), (200, 40, 40)).save(tmp_path / "caption.png")
    Image.new("RGB", (160, 90), (40, 200, 40)).save(tmp_path / "shot.png")
    lst = row_list(mix, screen, kind, tmp_path, ["caption.png", "shot.png"] + [f"note{i}.png" for i in range(10)])

    def placed():
        out = []
        for row in lst.item_list[:2]:
            image, button = row["image_element"].relative_rect, row["button_element"].relative_rect
            out.append((image.top - button.top, image.height))
        return out

    def scroll(pixels):
        lst.scroll_bar.set_scroll_from_start_percentage(pixels / lst.total_height_of_list)
        lst.update(0.016)

    (caption_top, caption_h), shot = placed()
    assert caption_h < 60 and caption_top == (60 - caption_h) // 2 > 0
    assert shot == (0, 60)
    scroll(20)  # moved
    assert placed() == [(caption_top, caption_h), shot]
    scroll(300)  # both out of view
    assert lst.item_list[0]["button_element"] is None
    scroll(0)  # built again
    assert placed() == [(caption_top, caption_h), shot]


@pytest.mark.parametrize("kind", LISTS)
@pytest.mark.parametrize("size", [(120, 60), (1800, 1200)], ids=["on the frame", "off the frame"])
def test_a_list_shows_a_picture_replaced_on_disk(mix, display, screen, tmp_path, kind, size):
    import os

    from PIL import Image

    mix.clear_thumbnail_cache()
    Image.new("RGB", size, (200, 40, 40)).save(tmp_path / "p.png")
    lst = row_list(mix, screen, kind, tmp_path, ["p.png"])
    settle(lst)
    assert close(shown_colour(lst), (200, 40, 40))
    Image.new("RGB", size, (40, 40, 200)).save(tmp_path / "new.png")
    os.replace(tmp_path / "new.png", tmp_path / "p.png")
    listed_again(lst)
    settle(lst)
    assert close(shown_colour(lst), (40, 40, 200))
    mix.clear_thumbnail_cache()


@pytest.mark.parametrize("kind", LISTS)
@pytest.mark.parametrize("changed", [True, False], ids=["pictures changed", "unchanged"])
def test_listing_again_reads_each_file_once_and_makes_changed_pictures_off_the_frame(mix, display, screen, tmp_path,
                                                                                      monkeypatch, kind, changed):
    """Rows listed again after their pictures were shown: the frame looks at
    each file once, and a picture changed on disk since is made again on the
    worker, its row showing none until it comes (never the old one)."""
    import os
    import threading

    from PIL import Image

    mix.clear_thumbnail_cache()
    names = [f"p{i}.png" for i in range(4)]
    for name in names:
        Image.new("RGB", (120, 60), (200, 40, 40)).save(tmp_path / name)
    lst = row_list(mix, screen, kind, tmp_path, names)
    settle(lst)
    if changed:  # rewritten in place: same name, size and inode
        for name in names:
            Image.new("RGB", (120, 60), (40, 40, 200)).save(tmp_path / name)
    looked_at, decoded = [], []

    def on_the_frame():
        return threading.current_thread() is threading.main_thread()

    def counted(log, real, named):
        def call(path, *args, **kwargs):
            if on_the_frame() and named(path):
                log.append(os.path.basename(os.fsdecode(path)))
            return real(path, *args, **kwargs)
        return call

    def picture_name(path):
        return isinstance(path, (str, bytes, os.PathLike)) and os.fsdecode(path).endswith(".png")

    with monkeypatch.context() as patch:
        patch.setattr(os, "stat", counted(looked_at, os.stat, picture_name))
        patch.setattr(pygame.image, "load", counted(decoded, pygame.image.load, lambda path: True))
        patch.setattr(os, "open", counted(decoded, os.open, picture_name))  # the door opens what it decodes
        listed_again(lst)
        assert sorted(looked_at) == names
        listed_again(lst)  # again before the worker's pictures came (a download batch that found all there)
    assert sorted(looked_at) == sorted(names * 2) and decoded == []
    assert [row["image_element"] is not None for row in lst.item_list] == [not changed] * len(names)
    settle(lst)
    colour = (40, 40, 200) if changed else (200, 40, 40)
    assert all(close(shown_colour(lst, i), colour) for i in range(len(names)))

    def placed():
        return [(tuple(row["image_element"].relative_rect), tuple(row["button_element"].relative_rect))
                for row in lst.item_list]

    shown = placed()
    listed_again(lst)  # the rows built with their pictures at once
    assert placed() == shown
    mix.clear_thumbnail_cache()


@pytest.mark.slow
@pytest.mark.parametrize("kind", ["file dialog", "cloud column"])
def test_a_closed_list_s_worker_takes_no_more_pictures(mix, display, screen, tmp_path, monkeypatch, wait_until, c_locale,
                                                      kind):
    """Dialogs opened on a folder of large pictures and closed at once: each
    one's worker finishes the picture it holds and takes no other."""
    import threading

    from PIL import Image

    mix.clear_thumbnail_cache()
    names = [f"p{i}.png" for i in range(6)]
    for name in names:
        Image.new("RGB", (1800, 1200), (200, 40, 40)).save(tmp_path / name)
    release, loads, opener = threading.Event(), [], os.open

    def held(path, *args, **kwargs):
        if os.fspath(path).startswith(str(tmp_path)) and threading.current_thread() in workers():
            loads.append(path)  # the door opens the picture the worker thread takes
            release.wait(30)
        return opener(path, *args, **kwargs)

    def workers():
        return [t for t in threading.enumerate() if getattr(getattr(t, "_target", None), "__name__", "") == "_make_thumbnails"]

    monkeypatch.setattr(os, "open", held)
    opened = 8
    for k in range(opened):
        if kind == "file dialog":
            dialog = mix.CustomFileDialog(pygame.Rect(20, 5, 620, 590), screen.ui_manager,
                                          initial_file_path=str(tmp_path))
        else:
            dialog = row_list(mix, screen, kind, tmp_path, names)
        screen.ui_manager.update(0.02)  # a frame: it starts the dialog's worker
        assert wait_until(lambda: len(loads) == k + 1)  # its worker holds its first picture
        dialog.kill()
    assert len(workers()) == opened
    release.set()
    assert wait_until(lambda: not workers(), timeout=60)
    assert len(loads) == opened
    mix.clear_thumbnail_cache()
