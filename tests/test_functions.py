"""Module-level functions of mix: pygame start and stop, theme paths, bit depth."""
import os

import pygame
import pytest
from PIL import Image


def test_start_and_end_game(mix):
    assert mix.开始游戏() is None and pygame.get_init()
    assert mix.结束游戏() is None and not pygame.get_init()
    mix.开始游戏()


@pytest.mark.parametrize(
    "name, tail",
    [("theme_2", "themes/theme_2.json"), (2, "themes/2.json"), ("a\\b", "themes/a/b.json"), ("nope", "themes/nope.json")],
)
def test_theme_file(mix, name, tail):
    path = mix.theme_file(theme_name=name)
    folder = os.path.dirname(mix.__file__).replace("\\", "/")
    assert path == f"{folder}/{tail}" and "\\" not in path


def test_the_theme_exists(mix):
    assert os.path.isfile(mix.theme_file("theme_2"))


@pytest.mark.parametrize(
    "mode, suffix, bits",
    [
        ("RGBA", "png", 32),
        ("RGB", "jpg", 24),
        ("P", "png", 8),
        ("1", "png", 1),
        ("L", "png", 8),
        ("I;16", "png", 16),
        ("F", "tiff", 32),
        ("LA", "png", 0),
        ("CMYK", "jpg", 0),
    ],
)
def test_bit_depth(mix, tmp_path, mode, suffix, bits):
    path = tmp_path / f"img.{suffix}"
    Image.new(mode, (4, 4)).save(path)
    assert mix.get_image_bit_depth(str(path)) == bits


def test_bit_depth_errors(mix, tmp_path):
    with pytest.raises(FileNotFoundError):
        mix.get_image_bit_depth(str(tmp_path / "missing.png"))
    junk = tmp_path / "junk.png"
    junk.write_bytes(b"not an image")
    with pytest.raises(Exception) as info:
        mix.get_image_bit_depth(image_path=str(junk))
    assert "cannot identify" in str(info.value)
