"""Pictures from outside are sized from their headers before pygame or
Pillow decodes them, on every path that loads one for a component, an icon
or the window: pygame decodes whatever size a header declares (a PNG of a
few kilobytes can declare a gigabyte, an SVG of a hundred bytes any size).
A picture over Image.MAX_IMAGE_PIXELS, or one whose size Pillow cannot read,
is turned down the way the entry point turns down a picture it cannot load
(pygame.error naming the file and why, or False with nothing changed), and
one at the limit loads. Each entry point runs in a fresh interpreter with
the limit lowered, so that a decoded bomb shows in its peak without taking
the machine.

The reader that sizes a picture is the one that decodes it: files that two
readers read as two pictures (SEAMS) show as the picture that was sized, or
are turned down, and never cost what another reader would make of them."""
import math
import re
import subprocess

import pytest
from helpers import RUNNERS, two_readers
from helpers.processes import run_scenario
from picture_runner import LOADERS

RUNNER = RUNNERS / "picture_runner.py"

LIMIT = 1 << 22  # Image.MAX_IMAGE_PIXELS in the scenario
SIDE = math.isqrt(LIMIT)
# What refusing one picture may add to the process's peak: a header read.
# Decoding the smallest picture refused here costs 20 MiB, twice over once
# converted for the screen.
GROWTH = 12 << 20

# name: (file name, what the refusal says)
PICTURES = {
    # 16 times the limit, 24 KB
    "bomb": ("bomb.png", rf"{4 * SIDE} × {4 * SIDE} = {16 * LIMIT} pixels, more than Image\.MAX_IMAGE_PIXELS \({LIMIT}\)"),
    # a quarter over the limit, where Pillow only warns
    "over": ("over.png", rf"{SIDE + SIDE // 4} × {SIDE} = {(SIDE + SIDE // 4) * SIDE} pixels, more than "
             rf"Image\.MAX_IMAGE_PIXELS \({LIMIT}\)"),
    "over, animated GIF": ("over.gif", rf"{SIDE + SIDE // 4} × {SIDE} = \d+ pixels, more than Image\.MAX_IMAGE_PIXELS"),
    # pygame draws an SVG at the size it declares; Pillow reads no SVG
    "SVG": ("big.svg", r"cannot identify image file"),
    "at the limit": ("square.png", None),
}

# Files that another reader reads as another, far larger picture, or that
# hold what their kind does not say. Each is judged by what it holds: only
# the kinds the program opens are decoded, and a picture is decoded by the
# reader that sized it.
# name: (file name, its bytes, the size shown, or what the refusal says)
NOT_OPENED = r"a file of kind {}, not one of the kinds of picture opened here \(PNG, JPEG, BMP, GIF, TIFF, WEBP, TGA\)"
SEAMS = {
    # a 1 × 1 cursor by its content, a 16000 × 16000 TGA by its name: the
    # first picture of the process (no reader of Pillow's loaded yet)
    "TGA by name": ("c.tga", two_readers.tga_by_name(16000), NOT_OPENED.format(r"CUR \(Windows Cursor\)")),
    "XV with two size lines": ("t.xv", two_readers.xv_two_sizes(46000),
                               NOT_OPENED.format(r"XVTHUMB \(XV thumbnail image\)")),
    "ICO with two entries": ("two.ico", two_readers.ico_two_entries(23000), NOT_OPENED.format(r"ICO \(Windows Icon\)")),
    # its PNG is decoded inside Pillow's opening of the ICO
    "ICO holding a larger PNG": ("png.ico", two_readers.ico_holding_png(SIDE + SIDE // 4, SIDE),
                                 NOT_OPENED.format(r"ICO \(Windows Icon\)")),
    # the first frame fits, and is what a still picture shows; the second is
    # judged when playback reaches it (test_outside_inputs)
    "GIF whose later frame is larger": ("growing.gif", two_readers.gif_growing(64, SIDE + SIDE // 4), (64, 64)),
    # kinds named by the reader that opens them, not by the first whose signature test takes their first bytes
    "XPM": ("p.xpm", two_readers.xpm_picture(), NOT_OPENED.format(r"XPM \(X11 Pixel Map\)")),
    "QOI of 16777216 × 1": ("w.qoi", two_readers.qoi_header(1 << 24, 1), NOT_OPENED.format(r"QOI \(Quite OK Image\)")),
    # a PNG's signature and nothing a PNG reader reads: the refusal names the file, not a reader of it
    "PNG signature alone": ("cut.png", b"\x89PNG\r\n\x1a\n" + bytes(40),
                            r"^picture '[^']*cut\.png' not loaded: cannot identify image file$"),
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
    for file, data, _ in SEAMS.values():
        (folder / file).write_bytes(data)


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    make_pictures(folder)
    return folder


@pytest.mark.slow
@pytest.mark.parametrize("entry", LOADERS)
def test_a_picture_is_sized_before_it_is_decoded(pictures, entry):
    names = [file for file, _, _ in SEAMS.values()] + [file for file, _ in PICTURES.values()]
    results, _ = run_scenario(RUNNER, "sized_before_decoded",
                              {"entry": entry, "limit": LIMIT, "folder": str(pictures), "names": names},
                              env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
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
    for label, (file, _, shown) in SEAMS.items():
        outcome, detail, growth = results[file]
        if isinstance(shown, tuple):
            # the size it reports where it reports one (swapped() says "True, kept: ...")
            wrong = outcome != "ok" or detail.startswith("(") and detail != str(shown)
        else:
            wrong = outcome != "refused" or detail and not re.search(shown, detail)
        if wrong or growth > GROWTH:
            problems.append(f"{label}: {outcome} {detail!r}, peak +{growth / (1 << 20):.1f} MiB")
    assert not problems, "\n".join(problems)


# -- what the picture shows ------------------------------------------------------------

# name: (file name, its bytes, the size shown, {where (x, y as fractions): colour})
SHOWN = {
    # print work's CMYK: red is (0, 255, 255, 0)
    "CMYK JPEG": ("print.jpg", two_readers.cmyk_jpeg((40, 20), (0, 255, 255, 0)), (40, 20),
                  {(0.5, 0.5): "red"}),
    # stored 40 × 20, red left; turned a quarter clockwise to be seen: red on top
    "EXIF orientation 6": ("photo.jpg", two_readers.turned_jpeg((40, 20), 6), (20, 40),
                           {(0.5, 0.2): "red", (0.5, 0.8): "blue"}),
    "EXIF orientation 3": ("upside.jpg", two_readers.turned_jpeg((40, 20), 3), (40, 20),
                           {(0.2, 0.5): "blue", (0.8, 0.5): "red"}),
    # large enough that thumbnails scale it from a reduced decode
    "EXIF orientation 8, large": ("large.jpg", two_readers.turned_jpeg((2400, 1200), 8), (1200, 2400),
                                  {(0.5, 0.2): "blue", (0.5, 0.8): "red"}),
    # the keyed entry is the clear one, whatever colour an opaque entry before it has
    "palette PNG with a clear twin": ("twin.png", two_readers.palette_png_clear_twin((40, 20)), (40, 20),
                                      {(0.2, 0.5): "red", (0.8, 0.5): "clear"}),
}
# stored 40 × 20, its top-left quarter red; where the red quarter is seen
# for each TIFF orientation tag (left or right, top or bottom)
TIFF_RED = {1: (0.2, 0.2), 2: (0.8, 0.2), 3: (0.8, 0.8), 4: (0.2, 0.8), 5: (0.2, 0.2), 6: (0.8, 0.2),
            7: (0.8, 0.8), 8: (0.2, 0.8)}
for _turn, (_x, _y) in TIFF_RED.items():
    SHOWN[f"TIFF orientation {_turn}"] = (f"turned{_turn}.tif", two_readers.turned_tiff((40, 20), _turn),
                                          (40, 20) if _turn < 5 else (20, 40),
                                          {(_x, _y): "red", (1 - _x, 1 - _y): "blue"})


def colour_name(rgb):
    if len(rgb) == 4 and rgb[3] == 0:
        return "clear"
    r, g, b = rgb[:3]
    if r > 180 and g < 80 and b < 80:
        return "red"
    if b > 180 and r < 80 and g < 80:
        return "blue"
    return str(tuple(rgb[:3]))


def shown_surface(entry, path, screen, canvas, mix, animation):
    """The surface an entry point shows of the picture -> (surface, the
    size it shows the whole picture at)."""
    if entry == "component":
        surface = mix.游戏组件(str(path)).origin_image
        return surface, surface.get_size()
    if entry == "icon, reduced copy":
        surface = animation.图标(animation.字典({"文件": str(path)}), canvas, 预览=True).origin_image
        return surface, surface.get_size()
    if entry == "media helper":
        picture = animation.抓取图片(str(path))
        return None, (picture.宽, picture.高)
    surface, width, height = mix.get_thumbnail(str(path), 60)
    return surface, (width, height)


@pytest.mark.parametrize("entry", ["component", "icon, reduced copy", "thumbnail", "media helper"])
def test_a_picture_shows_as_other_programs_show_it(entry, screen, canvas, tmp_path, mix, animation):
    problems = []
    for label, (file, data, size, colours) in SHOWN.items():
        path = tmp_path / file
        path.write_bytes(data)
        surface, shown = shown_surface(entry, path, screen, canvas, mix, animation)
        expected = size if entry != "thumbnail" else (size[0] * 60 // size[1], 60)
        if tuple(shown) != expected:
            problems.append(f"{label}: shown {tuple(shown)}, not {expected}")
            continue
        for (fx, fy), colour in colours.items() if surface is not None else ():
            if colour == "clear" and entry == "thumbnail":
                continue  # a list shows what is clear on its own background
            at = (int(fx * shown[0]), int(fy * shown[1]))
            if colour_name(surface.get_at(at)) != colour:
                problems.append(f"{label}: {tuple(surface.get_at(at))} at {at}, not {colour}")
    mix.clear_thumbnail_cache()
    assert not problems, "\n".join(problems)


# -- only a regular file ------------------------------------------------------------------

@pytest.mark.slow
def test_only_a_regular_file_is_opened_as_a_picture(tmp_path):
    """A FIFO would block its reader until a writer comes, a device never
    ends: each entry point turns them down at once, with the error it raises
    or the line it prints, as it does a folder."""
    import os

    os.mkfifo(tmp_path / "q.png")
    os.symlink("/dev/zero", tmp_path / "d.png")
    (tmp_path / "f.png").mkdir()
    names = ["q.png", "d.png", "f.png"]
    # a bound on waiting for what would otherwise never end, not on speed
    try:
        seen, _ = run_scenario(RUNNER, "special_files", {"folder": str(tmp_path), "names": names}, cwd=tmp_path,
                               timeout=120, env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"a special file blocked an entry point: {e}")
    kinds = {"q.png": "a FIFO, not a regular file", "d.png": "a device, not a regular file",
             "f.png": "a folder, not a file"}
    problems = []
    for name, entry, result, printed in seen:
        said = result + printed
        if entry == "icon" and name == "f.png":
            ok = "该图层路径是文件夹" in printed
        elif entry == "layer sprite":
            ok = result == "0" and f"图层图片无法加载：{os.path.join(str(tmp_path), name)}（{kinds[name]}）" in printed
        elif entry == "thumbnail":
            ok = result == "None" and kinds[name] in printed
        else:
            ok = kinds[name] in said and not result.startswith(("None", "<"))
        if not ok:
            problems.append(f"{name}, {entry}: {result!r} {printed!r}")
    assert len(seen) == len(names) * 7 and not problems, "\n".join(problems)


# -- the surface a component holds --------------------------------------------------------


def _picture_files(folder):
    """name: path of pictures as a host places them, of every kind the
    door's worker hands back."""
    import random

    from PIL import Image

    rng = random.Random(3)

    def noise(mode, size):
        return Image.frombytes(mode, size, bytes(rng.randrange(256) for _ in range(size[0] * size[1] * len(mode))))

    made = {
        # every alpha, 0 and 255 among them: a clear pixel keeps its colour
        "RGBA PNG": (noise("RGBA", (97, 61)), "png"),
        "RGBA PNG, one pixel": (noise("RGBA", (1, 1)), "png"),
        "RGBA PNG, one row": (noise("RGBA", (4099, 1)), "png"),
        "RGB PNG": (noise("RGB", (33, 20)), "png"),
        "RGB JPEG": (noise("RGB", (40, 24)), "jpeg"),
        "grey PNG": (noise("L", (30, 17)), "png"),
        "grey and alpha PNG": (noise("LA", (90, 50)), "png"),
        "palette PNG": (noise("RGB", (30, 17)).quantize(64), "png"),
    }
    paths = {}
    for name, (picture, kind) in made.items():
        paths[name] = folder / f"{name}.{kind}"
        picture.save(paths[name], transparency=7) if name == "palette PNG" else picture.save(paths[name])
    return paths


def _surface_facts(surface):
    return {"size": surface.get_size(), "flags": surface.get_flags(), "masks": surface.get_masks(),
            "bits": surface.get_bitsize(), "pitch": surface.get_pitch(), "blend": surface.get_blendmode(),
            "alpha": surface.get_alpha(), "key": surface.get_colorkey(), "pixels": surface.get_buffer().raw}


@pytest.mark.parametrize("entry", ["component", "component, reloaded", "loader"])
def test_a_picture_is_the_surface_pygames_loader_and_convert_alpha_make(entry, display, mix, tmp_path):
    import pygame

    problems = []
    for name, path in _picture_files(tmp_path).items():
        theirs = _surface_facts(pygame.image.load(path).convert_alpha())
        if entry == "component":
            surface = mix.游戏组件(str(path)).origin_image
        elif entry == "component, reloaded":
            component = mix.游戏组件(图层=pygame.Surface((2, 2)))
            assert component.替换图片(str(path)) is not False
            surface = component.origin_image
        else:
            surface = mix._load_picture(str(path))
        ours = _surface_facts(surface)
        problems += [f"{name}: {key} {ours[key]!r:.60}, not {theirs[key]!r:.60}" for key in theirs
                     if ours[key] != theirs[key]]
    assert not problems, "\n".join(problems)
