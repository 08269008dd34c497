"""图层精灵's playback geometry: a box centre between two boxes, and a box
turned about its centre, scaled and moved to a new centre."""
import random

import numpy
import pytest


@pytest.fixture
def sprite(animation):
    return animation.图层精灵()


def reference_position(rotate_vector, x, w, y, h, angle, scale_delta, centre):
    """The placement written plainly with NumPy: corners about the start
    centre, turned, scaled, moved to the new centre."""
    start = numpy.array([x + w / 2, y + h / 2])
    corners = [numpy.array(p) for p in ([x, y], [x + w, y], [x + w, y + h], [x, y + h])]
    points = []
    for corner in corners:
        v = rotate_vector(corner - start, angle)
        v *= scale_delta
        points.append(v + numpy.array(centre))
    return int(min(p[0] for p in points)), int(min(p[1] for p in points)), points


@pytest.mark.parametrize("progress, centre", [(0, (5.0, 5.0)), (0.5, (12.5, 5.0)), (1, (20.0, 5.0)), (2, (35.0, 5.0))])
def test_centre_between_two_boxes(sprite, progress, centre):
    assert sprite.calc_center(progress, 0, 10, 0, 10, 10, 20, 0, 10) == centre
    assert sprite.calc_center(0, 1, 3, 0, 0, 0, 0, 0, 0) == (2.5, 0.0)  # true division


@pytest.mark.parametrize("angle", [0, 37.5])
@pytest.mark.parametrize("scale, corners", [
    (1, [(98, 97), (102, 97), (102, 103), (98, 103)]),
    (2, [(96, 94), (104, 94), (104, 106), (96, 106)]),
])
def test_position_without_a_turn(sprite, angle, scale, corners):
    x, y, points = sprite.calc_position(10, 4, 20, 6, angle, angle, scale, 1, (100, 100))
    assert (type(x), type(y)) == (int, int) and (x, y) == corners[0]
    assert all(isinstance(p, numpy.ndarray) and p.shape == (2,) for p in points)
    assert [tuple(p) for p in points] == corners
    assert sprite.calc_mother_and_son_position(10, 4, 20, 6, 0, scale, 1, [100, 100])[:2] == (x, y)


@pytest.mark.parametrize("centre, top_left", [((0, 0), (0, 0)), ((4.2, 4.2), (3, 3)), ((-3.2, -3.2), (-3, -3))])
def test_top_left_truncates_toward_zero(sprite, centre, top_left):
    # a 1 x 1 box: the smallest corner lies half a unit from the centre
    assert sprite.calc_position(0, 1, 0, 1, 0, 0, 1, 1, centre)[:2] == top_left


@pytest.mark.parametrize("call", [
    lambda s: s.calc_position(0, 1, 0, 1, 0, 0, 1, 0, (0, 0)),
    lambda s: s.calc_mother_and_son_position(0, 1, 0, 1, 0, 1, 0, (0, 0)),
])
def test_start_scale_zero(sprite, call):
    with pytest.raises(ZeroDivisionError):
        call(sprite)


@pytest.mark.parametrize("call, error", [
    (lambda s: s.calc_position(0, 1, 0, 1, 0, 0, 1, 1, (0, 0, 0)), ValueError),
    (lambda s: s.calc_position(0, 1, 0, 1, 0, 0, 1, 1, 5), TypeError),
    (lambda s: s.calc_position(0, None, 0, 1, 0, 0, 1, 1, (0, 0)), TypeError),
    (lambda s: s.calc_center(0, 1, 0, 1, 0, 0, 1, 1), TypeError),
])
def test_bad_arguments(sprite, call, error):
    with pytest.raises(error):
        call(sprite)


def counterclockwise(v, angle):
    """A rotate_vector that turns the other way round."""
    a = numpy.radians(angle)
    return numpy.array([v[0] * numpy.cos(a) + v[1] * numpy.sin(a), -v[0] * numpy.sin(a) + v[1] * numpy.cos(a)])


@pytest.mark.parametrize("convention", ["media", "counterclockwise"])
def test_random_placements_match_the_reference(animation, sprite, monkeypatch, convention):
    if convention != "media":
        monkeypatch.setattr(animation, "rotate_vector", counterclockwise)
    turn = animation.rotate_vector
    rng = random.Random(14)
    for _ in range(200):
        x, y = rng.choice([rng.randint(-500, 500), rng.uniform(-500, 500)]), rng.uniform(-500, 500)
        w, h = rng.uniform(0, 300), rng.randint(0, 300)
        angle, start_angle = rng.uniform(-720, 720), rng.choice([0, rng.uniform(-360, 360)])
        scale, start_scale = rng.uniform(0.1, 4), rng.choice([1, rng.uniform(0.1, 4)])
        centre = (rng.uniform(-900, 900), rng.randint(-900, 900))
        got = sprite.calc_position(x, w, y, h, angle, start_angle, scale, start_scale, centre)
        want = reference_position(turn, x, w, y, h, start_angle - angle, scale / start_scale, centre)
        assert got[:2] == want[:2]
        assert numpy.array_equal(numpy.array(got[2]), numpy.array(want[2]))
        got = sprite.calc_mother_and_son_position(x, w, y, h, angle, scale, start_scale, centre)
        want = reference_position(turn, x, w, y, h, angle, scale / start_scale, centre)
        assert got[:2] == want[:2] and numpy.array_equal(numpy.array(got[2]), numpy.array(want[2]))
