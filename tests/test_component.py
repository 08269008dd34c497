"""游戏组件: pictures, sizes, the scale-then-rotate model, saving, hit test."""
import os
import pathlib
import stat

import pygame
import pytest

from helpers import RUNNERS
from helpers.processes import run_scenario
from helpers.surfaces import FORMATS, abgr, described, keyed_alpha


@pytest.fixture
def picture(tmp_path, display):
    """picture(w, h, colour=..., name=...) -> path of a PNG"""

    def make(w, h, colour=(255, 0, 0, 255), name=None):
        surface = pygame.Surface((w, h), pygame.SRCALPHA)
        surface.fill(colour)
        path = tmp_path / (name or f"p{w}x{h}.png")
        pygame.image.save(surface, str(path))
        return str(path)

    return make


@pytest.fixture
def comp(mix, display):
    """A 100 x 50 component at x = origin_x = 10, y = origin_y = 20."""

    def make(x=10, y=20, size=(100, 50)):
        c = mix.游戏组件(图层=pygame.Surface(size, pygame.SRCALPHA))
        c.x = c.origin_x = x
        c.y = c.origin_y = y
        return c

    return make


def state(c):
    return c.x, c.y, c.origin_x, c.origin_y


def test_empty_component(mix):
    c = mix.游戏组件()
    assert [c.origin_image, c.image, c.image_path, c.raw_image_path, c.rect, c.rotate_pivot, c._矩形] == [None] * 7
    assert (c.x, c.y, c.origin_x, c.origin_y, c.rotate_angle, c.scale_ratio, c.smooth) == (0, 0, 0, 0, 0, 1, True)
    assert list(vars(c))[:4] == ["origin_image", "image_path", "raw_image_path", "image"]
    assert mix.游戏组件.__doc__ == "\n    哲学：所有流程一律遵循先变形后旋转\n    "


def test_pictures_from_surface_path_and_rectangle(mix, picture, display):
    s = pygame.Surface((7, 3))
    c = mix.游戏组件(图层=s)
    assert c.image is s and c.origin_image is s
    c = mix.游戏组件("", s)  # an empty path counts as none
    assert c.image is s
    path = picture(40, 20)
    c = mix.游戏组件(path, s, smooth=False, 原始图片="raw.png")
    assert c.image.get_size() == (40, 20) and c.image is c.origin_image
    assert (c.image_path, c.raw_image_path, c.smooth) == (path, "raw.png", False)
    assert c.image.get_flags() & pygame.SRCALPHA
    c = mix.游戏组件(path, 矩形=mix.游戏矩形(30, 130, 40, 90))
    assert state(c) == (30, 40, 30, 40)
    assert c.尺寸 == (100, 50) and (c.宽, c.高, c.w, c.h) == (40, 20, 40, 20)
    assert (c.横坐标, c.纵坐标) == (30, 40)
    with pytest.raises(FileNotFoundError):
        mix.游戏组件("/no/such.png")


def test_replace_picture(mix, comp, picture):
    c = comp()
    c.scale_ratio, c.rotate_angle = 2, 30
    before = dict(vars(c))
    assert c.替换图片("/no/such.png") is False
    assert vars(c) == before
    path = picture(60, 30)
    assert c.替换图片(图片路径=path) is True
    assert c.image is c.origin_image and c.image.get_size() == (60, 30)
    assert (c.image_path, c.raw_image_path) == (path, None)
    assert state(c) == (10, 20, 10, 20) and (c.scale_ratio, c.rotate_angle) == (2, 30)


def test_replace_picture_lets_interrupts_through(mix, comp, monkeypatch, tmp_path):
    def interrupted(*args):
        raise KeyboardInterrupt

    from PIL import Image

    Image.new("RGB", (4, 4)).save(tmp_path / "x.png")
    monkeypatch.setattr("os.open", interrupted)  # as the door opens the picture's file
    with pytest.raises(KeyboardInterrupt):
        comp().替换图片(str(tmp_path / "x.png"))
    with pytest.raises(KeyboardInterrupt):
        comp().刷新图片(str(tmp_path / "x.png"))


@pytest.mark.parametrize(
    "call, result, expected_state, size",
    [
        (lambda c: c.缩放(2), 2.0, (10, 20, 10, 20), (200, 100)),
        (lambda c: c.缩放(2, 缩放中心=(60, 45)), 2.0, (-40, -5, -40, -5), (200, 100)),
        (lambda c: c.缩放(1.5, 缩放中心=(61, 45)), 1.5, (-15, 7, -15, 7), (150, 75)),
        (lambda c: c.缩放(0), None, (10, 20, 10, 20), (100, 50)),
        (lambda c: c.缩放(-1), None, (10, 20, 10, 20), (100, 50)),
        (lambda c: c.缩放(2, 初始=True, 缩放中心=(60, 45)), 2.0, (-40, -5, 10, 20), (200, 100)),
        (lambda c: c.被动缩放(2, (500, 300), (-100.0, 50.0), 1), None, (200, 350, 200, 350), (200, 100)),
        (lambda c: c.被动缩放(None, (500, 300), (-100.0, 50.0), 2), None, (400, 300, 400, 300), (100, 50)),
    ],
)
def test_scaling(comp, call, result, expected_state, size):
    c = comp()
    assert call(c) == result
    assert state(c) == expected_state and c.image.get_size() == size
    assert all(type(v) is int for v in (c.x, c.y))


def test_scaling_back_and_keeping_a_rotation(comp):
    c = comp()
    c.缩放(2)
    assert c.缩放(1) == 0.5 and c.image.get_size() == (100, 50) and state(c) == (10, 20, 10, 20)
    c.缩放(2)
    c.旋转(30)
    assert c.缩放(None) == 1.0 and c.image.get_size() == (200, 100)  # rebuilt unrotated
    r = comp()
    r.旋转(45)
    rotated = r.image
    assert r.缩放(1) == 1.0 and r.image is rotated  # ratio 1 to 1 keeps the rotated picture
    assert (r.origin_x, r.origin_y) == (r.x, r.y)


@pytest.mark.parametrize(
    "angle, pivot, expected",
    [
        (90, None, (225, 75)),  # about its own centre (250, 125)
        (90, (200, 100), (200, 0)),
        (-90, (200, 100), (150, 100)),
        (180, (200, 100), (100, 50)),
        (0, None, (200, 100)),
    ],
)
def test_rotation(comp, angle, pivot, expected):
    c = comp(200, 100)
    c.旋转(17, (230, 110))  # angles never add up
    c.旋转(角度=angle, 旋转轴位置=pivot)
    assert (c.x, c.y) == expected
    assert (c.origin_x, c.origin_y) == (200, 100)
    assert c.rotate_angle == angle and c.rotate_pivot == pivot
    if angle in (90, -90):
        assert c.image.get_size() == (50, 100)


def test_rotation_keeps_the_pivot_point_on_the_pivot(comp):
    c = comp(200, 100)
    c.image.fill((0, 0, 0, 0))
    c.origin_image.set_at((0, 0), (255, 255, 255, 255))
    for angle in (30, 123, -200):
        c.旋转(angle, (200, 100))
        # the anchor pixel lands within a pixel of the pivot
        found = [
            (c.x + i, c.y + j)
            for i in range(c.image.get_width())
            for j in range(c.image.get_height())
            if c.image.get_at((i, j)).a > 100
        ]
        assert any(abs(px - 200) <= 1 and abs(py - 100) <= 1 for px, py in found), angle


def test_move_and_anchor(comp):
    c = comp()
    c.origin_x, c.origin_y, c.rotate_pivot = 12, 25, (60, 45)
    c.移动(110, 70)
    assert state(c) == (110, 70, 112, 75) and c.rotate_pivot == (160, 95)
    c = comp()
    c.origin_x, c.origin_y, c.rotate_pivot = 12, 25, (60, 45)
    c.移动(110, 70, 初始=True)
    assert state(c) == (110, 70, 12, 25) and c.rotate_pivot == (60, 45)
    c = comp()
    c.移动(**{"".join(["横", "坐标"]): 5, "纵坐标": 6})  # a keyword name that is not interned
    assert state(c) == (5, 6, 5, 6) and c.rotate_pivot is None
    c.设置旋转原初坐标(100, None, 0.5)
    assert (c.origin_x, c.origin_y) == (50.0, 6)
    # moved with its anchor and pivot, the same rotation gives the same picture elsewhere
    a, b = comp(), comp()
    a.旋转(40, (70, 40))
    b.旋转(40, (70, 40))
    b.移动(b.x + 33, b.y - 8)
    b.旋转(40, b.rotate_pivot)
    assert (b.x - a.x, b.y - a.y) == (33, -8)


def snapping(name):
    """A property that stores its value rounded down to a multiple of 10."""
    return property(lambda self: self.__dict__[name],
                    lambda self, v: self.__dict__.__setitem__(name, v // 10 * 10))


def test_moves_and_scalings_read_the_new_position_back(mix, display):
    """A class that takes the position over (a snapping property, added
    before the first use or after it) gets the anchor from the position as
    it reads after the write, as a Python method reading self.x would."""
    class Snapped(mix.游戏组件):
        x = snapping("x")

    class Plain(mix.游戏组件):
        pass

    surface = pygame.Surface((100, 50), pygame.SRCALPHA)
    c = Snapped(图层=surface)
    c.origin_x = 5
    c.移动(37, 4)
    assert (c.x, c.origin_x) == (30, 35)
    c.缩放(2, 缩放中心=(47, 0))
    assert (c.x, c.origin_x) == (10, 10)  # int(47 + (30 - 47) * 2) = 13, snapped
    p = Plain(图层=surface)
    p.origin_x = 5
    p.移动(37, 4)
    assert (p.x, p.origin_x) == (37, 42)
    Plain.x = snapping("x")  # the class changes after its instances were moved
    p.__dict__["x"] = 0
    p.origin_x = 5
    p.移动(37, 4)
    assert (p.x, p.origin_x) == (30, 35)


EDGE = 2 ** 63  # past the 64-bit path's ints


@pytest.mark.parametrize("start, to, origin", [
    (-1, EDGE - 1, 0),  # an offset of 2**63: one past what 64 bits hold
    (EDGE - 1, -1, 5),  # an offset of -(2**63), the least they hold, and the origin past it
    (0, 5, EDGE - 3),  # the offset fits, the origin moved by it does not
    (-EDGE, EDGE - 1, -1),  # an offset of 2**64 - 1
    (EDGE - 2, EDGE - 1, -EDGE),  # all in range: the 64-bit path's own
])
def test_a_move_of_ints_near_64_bits_is_python_arithmetic(mix, display, start, to, origin):
    """A move's offsets and what they move (the origin, the pivot), where
    the ints are near or past what 64 bits hold: exactly what Python's
    arithmetic gives, never a value that wrapped."""
    c = mix.游戏组件(图层=pygame.Surface((10, 10)))
    c.x, c.y, c.origin_x, c.origin_y = start, -start, origin, -origin
    c.rotate_pivot = (origin, start)
    c.移动(to, -to)
    dx, dy = to - start, -to + start
    assert (c.x, c.y, c.origin_x, c.origin_y) == (to, -to, origin + dx, -origin + dy)
    assert tuple(c.rotate_pivot) == (origin + dx, start + dy)


def test_rectangle_property(mix, comp):
    c = comp()
    r = c.矩形
    assert (r.左, r.右, r.上, r.下) == (10, 110, 20, 70) and c._矩形 is None
    c._矩形 = mix.游戏矩形(0, 30, 0, 40)
    c.x, c.y = 5, 6
    first, second = c.矩形, c.矩形
    assert (second.左, second.右, second.上, second.下) == (5, 35, 6, 46)
    assert first is not second and c._矩形 is second and second.ratio is None
    r = comp(x=7.9).矩形  # a float position takes whole pixels, as the drawn box does
    assert (r.左, r.右) == (7, 107)
    assert c.draw() is c.image


class EdgesByName:
    """A host's rectangle class that takes its edges by name only, in its own order."""

    def __init__(self, *, 下, 上, 右, 左):
        self.左, self.右, self.上, self.下 = 左, 右, 上, 下
        self.宽, self.高 = 右 - 左, 下 - 上


class OwnRect:
    def __init__(self, mix):
        class Subclass(mix.游戏矩形):
            def __init__(self, 下, 上, 右, 左):  # other parameter order
                super().__init__(左, 右, 上, 下)

        self.cls = Subclass


@pytest.mark.parametrize("rect_class", [lambda mix: EdgesByName, lambda mix: OwnRect(mix).cls],
                         ids=["a class of the host's", "a subclass with other parameters"])
def test_the_rectangle_property_names_the_edges(mix, comp, monkeypatch, rect_class):
    """The property makes whatever class the module binds under 游戏矩形, its
    edges given by name."""
    monkeypatch.setattr(mix, "游戏矩形", rect_class(mix))
    c = comp()
    r = c.矩形
    assert (r.左, r.右, r.上, r.下) == (10, 110, 20, 70)
    c._矩形 = mix.游戏矩形(左=0, 右=30, 上=0, 下=40)
    r = c.矩形
    assert (r.左, r.右, r.上, r.下) == (10, 40, 20, 60) and c._矩形 is r


@pytest.mark.slow
def test_geometry_past_64_bits():
    # positions far outside any screen: Python's integers, or Python's own
    # errors, never a width that wrapped or a binding message
    far = [2**63, -2**63 - 1, 10**30, 2.0**70, float("nan"), float("inf")]
    said, _ = run_scenario(RUNNERS / "picture_runner.py", "far_positions", {"positions": far},
                           env={"SDL_VIDEODRIVER": "dummy"})
    assert said == {"boxes": [[True, 10, 4, 40]] * 4 + ["ValueError", "OverflowError"], "turned": "OverflowError"}


def test_execute_scaling(mix, comp, capsys):
    c = comp()
    c.scale_ratio = 0.01  # a side below one pixel becomes one pixel, not full size
    assert c.execute_scaling(c.origin_image).get_size() == (1, 1)
    c.scale_ratio = 1
    again = c.execute_scaling(c.origin_image)
    assert again is not c.origin_image and again.get_size() == (100, 50)
    # smooth scaling refuses 8-bit surfaces: the message goes out and plain scaling is used
    p = mix.游戏组件(图层=pygame.Surface((10, 10), depth=8))
    p.image_path = "palette.png"
    p.scale_ratio = 2
    assert p.execute_scaling(p.origin_image).get_size() == (20, 20)
    assert "图片缩放出现小问题，请截图联系管理员优化：" in capsys.readouterr().out
    p.smooth = False
    assert p.execute_scaling(p.origin_image).get_size() == (20, 20)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("make", FORMATS, ids=lambda f: f.__name__)
def test_a_kept_scaling_serves_what_pygame_makes(mix, display, make):
    """What a scaling keeps serves the turn after it, and a scaling repeated
    before that turn as a copy: both must be, in everything a caller can
    read, the pictures pygame makes, whatever the source's format."""
    import random

    source = make((61, 47), random.Random(make.__name__))
    c = mix.游戏组件(图层=source)
    for ratio, angle in ((0.5, None), (0.5, 30), (1.7, None), (1.7, None), (1.7, -12.5)):
        c.scale_ratio = ratio
        scaled = pygame.transform.smoothscale(source, (61 * ratio, 47 * ratio))
        assert described(c.execute_scaling(source)) == described(scaled)
        if angle is not None:
            c.旋转(angle)  # takes what was kept; the next scaling keeps again
            assert described(c.image) == described(pygame.transform.rotate(scaled, angle))


def test_a_scaling_asked_again_hands_out_a_picture_of_its_own(mix, display):
    """A scaling keeps its picture for the turn that follows, and hands it
    out; one asked again before that turn hands out a copy: what a caller
    draws on one is on that one alone, and the turn shows neither."""
    source = noisy((61, 47))
    c = mix.游戏组件(图层=source)
    c.scale_ratio = 1.7
    first = c.execute_scaling(source)
    second = c.execute_scaling(source)
    assert second is not first
    shown = pygame.image.tobytes(first, "RGBA")
    second.fill((1, 2, 3, 4))
    assert pygame.image.tobytes(first, "RGBA") == shown
    first.fill((5, 6, 7, 8))
    c.旋转(30)
    assert described(c.image) == described(pygame.transform.rotate(pygame.transform.smoothscale(source, (61 * 1.7, 47 * 1.7)), 30))


@pytest.mark.parametrize("make", FORMATS, ids=lambda f: f.__name__)
def test_a_picture_refused_at_its_own_size_is_shown_as_it_is(mix, display, make, monkeypatch, capsys):
    """A picture the bounds refuse to scale comes back at its own size as a
    picture of its own: in everything a caller can read, what pygame makes
    of it at that size, whatever its format (its colour key and whether it
    blends included); and a quarter turn (never refused) turns that."""
    import random

    from PIL import Image

    source = make((61, 47), random.Random(make.__name__))
    scaled = pygame.transform.smoothscale(source, (61, 47))
    c = mix.游戏组件(图层=source)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1000)  # 61 × 47 is over it
    capsys.readouterr()
    for smooth in (True, False):
        c.smooth = smooth
        assert described(c.execute_scaling(source)) == described(scaled)
    c.旋转(90)
    assert described(c.image) == described(pygame.transform.rotate(scaled, 90))
    assert capsys.readouterr().out == ""  # at its own size nothing is lost: nothing to say


@pytest.mark.parametrize("make", [keyed_alpha, abgr], ids=lambda f: f.__name__)
def test_a_strip_past_the_side_bound_is_shown_as_it_is(mix, display, make, capsys):
    """A side past the bound that pygame's scalings refuse too: the copy is
    then the strip itself in everything a caller can read."""
    import random

    source = make((70000, 1), random.Random(5))
    c = mix.游戏组件(图层=source)
    capsys.readouterr()
    assert described(c.execute_scaling(source)) == described(source)
    assert capsys.readouterr().out == ""


def noisy(size, seed=1):
    """A picture whose every pixel differs, so scalings of it differ."""
    import random

    rng = random.Random(seed)
    surface = pygame.Surface(size, pygame.SRCALPHA)
    surface.fill((0, 0, 0, 0))
    for _ in range(200):
        colour = [rng.randrange(256) for _ in range(4)]
        surface.fill(colour, (rng.randrange(size[0]), rng.randrange(size[1]), rng.randrange(1, 30), rng.randrange(1, 30)))
    return surface


# pygame's own, whatever a test puts in their place
SMOOTHSCALE, SCALE, ROTATE = pygame.transform.smoothscale, pygame.transform.scale, pygame.transform.rotate


def fresh(c):
    """What scaling and turning the component's source from scratch gives:
    pygame's own calls on the source, nothing reused from an earlier transform."""
    size = tuple(max(side * c.scale_ratio, 1) for side in c.origin_image.get_size())
    return ROTATE((SMOOTHSCALE if c.smooth else SCALE)(c.origin_image, size), c.rotate_angle)


def same_pixels(a, b):
    return (a.get_size() == b.get_size() and a.get_colorkey() == b.get_colorkey() and a.get_alpha() == b.get_alpha()
            and pygame.image.tobytes(a, "RGBA") == pygame.image.tobytes(b, "RGBA"))


@pytest.fixture
def scalings(monkeypatch):
    """Counts pygame's scalings (both kinds) from here on."""
    made = []
    for name in ("smoothscale", "scale"):
        real = getattr(pygame.transform, name)
        monkeypatch.setattr(pygame.transform, name, lambda *a, real=real, **k: made.append(a[1]) or real(*a, **k))
    return made


# A change between a 缩放 and a 旋转, and the scalings a frame then makes
# where the component alone holds its source (its scaling waits for the
# picture to be read: a change that reads the picture or the source makes
# it) and where the host holds the source too (scaled at the 缩放, and
# again at the 旋转).
DECIDING_CHANGES = {"new source": 1, "smooth off": 1, "source alpha": 2, "source colour key": 2, "picture alpha": 2,
                    "backend": 1, "palette source": 1}


@pytest.mark.parametrize("held", [False, True], ids=["left to the component", "held by the host"])
@pytest.mark.parametrize("change", DECIDING_CHANGES)
def test_whatever_decides_the_pixels_scales_again(mix, scalings, change, held):
    """Each change between a 缩放 and a 旋转: the 旋转 gives what scaling
    from scratch gives, pixel for pixel."""
    source = noisy((90, 60)) if change != "palette source" else noisy((90, 60)).convert(8)
    c = mix.游戏组件(图层=source)
    if not held:
        del source
    if change == "palette source":
        c.smooth = False
    c.缩放(1.5)
    backend = pygame.transform.get_smoothscale_backend()
    if change == "new source":
        c.origin_image = noisy((90, 60), seed=2)
    elif change == "smooth off":
        c.smooth = False
    elif change == "source alpha":
        c.origin_image.set_alpha(90)
    elif change == "source colour key":
        c.origin_image.set_colorkey((0, 0, 0))
    elif change == "picture alpha":
        c.image.set_alpha(40)
    elif change == "backend":
        others = [b for b in ("GENERIC", "MMX", "SSE", "SSE2", "NEON") if b != backend]
        for other in others:
            try:
                pygame.transform.set_smoothscale_backend(other)
                break
            except ValueError:
                continue
        else:
            pytest.skip("one smoothscale backend only")
    try:
        c.旋转(20)
        assert same_pixels(c.image, fresh(c))
        assert len(scalings) == (2 if held else DECIDING_CHANGES[change])
    finally:
        pygame.transform.set_smoothscale_backend(backend)


def _keyed(surface):
    surface.set_colorkey((0, 0, 0))
    return surface


def _faded_source(surface):
    surface.set_alpha(90)
    return surface


# Sources of every kind pygame scales, made from a noisy picture.
SOURCE_KINDS = {"per-pixel alpha": lambda s: s, "opaque": lambda s: s.convert(), "24 bits": lambda s: s.convert(24),
                "colour key": lambda s: _keyed(s.convert(24)), "surface alpha": lambda s: _faded_source(s.convert()),
                "palette": lambda s: s.convert(8)}


@pytest.mark.parametrize("kind", SOURCE_KINDS)
def test_a_frame_of_an_unchanged_source_of_any_kind_scales_it_once(mix, display, scalings, kind):
    """Frames of 缩放 then 旋转 of a source nothing changes: one scaling a
    frame, and each 旋转 gives what scaling and turning from scratch gives."""
    c = mix.游戏组件(图层=SOURCE_KINDS[kind](noisy((90, 60))))
    c.smooth = kind != "palette"  # smoothscale takes 24- and 32-bit pictures only
    for angle in (20, -75, 180):
        c.缩放(1.37)
        c.旋转(angle)
        assert same_pixels(c.image, fresh(c)), angle
    assert len(scalings) == 3


@pytest.mark.parametrize("size, ratio", [((600, 600), 0.5), ((400, 400), 1.5), ((300, 200), 1.1)])
def test_pictures_of_any_size_are_scaled_once_a_frame(mix, display, scalings, size, ratio):
    """A waiting scaling keeps no copy, whatever the size of the picture: a
    frame of 缩放 and 旋转 scales the source once, and shows what scaling
    from scratch gives."""
    c = mix.游戏组件(图层=noisy(size).convert_alpha())
    for frame_ratio in (ratio, ratio * 0.9):
        c.缩放(frame_ratio)
        c.旋转(30)
        assert same_pixels(c.image, fresh(c)), frame_ratio
    assert len(scalings) == 2


# What a host does to its source in place, frame after frame: the same
# object and size, other pixels. Each makes its source and returns it with
# the change for frame k.
def _blit_array():
    import numpy

    def change(surface, k):
        ramp = numpy.add.outer(numpy.arange(90) * (k + 3), numpy.arange(60) * (2 * k + 1)) % 256
        pygame.surfarray.blit_array(surface, numpy.dstack([ramp, 255 - ramp, ramp * k % 256]).astype(numpy.uint8))

    return noisy((90, 60)).convert_alpha(), change


def _decoder_buffer():
    # a video decoder's frame buffer that a surface views; each frame is
    # decoded into the same buffer
    buffer = bytearray(90 * 60 * 4)

    def change(surface, k):
        buffer[:] = bytes((i * (k + 1) + k * 17) % 256 for i in range(len(buffer)))

    return pygame.image.frombuffer(buffer, (90, 60), "RGBA"), change


def _text():
    def change(surface, k):
        surface.fill((240, 240, 230, 255))
        surface.blit(pygame.font.Font(None, 40).render(f"{k * 37 % 1000}", True, (20, 20, 120)), (5, 10))

    return pygame.Surface((90, 60), pygame.SRCALPHA), change


def _draw():
    def change(surface, k):
        pygame.draw.circle(surface, (30 * k % 256, 200, 90, 255), (7 * k % 90, 30), 12)

    return noisy((90, 60)).convert_alpha(), change


def _scroll():
    return noisy((90, 60)).convert_alpha(), lambda surface, k: surface.scroll(dx=3, dy=1)


SOURCE_CHANGES = {"surfarray.blit_array": _blit_array, "image.frombuffer": _decoder_buffer, "text redrawn": _text,
                  "pygame.draw": _draw, "Surface.scroll": _scroll}

# How the host asks for the picture each frame, and the picture it then has;
# `between` is what the host does to the source between the 缩放 and the 旋转.
SEQUENCES = {
    "缩放 + 旋转": lambda c, between: (c.缩放(1.37, 初始=True), c.旋转(33), c.image)[-1],
    "缩放": lambda c, between: (c.缩放(1.37), c.image)[-1],
    "旋转": lambda c, between: (c.旋转(-21), c.image)[-1],
    "execute_scaling": lambda c, between: c.execute_scaling(c.origin_image),
    "缩放 twice, then 旋转": lambda c, between: (c.缩放(1.2, 初始=True), c.缩放(1.37, 初始=True), c.旋转(33), c.image)[-1],
    "缩放, the source changed, 旋转": lambda c, between: (c.缩放(1.37, 初始=True), between(), c.旋转(33), c.image)[-1],
}


@pytest.mark.parametrize("held", [True, False], ids=["held by the host", "taken from origin_image"])
@pytest.mark.parametrize("sequence", SEQUENCES)
@pytest.mark.parametrize("change", SOURCE_CHANGES)
def test_a_source_changed_in_place_shows_fresh_in_every_frame(mix, display, change, sequence, held):
    """A host changes its source's pixels in place, between two frames and
    between a 缩放 and a 旋转, and asks for the picture again: every frame's
    picture is what scaling (and turning) the source as it is now gives,
    whether the host keeps the source or takes it from the component each
    time (where the component's scalings wait)."""
    pygame.font.init()
    source, change_in_place = SOURCE_CHANGES[change]()
    c = mix.游戏组件(图层=source)
    if not held:
        del source
    c.缩放(1.37)
    stale = []
    for k in range(12):
        def between(step=k + 100):
            change_in_place(source if held else c.origin_image, step)

        change_in_place(source if held else c.origin_image, k)
        if not same_pixels(SEQUENCES[sequence](c, between), fresh(c)):
            stale.append(k)
    assert stale == []


# Frames of every way a component is scaled, the turn after it or not.
SCALING_FRAMES = {
    "缩放": lambda c, k: c.缩放(1.2 + k / 10),
    "被动缩放": lambda c, k: c.被动缩放(1.2 + k / 10, (0, 0), (5, 5), 1),
    "execute_scaling": lambda c, k: (setattr(c, "scale_ratio", 1.2 + k / 10), c.execute_scaling(c.origin_image)),
    "缩放 + 旋转": lambda c, k: (c.缩放(1.2 + k / 10), c.旋转(10 * k)),
    "旋转": lambda c, k: c.旋转(10 * k),
}


@pytest.mark.parametrize("frame", SCALING_FRAMES)
def test_components_hold_no_copies_of_their_pixels_between_frames(mix, display, frame):
    """What a component holds from one frame to the next is its pictures:
    one scaled frame after frame and never turned (a group's member is)
    keeps no copy of its pixels for a turn that does not come."""
    import tracemalloc

    components = [mix.游戏组件(图层=noisy((90, 60), seed=k).convert_alpha()) for k in range(10)]
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for k in range(4):
            for c in components:
                SCALING_FRAMES[frame](c, k)
        held = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert held < 90 * 60 * 4  # all ten together, less than one source's pixels


# -- a scaling that waits for its picture ------------------------------------------------


def test_a_scaling_waits_for_its_picture_to_be_read(mix, display, scalings):
    """A scaling of a source the component alone holds makes no picture: the
    first reader of `image` makes it, once, and a turn makes its own, so a
    scaling that nobody reads is never made."""
    c = mix.游戏组件(图层=noisy((90, 60)).convert_alpha())
    keys = set(vars(c))
    c.缩放(1.37)
    assert scalings == []
    assert c.image.get_size() == (123, 82) and c.image is c.image
    assert len(scalings) == 1
    c.缩放(0.8, 初始=True)
    c.旋转(30)
    assert len(scalings) == 2 and same_pixels(c.image, fresh(c))
    assert set(vars(c)) == keys  # what a scaling records never shows


def test_a_scaler_reading_the_component_finds_the_picture_from_before(mix, display, monkeypatch):
    """The picture a scaling left is made with `image` as the scaling found
    it, and a scaler that fails leaves it so, as it does at the 缩放."""
    c = mix.游戏组件(图层=noisy((30, 20)).convert_alpha())
    real, seen = pygame.transform.smoothscale, []
    monkeypatch.setattr(pygame.transform, "smoothscale", lambda *a: seen.append(c.image.get_size()) or real(*a))
    c.缩放(2)
    assert c.image.get_size() == (60, 40) and seen == [(30, 20)]
    monkeypatch.setattr(pygame.transform, "smoothscale", lambda *a: 1 / 0)
    monkeypatch.setattr(pygame.transform, "scale", lambda *a: 1 / 0)
    c.缩放(3)
    with pytest.raises(ZeroDivisionError):
        c.image
    assert c.image.get_size() == (60, 40)


# Construction fills the state at once where the class keeps it as the
# component does; every other shape of class, and a class changed between
# two constructions, sees each attribute set in order.
def _prefilled(mix):
    class Pre(mix.游戏组件):
        def __init__(self, *a, **k):
            self.mine = 1
            super().__init__(*a, **k)
    return Pre


def _x_property(mix):
    class Later(mix.游戏组件):
        pass
    Later(图层=pygame.Surface((2, 2)))  # a construction before the class changes
    Later.x = property(lambda self: self.__dict__.get("_x", 0) * 10, lambda self, v: self.__dict__.__setitem__("_x", v))
    return Later


def _image_property(mix):
    class Own(mix.游戏组件):
        pass
    Own(图层=pygame.Surface((2, 2)))
    Own.image = property(lambda self: "own", lambda self, v: None)
    return Own


@pytest.mark.parametrize("shape, keys, read", [
    (_prefilled, ["mine", "origin_image"], lambda c: c.mine),
    (_x_property, ["origin_image", "image_path"], lambda c: (c.x, vars(c)["_x"])),
    (_image_property, ["origin_image", "image_path"], lambda c: (c.image, c.draw(), "image" in vars(c))),
])
def test_construction_sets_what_the_class_keeps(mix, display, shape, keys, read):
    cls = shape(mix)
    twice = [cls(图层=pygame.Surface((2, 2)), 矩形=mix.游戏矩形(3, 5, 4, 6)) for _ in range(2)]
    for c in twice:
        assert list(vars(c))[:2] == keys
    assert read(twice[0]) == read(twice[1]) == {_prefilled: 1, _x_property: (30, 3),
                                                _image_property: ("own", "own", False)}[shape]


FIELDS = ["origin_image", "image_path", "raw_image_path", "image", "smooth", "rect", "x", "origin_x", "y",
          "origin_y", "scale_ratio", "rotate_angle", "rotate_pivot", "_矩形"]


def _fields(source, path=None, raw=None, smooth=True, rect=None, left=0, top=0):
    return [source, path, raw, source, smooth, None, left, left, top, top, 1, 0, None, rect]


def _own_class(mix):
    return mix.游戏组件


def _others_first(mix):
    """A subclass whose first instance put an attribute of its own in before
    the fields: every field sits one place further on in the class's keys."""
    class Shifted(mix.游戏组件):
        def __init__(self, first=False, **k):
            if first:
                self.mine = 1
            super().__init__(**k)
    Shifted(first=True, 图层=pygame.Surface((2, 2)))
    return Shifted


def _others_after(mix):
    """A subclass whose instances add attributes after the fields, some in
    another order, and drop one."""
    class After(mix.游戏组件):
        def __init__(self, **k):
            super().__init__(**k)
            self.b, self.a = 1, 2
            del self.rect
            self.rect = None
    return After


@pytest.mark.parametrize("shape", [_own_class, _others_first, _others_after])
def test_each_construction_holds_its_own_fields_in_order(mix, display, shape):
    """Constructions one after another, of any of these shapes, hold their
    own values under their own names, in the order a Python __init__ would
    set them, for vars(), for attribute reads from Python code and for the
    component's own methods; their pictures are released with them."""
    import gc
    import weakref

    cls = shape(mix)
    extra = {_own_class: [], _others_first: [], _others_after: ["b", "a"]}[shape]
    names = [n for n in FIELDS if not (extra and n == "rect")] + extra + (["rect"] if extra else [])
    sources = [pygame.Surface((2 + i, 3)) for i in range(4)]
    rects = [None, mix.游戏矩形(3, 5, 4, 6), None, mix.游戏矩形(-7, 0, 8, 9)]
    made = [cls(图层=s, 矩形=r, smooth=i % 2 == 0) for i, (s, r) in enumerate(zip(sources, rects))]

    def read_x(c):  # read often enough for the interpreter to take its fast path
        return [c.x for _ in range(20)][-1]

    for i, c in enumerate(made):
        assert list(vars(c)) == names, shape.__name__
        r = rects[i]
        expected = _fields(sources[i], smooth=i % 2 == 0, rect=r, left=r.左 if r else 0, top=r.上 if r else 0)
        held = [getattr(c, name) for name in FIELDS]
        assert [type(v) for v in held] == [type(v) for v in expected] and held == expected, i
        assert all(v is e for v, e in zip(held, expected)), i  # the very objects
        assert read_x(c) == expected[6] and c.宽 == 2 + i
    del c, held, expected
    made[2].移动(40, 50)
    assert [(c.x, c.origin_x) for c in made] == [(0, 0), (3, 3), (40, 40), (-7, -7)]
    # a picture referred to only by a component is released with it, cycles too
    pictures = [weakref.ref(s) for s in sources]
    made[0].me = made[0]
    del sources, made
    gc.collect()
    assert [p() for p in pictures] == [None] * 4


@pytest.mark.parametrize("smooth", [True, 1, 1.0, False, 0, None])
def test_a_value_equal_to_what_most_components_hold_is_the_one_given(mix, display, smooth):
    mix.游戏组件(图层=pygame.Surface((2, 2)))  # a component of the class made before
    c = mix.游戏组件(图层=pygame.Surface((2, 2)), smooth=smooth)
    assert vars(c)["smooth"] is smooth or (type(vars(c)["smooth"]) is type(smooth) and vars(c)["smooth"] == smooth)


def test_a_dict_held_before_construction_is_the_one_filled(mix, display):
    """A subclass that holds the new instance's __dict__ before the
    component's __init__ runs finds the fields in that very dict, the
    first construction of the class and every later one."""
    held = []

    class Held(mix.游戏组件):
        def __init__(self, keep, **k):
            if keep:
                held.append(vars(self))
            super().__init__(**k)

    sources = [pygame.Surface((2, 2)) for _ in range(4)]
    made = [Held(i % 2 == 1, 图层=s) for i, s in enumerate(sources)]
    assert len(held) == 2
    for c, d, s in zip(made[1::2], held, sources[1::2]):
        assert vars(c) is d and list(d) == FIELDS and d["origin_image"] is s and c.image is s


def _twin_move(t, x, y, initial=False):
    """The move as a Python method of the component's makes it."""
    dx, dy = x - t.x, y - t.y
    delta_x, delta_y = t.origin_x - t.x, t.origin_y - t.y
    t.x, t.y = x, y
    if initial:
        return
    t.origin_x, t.origin_y = t.x + delta_x, t.y + delta_y
    if t.rotate_pivot:
        a, b = t.rotate_pivot
        t.rotate_pivot = (a + dx, b + dy)


class _Twin:
    pass


def _set_in_dict(c):
    vars(c)["x"] = 100


def _set_attribute(c):
    c.origin_y = -5


def _update(c):
    vars(c).update(origin_x=7, y=2.5, x=0.5, origin_y=1.0)


def _pivot(c):
    c.rotate_pivot = (1, 2)


def _pivot_list(c):
    c.rotate_pivot = [1.5, 2]


def _no_pivot(c):
    c.rotate_pivot = None


def _new_dict(c):
    c.__dict__ = dict(vars(c), x=9)


def _same_values_new_dict(c):
    c.__dict__ = dict(vars(c))
    vars(c)["y"] = 4


def _big(c):
    c.x, c.origin_x = 2 ** 70, -(2 ** 63)


def _set_back(c):
    vars(c)["x"] = 99
    vars(c)["x"] = c.x  # the same value again, the dict changed twice


def _transformed(c):
    c.缩放(2)
    c.旋转(30)


def _reordered(c):
    c.__dict__ = dict(reversed(list(vars(c).items())))


def _key_made_at_run_time(c):
    """x again under a key equal to "x" but another str object, last."""
    d = vars(c)
    d["".join(["x", ""])] = d.pop("x") + 1


MOVE_CHANGES = [_set_in_dict, _set_attribute, _update, _pivot, _pivot_list, _no_pivot, _new_dict,
                _same_values_new_dict, _big, _set_back, _transformed, _reordered, _key_made_at_run_time]


@pytest.mark.parametrize("change", MOVE_CHANGES, ids=lambda f: f.__name__.strip("_"))
@pytest.mark.parametrize("pivot", [None, (5, 6)], ids=["no pivot", "pivot"])
@pytest.mark.parametrize("kind", [int, lambda v: v + 0.1], ids=["ints", "floats"])
def test_moves_after_a_host_change_read_what_the_host_left(mix, display, change, pivot, kind):
    """Whatever the host changes between two moves, the second starts from
    what the component holds then, as a Python method would, to the last
    bit of a float."""
    c = mix.游戏组件(图层=pygame.Surface((8, 8)))
    t = _Twin()
    for o in (c, t):
        o.x, o.y, o.origin_x, o.origin_y = kind(0), kind(0), kind(3), kind(0)
        o.rotate_pivot = pivot and (kind(pivot[0]), kind(pivot[1]))
    names = ("x", "y", "origin_x", "origin_y", "rotate_pivot")
    sides = ((c, c.移动), (t, lambda *a: _twin_move(t, *a)))
    for o, move in sides:
        move(kind(3), kind(4))
        move(kind(5.7), kind(7))
    change(c)
    vars(t).update({n: getattr(c, n) for n in names})  # the twin starts from what the host left
    seen = []
    for o, move in sides:
        move(kind(11), kind(13))
        move(kind(12), kind(15), True)
        move(kind(20), kind(21.3))
        seen.append([getattr(o, n) for n in names])
    assert seen[0] == seen[1]
    assert [type(v) for v in seen[0][:4]] == [type(v) for v in seen[1][:4]]


def _own_arithmetic(base, bias):
    """A subclass of `base` whose + and - are its own: off by `bias`."""

    class Own(base):
        def __add__(self, other):
            return base(self) + other + bias

        __radd__ = __add__

        def __sub__(self, other):
            return base(self) - other + bias

        def __rsub__(self, other):
            return other - base(self) + bias

    return Own


_OwnInt, _OwnFloat = _own_arithmetic(int, 1000), _own_arithmetic(float, 0.25)


@pytest.mark.parametrize("start, to", [
    ((3, 4, 7, 1), (10, 20)),
    ((10 ** 12, -10 ** 12, 2 ** 62, -2 ** 62), (-10 ** 12, 2 ** 62 + 1)),
    ((0.5, -0.0, 0.0, -0.0), (0.0, -0.0)),  # the sign of a zero, to the bit
    ((1e308, -1e308, 1e308, 0.1), (-1e308, 1e308)),  # sums past the largest float
    ((float("inf"), 1.0, float("nan"), 2.5), (float("inf"), float("-inf"))),
    ((1, 2.5, 3, 4.25), (2.5, 7)),  # ints and floats mixed
    ((True, False, 1, 0), (False, True)),  # bools are ints, but not exact ones
    ((_OwnInt(3), 4, 5, _OwnInt(6)), (_OwnInt(8), 9)),  # a subclass's own arithmetic
    ((_OwnFloat(0.5), 4.0, 5.0, _OwnFloat(1.5)), (_OwnFloat(8.0), 9.0)),
], ids=["small ints", "big ints", "signed zeros", "float overflow", "inf and nan", "mixed", "bools",
        "int subclass", "float subclass"])
def test_a_moves_arithmetic_is_pythons_for_every_kind_of_number(mix, display, start, to):
    """The offsets a move works out, and what it moves by them, are what
    Python's own - and + give for each kind of number: the same values of
    the same types, a zero's sign and a subclass's own operators kept."""
    c = mix.游戏组件(图层=pygame.Surface((8, 8)))
    t = _Twin()
    for o in (c, t):
        o.x, o.y, o.origin_x, o.origin_y = start
        o.rotate_pivot = (start[2], start[3])
    c.移动(*to)
    _twin_move(t, *to)
    names = ("x", "y", "origin_x", "origin_y", "rotate_pivot")
    ours, theirs = ([getattr(o, n) for n in names] for o in (c, t))
    assert repr(ours) == repr(theirs)
    assert [type(v) for v in ours[:4]] == [type(v) for v in theirs[:4]]
    assert [type(v) for v in ours[4]] == [type(v) for v in theirs[4]]


def test_two_components_sharing_a_dict_move_it_as_one(mix, display):
    a, b = (mix.游戏组件(图层=pygame.Surface((8, 8))) for _ in range(2))
    b.__dict__ = a.__dict__
    a.rotate_pivot = (0, 0)
    a.移动(10, 10)
    b.移动(15, 12)
    a.移动(16, 12)
    assert (a.x, a.origin_x, a.rotate_pivot) == (b.x, b.origin_x, b.rotate_pivot) == (16, 16, (16, 12))


def _surface_from(pixels, size):
    return pygame.image.frombytes(pixels, size, "RGBA").copy()


def _pickled(c):
    """c through pickle, its surfaces pickled as their RGBA pixels."""
    import copyreg
    import io
    import pickle

    buffer = io.BytesIO()
    pickler = pickle.Pickler(buffer)
    pickler.dispatch_table = {**copyreg.dispatch_table,
                              pygame.Surface: lambda s: (_surface_from, (pygame.image.tobytes(s, "RGBA"), s.get_size()))}
    pickler.dump(c)
    return pickle.loads(buffer.getvalue())


def _pasted(c, screen):
    screen.screen.fill((0, 0, 0))
    screen.粘贴(c, c.矩形)
    return pygame.image.tobytes(screen.screen, "RGBA")


def _saved(c, folder):
    path = str(folder / "saved.png")
    c.保存(path)
    return pygame.image.tobytes(pygame.image.load(path), "RGBA")


def _edges(r):
    return r.左, r.右, r.上, r.下


# Every way to read what a component shows, with a screen and a folder at hand.
IMAGE_READERS = {
    "image": lambda c, screen, folder: described(c.image),
    "宽, 高, w, h, 尺寸": lambda c, screen, folder: (c.宽, c.高, c.w, c.h, c.尺寸),
    "矩形": lambda c, screen, folder: _edges(c.矩形),
    "draw()": lambda c, screen, folder: described(c.draw()),
    "getattr": lambda c, screen, folder: described(getattr(c, "image")),
    "vars()": lambda c, screen, folder: described(vars(c)["image"]),
    "__dict__": lambda c, screen, folder: described(c.__dict__["image"]),
    "__getstate__": lambda c, screen, folder: described(c.__getstate__()["image"]),
    "copy.copy": lambda c, screen, folder: described(__import__("copy").copy(c).image),
    "copy.deepcopy": lambda c, screen, folder: described(__import__("copy").deepcopy(c).image),
    "pickle": lambda c, screen, folder: described(_pickled(c).image),
    "the screen's paste": lambda c, screen, folder: _pasted(c, screen),
    "保存": lambda c, screen, folder: _saved(c, folder),
    "execute_scaling of origin_image": lambda c, screen, folder: described(c.execute_scaling(c.origin_image)),
    "the scaled box of another 缩放": lambda c, screen, folder: (c.缩放(0.9), (c.x, c.y))[-1],
}


def _refused_turn(c):
    from PIL import Image

    limit = Image.MAX_IMAGE_PIXELS
    Image.MAX_IMAGE_PIXELS = 1000
    try:
        c.旋转(30)  # refused: the picture stays the scaling's
    finally:
        Image.MAX_IMAGE_PIXELS = limit


# What a host does with a component whose source it does not hold, in the
# orders a host may do it: each reaches the source (to draw on it) through
# the component.
WAITING_ORDERS = {
    "缩放": lambda c: c.缩放(1.37),
    "缩放 about a centre, twice": lambda c: (c.缩放(1.2, 缩放中心=(50, 40)), c.缩放(0.7, 初始=True, 缩放中心=(50, 40))),
    "被动缩放": lambda c: c.被动缩放(1.37, (120, 80), (-15.0, 6.0), 1),
    "a turned picture scaled": lambda c: (c.旋转(30), c.缩放(1.6)),
    "缩放, the source drawn on": lambda c: (c.缩放(1.37), _scribble(c.origin_image)),
    "缩放, the source replaced": lambda c: (c.缩放(1.37), setattr(c, "origin_image", noisy((90, 60), seed=7))),
    "缩放, smooth off and another ratio": lambda c: (c.缩放(1.37), setattr(c, "smooth", False),
                                                setattr(c, "scale_ratio", 3)),
    "缩放, the source drawn on, 旋转": lambda c: (c.缩放(1.37), _scribble(c.origin_image), c.旋转(33)),
    "frames, the source drawn on between them": lambda c: (
        [(c.缩放(1 + k / 7), c.旋转(11 * k), _scribble(c.origin_image)) for k in range(3)], c.缩放(1.9)),
    "缩放, image set": lambda c: (c.缩放(1.37), setattr(c, "image", c.origin_image)),
    "缩放, image deleted and set": lambda c: (c.缩放(1.37), delattr(c, "image"), setattr(c, "image", noisy((9, 8)))),
    "缩放, the source's alpha set through vars()": lambda c: (c.缩放(1.37), vars(c)["origin_image"].set_alpha(70)),
    "缩放, a refused turn": lambda c: (c.缩放(1.37), _refused_turn(c)),
}


@pytest.mark.parametrize("reader", IMAGE_READERS)
@pytest.mark.parametrize("order", WAITING_ORDERS)
def test_every_reader_sees_what_a_scaling_made_at_once_gives(mix, display, screen, tmp_path, order, reader):
    """A component whose scalings wait and a twin whose every scaling is made
    at once (a host holds its __dict__), put through the same orders of a
    host's actions: every reader of what they show reads the same, byte for
    byte."""
    waiting = mix.游戏组件(图层=noisy((90, 60)).convert_alpha())
    at_once = mix.游戏组件(图层=noisy((90, 60)).convert_alpha())
    held = vars(at_once)  # the twin's scalings cannot wait while a host holds its __dict__
    for c in (waiting, at_once):
        c.x = c.origin_x = 10
        c.y = c.origin_y = 20
        WAITING_ORDERS[order](c)
    (tmp_path / "w").mkdir()
    (tmp_path / "a").mkdir()
    read = IMAGE_READERS[reader]
    assert read(waiting, screen, tmp_path / "w") == read(at_once, screen, tmp_path / "a")
    assert held is vars(at_once)


def _held_view(source):
    return source.get_view("2")


def _in_a_subsurface(make):
    parent = make()
    return parent.subsurface((0, 0, 90, 60)), parent


# Whatever besides the component can reach the source's pixels: (the
# source, what the host keeps, how it draws through what it keeps).
SOURCE_HOLDERS = {
    "the source itself": (lambda s: s, lambda kept: _scribble(kept)),
    "a weak reference": (lambda s: __import__("weakref").ref(s), lambda kept: _scribble(kept())),
    "a pixel array": (lambda s: pygame.surfarray.pixels2d(s), lambda kept: kept.__setitem__(slice(10, 40), 0x7f00ff00)),
    "a buffer view": (_held_view, lambda kept: kept.write(bytes(4000), 0)),
    "a subsurface": (lambda s: s.subsurface((5, 5, 30, 30)), lambda kept: kept.fill((0, 255, 0, 255))),
}


@pytest.mark.parametrize("holder", SOURCE_HOLDERS)
def test_a_source_reachable_from_outside_is_scaled_at_once(mix, display, holder):
    """A source the host can still reach besides the component: its scaling
    is made at the 缩放, so what the host draws on the source afterwards
    shows at the next scaling, not in the picture of this one."""
    keep, draw = SOURCE_HOLDERS[holder]
    source = noisy((90, 60)).convert_alpha()
    made = SMOOTHSCALE(source.copy(), (90 * 1.37, 60 * 1.37))  # the component is not asked: asking makes its picture
    c = mix.游戏组件(图层=source)
    kept = keep(source)
    del source
    c.缩放(1.37)
    draw(kept)
    assert same_pixels(c.image, made)


@pytest.mark.parametrize("name", ["kept", "rect"], ids=["an attribute of its own", "a name of the component's"])
def test_a_source_the_component_keeps_under_another_name_is_scaled_at_once(mix, display, name):
    """The host reaches a source the component keeps under another name
    without making the picture first: the scaling is made at the 缩放."""
    source = noisy((90, 60)).convert_alpha()
    made = SMOOTHSCALE(source.copy(), (90 * 1.37, 60 * 1.37))
    c = mix.游戏组件(图层=source)
    setattr(c, name, source)
    del source
    c.缩放(1.37)
    _scribble(getattr(c, name))
    assert same_pixels(c.image, made)


@pytest.mark.parametrize("shared", ["a decoder's buffer", "a parent surface", "the instance __dict__"])
def test_pixels_shared_with_the_host_are_scaled_at_once(mix, display, shared):
    """Pixels the host reaches without the source object (the buffer a
    surface views, the parent of a subsurface), or a __dict__ the host
    keeps: the scaling is made at the 缩放."""
    buffer = bytearray(bytes(range(256)) * (90 * 60 * 4 // 256 + 1))[:90 * 60 * 4]
    parent = noisy((120, 80)).convert_alpha()
    if shared == "a decoder's buffer":
        source = pygame.image.frombuffer(buffer, (90, 60), "RGBA")
    elif shared == "a parent surface":
        source = parent.subsurface((10, 10, 90, 60))
    else:
        source = noisy((90, 60)).convert_alpha()
    made = SMOOTHSCALE(source.copy(), (90 * 1.37, 60 * 1.37))  # the component is not asked: asking makes its picture
    c = mix.游戏组件(图层=source)
    del source
    if shared == "the instance __dict__":
        kept = vars(c)
    c.缩放(1.37)
    if shared == "a decoder's buffer":
        buffer[:] = bytes(len(buffer))
    elif shared == "a parent surface":
        parent.fill((0, 0, 255, 255))
    else:
        kept["origin_image"].fill((0, 0, 255, 255))
    assert same_pixels(c.image, made)


def _drawn_on(picture, k):
    pygame.draw.rect(picture, (255, 0, 255, 255), (5 * k % 100, 4, 20, 30))


def _faded(picture, k):
    picture.fill((255, 255, 255, 128), special_flags=pygame.BLEND_RGBA_MULT)


# (how the host asks for its picture each frame, what it then does to it)
PICTURE_CHANGES = {
    "缩放's picture drawn on": (lambda c: SEQUENCES["缩放"](c, None), _drawn_on),
    "缩放's picture faded": (lambda c: SEQUENCES["缩放"](c, None), _faded),
    "execute_scaling's picture drawn on": (lambda c: SEQUENCES["execute_scaling"](c, None), _drawn_on),
    "缩放's picture drawn on before the 旋转": (
        lambda c, k: (c.缩放(1.37, 初始=True), _drawn_on(c.image, k), c.旋转(33), c.image)[-1], None),
}


@pytest.mark.parametrize("case", PICTURE_CHANGES)
def test_what_a_host_does_to_its_picture_does_not_come_back(mix, display, case):
    """A host draws on or fades the picture it was given, in place: the next
    picture asked for is made from the source again, every frame."""
    ask, change = PICTURE_CHANGES[case]
    c = mix.游戏组件(图层=noisy((90, 60)).convert_alpha())
    c.缩放(1.37)
    stale = []
    for k in range(12):
        picture = ask(c, k) if change is None else ask(c)
        if not same_pixels(picture, fresh(c)):
            stale.append(k)
        if change is not None:
            change(picture, k)
    assert stale == []


def test_layer_frames_draw_what_scaling_from_scratch_draws(animation, canvas, media_files):
    """Frames of a sprite that turns and grows: each icon's picture is what
    scaling and turning its source afresh gives, the same time shown twice
    included."""
    from helpers.records import icon_record

    picture = media_files.png(size=(60, 36))
    pygame.image.save(noisy((60, 36)), picture)
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(animation, picture, 缩放比例=0.8))
    s.塑造("a", icon_record(animation, picture, x=200, 缩放比例=1.9, 旋转角度=140), 2)
    icons = animation.列表()
    for t in (0, 0.3, 0.3, 1.1, 2):
        s.渲染到屏幕(t, canvas.屏幕, icons)
        (icon,) = icons
        assert same_pixels(icon.image, fresh(icon)), t


def _scribble(surface):
    pygame.draw.line(surface, (255, 255, 0, 255), (0, 0), (surface.get_width(), surface.get_height()), 3)


def _swapped_between(icon, files):
    icon.缩放(1.37, 初始=True, 系统=True)
    icon.origin_image = icon.origin_image.copy()
    _scribble(icon.origin_image)
    icon.旋转(33, 系统=True)


# One frame of a turned icon after a first frame (缩放(1.37), 旋转(33)), and
# the scalings it makes: the 旋转 takes the picture the 缩放 before it
# made, unless something that decides that picture changed in between.
TURNED_ICON_FRAMES = {
    "缩放 then 旋转": (lambda icon, files: (icon.缩放(1.37, 初始=True, 系统=True), icon.旋转(33, 系统=True)), 1),
    "another ratio": (lambda icon, files: (icon.缩放(0.8, 初始=True, 系统=True), icon.旋转(33, 系统=True)), 1),
    "旋转 alone": (lambda icon, files: icon.旋转(-50, 系统=True), 1),
    "替换图片, then 旋转": (lambda icon, files: (icon.替换图片(files[1]), icon.旋转(33, 系统=True)), 1),
    "刷新图片": (lambda icon, files: icon.刷新图片(files[1]), 1),
    "刷新图片 with the same file changed on disk": (
        lambda icon, files: (pygame.image.save(noisy((90, 60), seed=5), files[0]), icon.刷新图片(files[0])), 1),
    "source drawn on, then 旋转": (lambda icon, files: (_scribble(icon.origin_image), icon.旋转(33, 系统=True)), 1),
    "source drawn on between 缩放 and 旋转": (lambda icon, files: (
        icon.缩放(1.37, 初始=True, 系统=True), _scribble(icon.origin_image), icon.旋转(33, 系统=True)), 2),
    "source swapped between 缩放 and 旋转": (_swapped_between, 2),
    "source alpha set between 缩放 and 旋转": (lambda icon, files: (
        icon.缩放(1.37, 初始=True, 系统=True), icon.origin_image.set_alpha(100), icon.旋转(33, 系统=True)), 2),
    "picture drawn on between 缩放 and 旋转": (lambda icon, files: (
        icon.缩放(1.37, 初始=True, 系统=True), _scribble(icon.image), icon.旋转(33, 系统=True)), 2),
    "smooth off": (lambda icon, files: (
        setattr(icon, "smooth", False), icon.缩放(1.37, 初始=True, 系统=True), icon.旋转(33, 系统=True)), 1),
}


@pytest.mark.parametrize("case", TURNED_ICON_FRAMES)
def test_a_scaled_and_turned_icon_is_scaled_once_a_frame_and_never_stale(animation, canvas, tmp_path, scalings, case):
    """A scaled and turned icon shows what scaling and turning its source as
    it is now gives, and a frame that scales and turns it scales it once."""
    files = []
    for seed in (1, 2):
        files.append(str(tmp_path / f"noisy{seed}.png"))
        pygame.image.save(noisy((90, 60), seed=seed), files[-1])
    icon = animation.图标(animation.字典({"文件": files[0]}), canvas, 系统=True)
    icon.缩放(1.37, 初始=True, 系统=True)
    icon.旋转(33, 系统=True)
    assert same_pixels(icon.image, fresh(icon))
    step, scaled = TURNED_ICON_FRAMES[case]
    scalings.clear()
    step(icon, files)
    assert same_pixels(icon.image, fresh(icon)) and len(scalings) == scaled
    scalings.clear()
    icon.缩放(1.2, 初始=True, 系统=True)  # and the next frame
    icon.旋转(12, 系统=True)
    assert same_pixels(icon.image, fresh(icon)) and len(scalings) == 1


@pytest.mark.parametrize("old, new, shift", [((100, 50), (60, 30), 20), ((101, 40), (60, 40), 20), ((60, 40), (101, 40), -20)])
def test_reload_keeps_the_centre(mix, picture, display, old, new, shift):
    c = mix.游戏组件(picture(*old, name="old.png"))
    c.移动(10, 20)
    assert c.刷新图片(picture(*new, name="new.png")) is True
    assert (c.x, c.origin_x) == (10 + shift, 10 + shift)
    assert c.image.get_size() == new and c.raw_image_path.endswith("new.png")
    assert c.刷新图片("/no/such.png") is False and c.image.get_size() == new


def test_reload_goes_through_subclass_transforms(mix, picture, display):
    calls = []

    class Icon(mix.游戏组件):
        def 缩放(self, 缩放比例, 初始=False, 缩放中心=None):
            calls.append(("缩放", 缩放比例))
            return super().缩放(缩放比例, 初始, 缩放中心)

        def 旋转(self, 角度, 旋转轴位置=None):
            calls.append(("旋转", 角度))
            return super().旋转(角度, 旋转轴位置)

    c = Icon(picture(40, 20))
    c.缩放(2)
    c.旋转(90)
    calls.clear()
    assert c.刷新图片(picture(10, 10, name="small.png"))
    assert calls == [("缩放", 2), ("旋转", 90)]
    assert c.image.get_size() == (20, 20)


def test_save(mix, comp, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    c = comp()
    c.image.fill((1, 2, 3, 255))
    c.保存()
    assert pygame.image.load("游戏组件.png").get_at((0, 0))[:3] == (1, 2, 3)
    target = tmp_path / "deep" / "er" / "out.png"
    c.保存(str(target))
    assert pygame.image.load(str(target)).get_size() == (100, 50)

    def broken(surface, path):
        with open(path, "wb") as f:
            f.write(b"partial")
        raise pygame.error("disk full")

    monkeypatch.setattr(pygame.image, "save", broken)
    with pytest.raises(pygame.error):
        c.保存(str(target))
    assert pygame.image.load(str(target)).get_size() == (100, 50)  # the old file is intact
    assert sorted(os.listdir(target.parent)) == ["out.png"]  # and no temporary is left


@pytest.mark.parametrize("as_type", [str, os.fsencode, pathlib.Path], ids=["str", "bytes", "PathLike"])
def test_save_takes_the_path_types_pygame_takes(comp, tmp_path, as_type):
    c = comp()
    c.保存(as_type(str(tmp_path / "sub" / "out.png")))
    c.raw_image_path = str(tmp_path / "sub" / "out.png")
    c.镜像保存(as_type(str(tmp_path / "sub" / "mirror.png")))
    assert sorted(os.listdir(tmp_path / "sub")) == ["mirror.png", "out.png"]


def test_save_keeps_the_name_the_link_and_the_mode(comp, tmp_path):
    c = comp()
    c.image.fill((1, 2, 3, 255))
    longest = tmp_path / ("n" * 240 + ".png")  # 244 bytes, a legal name
    c.保存(str(longest))
    assert pygame.image.load(str(longest)).get_at((0, 0))[:3] == (1, 2, 3)

    fresh = tmp_path / "fresh.png"
    c.保存(str(fresh))
    umask = os.umask(0)
    os.umask(umask)
    assert stat.S_IMODE(fresh.stat().st_mode) == 0o666 & ~umask

    real, link = tmp_path / "real.png", tmp_path / "link.png"
    c.保存(str(real))
    real.chmod(0o600)
    link.symlink_to(real)
    c.image.fill((4, 5, 6, 255))
    c.保存(str(link))
    assert link.is_symlink() and os.readlink(link) == str(real)
    assert pygame.image.load(str(real)).get_at((0, 0))[:3] == (4, 5, 6)
    assert stat.S_IMODE(real.stat().st_mode) == 0o600
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []


RED, BLUE, GREEN, WHITE = (255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 255)


@pytest.mark.parametrize(
    "flags, top_row",
    [({}, [BLUE, RED]), ({"水平": False, "垂直": True}, [GREEN, WHITE]), ({"垂直": True}, [WHITE, GREEN])],
)
def test_mirrored_copy(comp, tmp_path, flags, top_row):
    raw = pygame.Surface((2, 2))
    for xy, colour in {(0, 0): RED, (1, 0): BLUE, (0, 1): GREEN, (1, 1): WHITE}.items():
        raw.set_at(xy, colour)
    raw_path = tmp_path / "raw.png"
    pygame.image.save(raw, str(raw_path))
    c = comp()
    c.raw_image_path = str(raw_path)
    before = dict(vars(c))
    out = tmp_path / "m" / "mirror.png"
    c.镜像保存(str(out), **flags)
    m = pygame.image.load(str(out))
    assert [tuple(m.get_at((i, 0)))[:3] for i in range(2)] == top_row
    assert m.get_size() == (2, 2) and vars(c) == before
    c.raw_image_path = None
    with pytest.raises(TypeError):
        c.镜像保存(str(out))


@pytest.mark.parametrize(
    "point, inside",
    [((10, 20), True), ((50, 60), True), ((9, 20), False), ((10, 61), False), ([30, 30], True)],
)
def test_hit_test(mix, comp, point, inside):
    assert comp().是否在矩形内(point, mix.游戏矩形(10, 50, 20, 60)) is inside


def test_hit_test_bad_point(mix, comp):
    with pytest.raises(TypeError):
        comp().是否在矩形内(None, mix.游戏矩形(0, 1, 0, 1))
    with pytest.raises(ValueError):
        comp().是否在矩形内((1, 2, 3), mix.游戏矩形(0, 1, 0, 1))


@pytest.mark.parametrize("hook", ["鼠标移动", "鼠标旋转", "鼠标缩放", "鼠标弹起", "鼠标按下", "键盘按下", "输入文本"])
def test_hooks_do_nothing(mix, comp, hook):
    c = comp()
    before = dict(vars(c))
    assert getattr(mix.游戏组件, hook)(自己=c, 事件=object()) is None
    assert getattr(c, hook)(object()) is None and vars(c) == before
