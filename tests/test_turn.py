"""The component's turn: the surface pygame.transform.rotate gives, pixel for
pixel and in everything a caller can read of it, whatever the source's
format, size and angle; and a rotate a host has rebound is the one called."""
import functools
import random

import pygame
import pytest

from helpers.surfaces import FORMATS, described, filled


@pytest.fixture(scope="module")
def turned(mix):
    """turned(surface, angle) -> the image of a component turned by `angle`
    whose scaling hands it `surface` as it is (a host's component that scales
    in its own way), so the turn meets the very surface given."""

    class AsGiven(mix.游戏组件):
        def execute_scaling(self, image):
            return image

    def turn(surface, angle):
        c = AsGiven(图层=surface)
        c.旋转(angle)
        return c.image

    return turn


# angles as the host gives them; some round to another float32 (or to a
# quarter turn) on pygame's way in
ANGLES = [37.3, -37.3, 45, 135.0, -225, 33.333333333333336, 1e-6, -0.001, 89.99999, 90.000001, 180.0000001,
          270.5, 359.9, 725.25, -1e6 + 0.3, 16777217.0, 30]

SIZES = [(1, 1), (1, 7), (9, 1), (2, 2), (96, 72), (137, 93), (180, 112), (64, 65), (255, 3), (400, 399)]


def check_same(turned, source, angle):
    want = pygame.transform.rotate(source, angle)
    got = turned(source, angle)
    assert described(got) == described(want)


@pytest.mark.parametrize("make", FORMATS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("size", SIZES, ids=lambda s: f"{s[0]}x{s[1]}")
def test_turned_as_pygame_turns(turned, display, make, size):
    rng = random.Random(f"{make.__name__} {size}")
    source = make(size, rng)
    locks = source.get_locked()
    for angle in ANGLES:
        check_same(turned, source, angle)
    assert source.get_locked() == locks  # the turn lets go of what it locked


@pytest.mark.slow
def test_random_sources_and_angles(turned, display):
    rng = random.Random(48)
    for _ in range(1200):
        size = (rng.choice([rng.randint(1, 8), rng.randint(1, 200), rng.randint(150, 420)]),
                rng.choice([rng.randint(1, 8), rng.randint(1, 200), rng.randint(150, 420)]))
        source = rng.choice(FORMATS)(size, rng)
        angle = rng.choice([rng.uniform(-1000, 1000), rng.randint(-800, 800), rng.uniform(-1e-4, 1e-4),
                            90 * rng.randint(-8, 8) + rng.choice([1e-4, -1e-4, 1e-6, 0.5]),
                            float(rng.getrandbits(24)) + rng.random()])
        check_same(turned, source, angle)


class Lying(pygame.Surface):
    def get_size(self):
        return (1, 1)


class Plain(pygame.Surface):
    pass


@pytest.mark.parametrize("cls, rebound", [(Lying, False), (Plain, False), (Plain, True)],
                         ids=["subclass", "plain subclass", "subclass bound as pygame.Surface"])
def test_a_surface_subclass_is_turned_as_pygame_turns_it(turned, display, monkeypatch, cls, rebound):
    if rebound:
        monkeypatch.setattr(pygame, "Surface", cls)
    source = filled(cls((50, 30), pygame.SRCALPHA), random.Random(1))
    check_same(turned, source, 37.3)


@pytest.mark.parametrize("replacement", ["function", "builtin"])
def test_a_rebound_rotate_is_the_one_called(turned, display, monkeypatch, replacement):
    source = filled(pygame.Surface((40, 30), pygame.SRCALPHA), random.Random(2))
    calls = []
    if replacement == "function":
        made = pygame.Surface((3, 4))

        def rotate(surface, angle):
            calls.append((surface, angle))
            return made

        want = made
    else:
        rotate = functools.partial(pygame.transform.rotozoom, scale=1)
        want = pygame.transform.rotozoom(source, 37.3, 1)
    monkeypatch.setattr(pygame.transform, "rotate", rotate)
    got = turned(source, 37.3)
    if replacement == "function":
        assert calls == [(source, 37.3)] and got is made
    assert described(got) == described(want)
