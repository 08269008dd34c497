"""draw_bar_heights: bars by pixel, against the pygame calls it stands for."""
import sys
from pathlib import Path

import numpy as np
import pygame
import pytest

# The pygame calls in Python are the media benchmark's baseline: one twin
# serves both. Appended, so the benchmarks' module names shadow nothing.
sys.path.append(str(Path(__file__).resolve().parent.parent / "bench"))
from media_tools import py_draw_bar_heights as python_twin  # noqa: E402

BAR = (0, 200, 255, 255)
CLEAR = (0, 0, 0, 0)


def painted(surface):
    """{x: (top, bottom)} of the columns that hold bar colour."""
    w, h = surface.get_size()
    columns = {}
    for x in range(w):
        ys = [y for y in range(h) if surface.get_at((x, y)) == BAR]
        if ys:
            columns[x] = (ys[0], ys[-1])
    return columns


def test_bars_by_pixel(mix):
    s = mix.draw_bar_heights([1, 0.5, 0], 30, 25, 3)
    assert s.get_size() == (30, 25) and s.get_flags() & pygame.SRCALPHA
    expected = {x: (5, 24) for x in range(0, 9)} | {x: (15, 24) for x in range(10, 19)}
    assert painted(s) == expected  # the third bar has no height; one-pixel gaps at 9 and 19
    assert {tuple(s.get_at((x, y))) for x in range(30) for y in range(25)} == {BAR, CLEAR}


def test_narrow_slots_overlap_and_tall_bars_clip(mix):
    s = mix.draw_bar_heights(bar_heights=[0.2] * 199 + [1.5], width=100, height=25, N=200)
    columns = painted(s)
    assert sorted(columns) == list(range(100))  # bars 2k and 2k+1 share column k, 1 pixel wide
    assert columns[99] == (0, 24) and columns[0] == (21, 24)


@pytest.mark.parametrize(
    "heights, width, height, N",
    [
        ([], 40, 20, 5),
        (np.linspace(0, 1, 13), 97, 31, 13),
        ([0.33, 0.999, 0.01, -0.5, 0.75], 64, 17, 4),  # more values than N, a negative one
        (iter([0.5, 0.25]), 10, 10, 7),
    ],
)
def test_same_pixels_as_the_pygame_calls(mix, heights, width, height, N):
    values = list(heights)
    ours = mix.draw_bar_heights(iter(values) if not isinstance(heights, list) else heights, width, height, N)
    assert pygame.image.tobytes(ours, "RGBA") == pygame.image.tobytes(python_twin(values, width, height, N), "RGBA")


def test_float32_heights_draw_like_floats(mix):
    heights = np.array([0.5, 1.0, 0.25], np.float32)
    ours = mix.draw_bar_heights(list(heights), 30, 25, 3)
    twin = python_twin([float(v) for v in heights], 30, 25, 3)
    assert pygame.image.tobytes(ours, "RGBA") == pygame.image.tobytes(twin, "RGBA")


def test_zero_bars_divide_by_zero(mix):
    with pytest.raises(ZeroDivisionError):
        mix.draw_bar_heights([1], 30, 25, 0)
