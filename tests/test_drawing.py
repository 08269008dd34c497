"""游戏屏幕's shape primitives, clipping, Pillow conversions and pasting."""

import pygame
import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario
from PIL import Image

RUNNER = RUNNERS / "screen_runner.py"


@pytest.fixture
def drawn(monkeypatch):
    """Records what reaches pygame.draw (and still draws it)."""
    calls = []
    for name in ("rect", "circle", "line"):
        real = getattr(pygame.draw, name)

        def record(*args, _name=name, _real=real):
            calls.append((_name, args[2:]))
            return _real(*args)

        monkeypatch.setattr(pygame.draw, name, record)
    return calls


def test_fill(screen):
    assert screen.填充((1, 2, 3)) is None
    assert screen.screen.get_at((799, 599)) == (1, 2, 3, 255)


@pytest.mark.parametrize("given, drawn_width", [(1, 1), (3, 1), (0, 0), (-2, -2), (4, 2)])
def test_rectangle_width_at_half(mix, half_screen, drawn, given, drawn_width):
    half_screen.长方形((255, 0, 0), mix.游戏矩形(10, 50, 10, 50), given)
    assert drawn == [("rect", (pygame.Rect(10, 10, 40, 40), drawn_width))]


@pytest.mark.parametrize(
    "radius, width, expected", [(5, 5, (2, 2)), (1, 1, (0, 0)), (10, 1, (5, 0)), (10, 4, (5, 2))]
)
def test_circle_at_half(half_screen, drawn, radius, width, expected):
    half_screen.圆形((0, 255, 0), (100, 100), radius, width)
    assert drawn == [("circle", ((100, 100),) + expected)]


def test_line_at_half(half_screen, drawn):
    half_screen.线((0, 0, 255), (0, 0), (50, 50), 4)
    half_screen.线((0, 0, 255), (0, 0), (50, 50))
    assert drawn == [("line", ((0, 0), (50, 50), 2)), ("line", ((0, 0), (50, 50), 0))]


def test_widths_pass_unchanged_at_ratio_one(mix, screen, drawn):
    screen.长方形((1, 1, 1), mix.游戏矩形(0, 5, 0, 5), 3)
    screen.圆形((1, 1, 1), (5, 5), 5, 5)
    screen.线((1, 1, 1), (0, 0), (5, 5), 3)
    assert [c[1][-1] for c in drawn] == [3, 5, 3] and drawn[1][1][1] == 5


def test_float_one_ratio_converts_nothing(mix, make_screen, drawn):
    s = make_screen(1920, 1080)  # equal to the desktop: the float 1.0
    assert type(s.适配比例) is float and s.适配比例 == 1
    drawn.clear()  # what the UI manager drew while it started
    s.圆形((1, 1, 1), (5, 5), 1.5, 1)
    assert drawn == [("circle", ((5, 5), 1.5, 1))]


def test_shapes_by_pixels_at_half(mix, half_screen):
    s = half_screen.screen
    half_screen.填充((0, 0, 0))
    half_screen.长方形((255, 0, 0), mix.游戏矩形(10, 30, 10, 30), 1)  # width 1 → 0 → 1
    assert s.get_at((10, 20)) == (255, 0, 0, 255) and s.get_at((11, 20)) == (0, 0, 0, 255)
    half_screen.长方形((0, 255, 0), mix.游戏矩形(40, 60, 40, 60), 0)
    assert s.get_at((50, 50)) == (0, 255, 0, 255)
    half_screen.圆形((0, 0, 255), (100, 100), 20, 1)  # radius 10, width 0: filled
    assert s.get_at((100, 100)) == (0, 0, 255, 255) and s.get_at((100, 111)) == (0, 0, 0, 255)
    half_screen.圆形((0, 0, 255), (200, 200), 1)  # radius 0: nothing
    assert s.get_at((200, 200)) == (0, 0, 0, 255)


# -- clip_to_screen ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "given, clipped, box",
    [
        ((-50, 10, 200, 100), (0, 10, 150, 100), (50, 0, 200, 100)),
        ((700, 550, 200, 100), (700, 550, 100, 50), (0, 0, 100, 50)),
        ((0, 0, 800, 600), (0, 0, 800, 600), (0, 0, 800, 600)),
        ((-300, 10, 200, 100), (0, 10, 0, 100), (300, 0, 200, 100)),
        ((900, 10, 200, 100), (900, 10, 0, 100), (0, 0, -100, 100)),
    ],
)
def test_clip_table(screen, given, clipped, box):
    rect = pygame.Rect(given)
    result = screen.clip_to_screen(rect)
    assert result[0] is rect and tuple(rect) == clipped
    assert result[1:] == box


@pytest.mark.slow
def test_clip_both_sides_and_corners(screen):
    rect = pygame.Rect(-10, -20, 900, 700)
    assert screen.clip_to_screen(rect) == (rect, 10, 20, 810, 620)
    assert tuple(rect) == (0, 0, 800, 600)


# -- Pillow conversions ------------------------------------------------------------------------


def gradient(w, h, alpha=255):
    """A surface whose pixel (x, y) is (x, y, 7, alpha), x and y below 256."""
    surface = pygame.Surface((w, h), pygame.SRCALPHA)
    for x in range(w):
        for y in range(h):
            surface.set_at((x, y), (x % 256, y % 256, 7, alpha))
    return surface


def test_capture_to_pillow(screen):
    screen.填充((5, 6, 7))
    screen.screen.fill((200, 100, 0), pygame.Rect(10, 10, 5, 5))
    picture = screen.capture_to_pillow(pygame.Rect(8, 8, 10, 4))
    assert picture.mode == "RGBA" and picture.size == (10, 4)
    assert picture.getpixel((0, 0)) == (5, 6, 7, 255) and picture.getpixel((2, 2)) == (200, 100, 0, 255)
    with pytest.raises(ValueError):
        screen.capture_to_pillow(pygame.Rect(790, 0, 20, 20))


@pytest.mark.slow
def test_capture_refuses_rectangles_past_pygame_s_range():
    # sums of these overflow 64-bit arithmetic; no surface has such pixels
    rects = [(0, 2**62, 1, 2**62), (2**63 - 1, 0, 2, 1), (0, 0, 2**64, 1), (-2**63, 0, 2**63 + 4, 1)]
    said, _ = run_scenario(RUNNER, "captures", {"rects": rects}, env={"SDL_VIDEODRIVER": "dummy"})
    assert said == ["invalid rectstyle argument"] * 4


@pytest.mark.slow
def test_capture_leaves_the_screen_free_for_other_threads():
    # a blit onto a locked surface fails: the capture must not let another
    # thread run while it holds the screen's lock
    failures, _ = run_scenario(RUNNER, "capture_while_blitting", {"blits": 3000}, env={"SDL_VIDEODRIVER": "dummy"})
    assert failures == []


def test_image_to_pillow(screen):
    image = gradient(20, 10)
    whole = screen.image_to_pillow(image, 20, 10, 0, 0, 20, 10)
    assert whole.size == (20, 10) and whole.getpixel((19, 9)) == (19, 9, 7, 255)
    part = screen.image_to_pillow(image, 20, 10, 5, 2, 15, 8)
    assert part.mode == "RGBA" and part.size == (10, 6)
    assert part.getpixel((0, 0)) == (5, 2, 7, 255) and part.getpixel((9, 5)) == (14, 7, 7, 255)
    # the literal path, for a box beyond the picture: Pillow pads it
    outside = screen.image_to_pillow(image, 20, 10, 15, 0, 25, 10)
    assert outside.size == (10, 10) and outside.getpixel((9, 0)) == (0, 0, 0, 0)
    with pytest.raises(ValueError):
        screen.image_to_pillow(gradient(4, 4), 20, 10, 0, 0, 20, 10)  # smaller than asked


def test_pillow_to_image(screen):
    rgb = Image.new("RGB", (3, 2), (10, 20, 30))
    surface = screen.pillow_to_image(rgb)
    assert rgb.mode == "RGB"
    assert surface.get_size() == (3, 2) and surface.get_flags() & pygame.SRCALPHA
    assert surface.get_at((2, 1)) == (10, 20, 30, 255)
    rgba = Image.new("RGBA", (1, 1), (1, 2, 3, 4))
    assert screen.pillow_to_image(rgba).get_at((0, 0)) == (1, 2, 3, 4)
    palette = Image.new("P", (2, 2), 1)
    palette.putpalette([0, 0, 0, 200, 100, 50])
    assert screen.pillow_to_image(palette).get_at((1, 1)) == (200, 100, 50, 255)
    # the same pixels as pygame's own RGBA conversion
    picture = Image.frombytes("RGBA", (16, 8), bytes(range(256)) * 2)
    ours = screen.pillow_to_image(picture)
    theirs = pygame.image.frombytes(picture.tobytes(), picture.size, "RGBA")
    assert pygame.image.tobytes(ours, "RGBA") == pygame.image.tobytes(theirs, "RGBA")


# -- pasting -------------------------------------------------------------------------------------


def test_mode_zero_blits_the_whole_image_at_the_top_left(mix, screen, monkeypatch):
    screen.填充((0, 0, 0))
    image = pygame.Surface((30, 20))
    image.fill((9, 8, 7))
    monkeypatch.setattr(mix, "apply_blend_mode", None)  # never reached
    for mode in (0, 0.0, False):
        screen.paste_image(image, mix.游戏矩形(100, 105, 50, 52), mode)
    assert screen.screen.get_at((129, 69)) == (9, 8, 7, 255)
    assert screen.screen.get_at((130, 69)) == (0, 0, 0, 255)


def test_paste_passes_the_component_image(mix, screen, monkeypatch):
    seen = []
    monkeypatch.setattr(mix.游戏屏幕, "paste_image", lambda self, *a: seen.append(a), raising=True)
    c = mix.游戏组件(图层=pygame.Surface((4, 4)))
    rect = mix.游戏矩形(0, 4, 0, 4)
    screen.粘贴(c, rect)
    screen.粘贴(组件=c, 矩形=rect, mode="multiply")
    assert seen == [(c.image, rect, 0), (c.image, rect, "multiply")]


def multiply(a, b):
    return a * b // 255


def test_blend_paste_half_off_screen(mix, screen):
    screen.填充((200, 100, 50))
    image = gradient(200, 100)
    screen.paste_image(image, mix.游戏矩形(-50, 150, 10, 110), "multiply")
    s = screen.screen
    # image columns 50..199 land on screen columns 0..149
    for sx, sy in [(0, 10), (149, 10), (75, 60), (149, 109)]:
        ix, iy = sx + 50, sy - 10
        assert s.get_at((sx, sy)) == (multiply(200, ix), multiply(100, iy), multiply(50, 7), 255), (sx, sy)
    assert s.get_at((150, 10)) == (200, 100, 50, 255)
    assert s.get_at((0, 9)) == (200, 100, 50, 255) and s.get_at((0, 110)) == (200, 100, 50, 255)


def test_blend_paste_at_bottom_right_corner(mix, screen):
    screen.填充((255, 255, 255))
    image = gradient(200, 100)
    screen.paste_image(image, mix.游戏矩形(700, 900, 550, 650), "multiply")
    s = screen.screen
    assert s.get_at((700, 550)) == (0, 0, 7, 255)
    assert s.get_at((799, 599)) == (99, 49, 7, 255)  # the image's top-left 100 × 50 only


def test_blend_paste_uses_the_image_size_not_the_rectangle(mix, screen):
    """Mended fault: a rectangle of another size only places the image."""
    screen.填充((255, 255, 255))
    image = gradient(40, 30)
    screen.paste_image(image, mix.游戏矩形(-10, 90, 5, 205), "multiply")  # a 100 × 200 rectangle
    s = screen.screen
    assert s.get_at((0, 5)) == (10, 0, 7, 255)
    assert s.get_at((29, 34)) == (39, 29, 7, 255)
    assert s.get_at((30, 34)) == (255, 255, 255, 255) and s.get_at((0, 35)) == (255, 255, 255, 255)


def test_blend_respects_foreground_alpha(mix, screen):
    screen.填充((100, 100, 100))
    image = pygame.Surface((10, 10), pygame.SRCALPHA)
    image.fill((0, 0, 0, 0))
    image.fill((0, 0, 0, 255), pygame.Rect(0, 0, 5, 10))
    screen.paste_image(image, mix.游戏矩形(0, 10, 0, 10), "multiply")
    assert screen.screen.get_at((2, 2)) == (0, 0, 0, 255)
    assert screen.screen.get_at((7, 2)) == (100, 100, 100, 255)


@pytest.mark.parametrize("left, top", [(-300, 10), (900, 10), (10, -400), (10, 700)])
def test_blend_paste_wholly_off_screen_draws_nothing(mix, screen, monkeypatch, left, top):
    called = []
    monkeypatch.setattr(mix, "apply_blend_mode", lambda *a: called.append(a))
    screen.填充((1, 1, 1))
    screen.paste_image(gradient(200, 100), mix.游戏矩形(left, left + 200, top, top + 100), "multiply")
    assert called == []


def test_blend_mode_reaches_media_unchanged(mix, screen, monkeypatch):
    seen = []

    def blend(bg, fg, mode):
        seen.append((bg.size, fg.size, bg.mode, fg.mode, mode))
        return fg

    monkeypatch.setattr(mix, "apply_blend_mode", blend)
    mode = object()
    screen.paste_image(gradient(20, 10), mix.游戏矩形(795, 815, 0, 10), mode)
    assert seen == [((5, 10), (5, 10), "RGBA", "RGBA", mode)]
    assert screen.screen.get_at((799, 9)) == (4, 9, 7, 255)


def test_unknown_blend_mode_raises(mix, screen):
    with pytest.raises(ValueError):
        screen.paste_image(gradient(4, 4), mix.游戏矩形(0, 4, 0, 4), "no such mode")


def _formats():
    display = pygame.display.get_surface()
    plain = pygame.Surface((37, 23))
    alpha = pygame.Surface((37, 23), pygame.SRCALPHA)
    keyed = pygame.Surface((37, 23))
    keyed.set_colorkey((3, 3, 3))
    faded = pygame.Surface((37, 23))
    faded.set_alpha(100)
    return {
        "display": display,
        "plain": plain,
        "srcalpha": alpha,
        "convert": plain.convert(),
        "convert_alpha": alpha.convert_alpha(),
        "24 bit": pygame.Surface((37, 23), depth=24),
        "16 bit": pygame.Surface((37, 23), depth=16),
        "colour key": keyed,
        "surface alpha": faded,
        "abgr": pygame.image.frombytes(bytes(37 * 23 * 4), (37, 23), "RGBA"),
        "subsurface": pygame.Surface((60, 40), pygame.SRCALPHA).subsurface((5, 7, 37, 23)),
    }


FORMATS = ["display", "plain", "srcalpha", "convert", "convert_alpha", "24 bit", "16 bit", "colour key",
           "surface alpha", "abgr", "subsurface"]


@pytest.mark.parametrize("name", FORMATS)
def test_conversions_match_pygame_for_every_pixel_format(screen, name):
    """The Pillow images hold exactly what pygame's own RGBA bytes hold,
    whichever way they were read."""
    surface = _formats()[name]
    w, h = 37, 23
    for x in range(w):
        for y in range(h):
            surface.set_at((x, y), ((x * 7) % 256, (y * 11) % 256, (x * y) % 256, (x + y * 9) % 256))
    surface.set_at((0, 0), (3, 3, 3, 255))  # the colour key
    if name == "display":
        expected = pygame.image.tobytes(surface.subsurface((0, 0, w, h)), "RGBA")
        assert screen.capture_to_pillow(pygame.Rect(0, 0, w, h)).tobytes() == expected
        part = pygame.image.tobytes(surface.subsurface((4, 5, 20, 10)), "RGBA")
        assert screen.capture_to_pillow(pygame.Rect(4, 5, 20, 10)).tobytes() == part
        return
    whole = Image.frombytes("RGBA", (w, h), pygame.image.tobytes(surface, "RGBA"))
    assert screen.image_to_pillow(surface, w, h, 0, 0, w, h).tobytes() == whole.tobytes()
    box = (3, 2, 30, 21)
    assert screen.image_to_pillow(surface, w, h, *box).tobytes() == whole.crop(box).tobytes()
