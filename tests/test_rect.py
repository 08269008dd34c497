"""游戏矩形: edges, the one-shot scaling and the two comparisons."""
import pickle

import pygame
import pytest


def edges(r):
    return r.左, r.右, r.上, r.下


def test_derived_values_and_text(mix):
    r = mix.游戏矩形(10, 40, 20, 60)
    assert (r.宽, r.高, r.面积, r.尺寸) == (30, 40, 1200, (30, 40))
    assert str(r) == "10,20,30,40"
    assert r.ratio is None
    assert r.to_rect() == pygame.Rect(10, 20, 30, 40)
    assert r.to_rect_by_ratio(2) == pygame.Rect(20, 40, 60, 80)
    assert edges(r) == (10, 40, 20, 60)
    r2 = mix.游戏矩形(下=4, 上=1, 右=3, 左=2)
    assert edges(r2) == (2, 3, 1, 4)


@pytest.mark.parametrize(
    "given, ratio, expected",
    [
        ((10, 25, 3, 10), 0.5, (5, 12, 1, 4)),  # right and bottom follow the scaled size
        ((3, 10, 0, 7), 1.5, (4, 14, 0, 10)),
        ((-3, 5, -3, 5), 0.5, (-1, 3, -1, 3)),  # int() truncates toward zero
    ],
)
def test_set_scale_ratio(mix, given, ratio, expected):
    r = mix.游戏矩形(*given)
    r.set_scale_ratio(ratio)
    assert edges(r) == expected and all(type(v) is int for v in edges(r))
    assert (r.标准左, r.标准右, r.标准上, r.标准下) == given
    assert (r.标准宽, r.标准高) == (given[1] - given[0], given[3] - given[2])
    r.set_scale_ratio(2)  # one-shot
    assert edges(r) == expected and r.ratio == ratio


def test_scale_ratio_edge_cases(mix):
    r = mix.游戏矩形(10, 20, 10, 20)
    r.set_scale_ratio(0)  # a falsy ratio zeroes the edges and leaves it unscaled
    assert edges(r) == (0, 0, 0, 0) and r.ratio == 0
    r.左, r.右 = 10, 20
    r.set_scale_ratio(2)
    assert (r.左, r.右) == (20, 40)
    r = mix.游戏矩形(1, 2, 3, 4)
    with pytest.raises(TypeError):
        r.set_scale_ratio(None)
    assert edges(r) == (1, 2, 3, 4) and r.ratio is None


def test_int_and_float_edges_keep_their_type(mix):
    r = mix.游戏矩形(1.5, 4, 2, 3.25)
    assert r.宽 == 2.5 and type(r.宽) is float and type(r.标准高) is float


@pytest.mark.parametrize(
    "other, expected",
    [
        ((10, 20, 0, 10), True),  # sharing an edge counts
        ((11, 20, 0, 10), False),
        ((-5, -1, 0, 10), False),
        ((0, 10, 10, 20), True),
        ((0, 10, 11, 20), False),
        ((2, 8, 2, 8), True),  # inside
    ],
)
def test_intersects(mix, other, expected):
    assert mix.游戏矩形(0, 10, 0, 10).是否相交(mix.游戏矩形(*other)) is expected


@pytest.mark.parametrize(
    "other, ratio, expected",
    [
        ((109, 209, 91, 191), 0.1, True),  # 9 away on every side: inside the tolerance of 10
        ((110, 200, 100, 200), 0.1, False),  # exactly the tolerance fails
        ((100, 200, 100, 211), 0.1, False),  # tolerance 11 from its height 111: 11 away fails
        ((100, 200, 100, 200), 0.1, True),
        ((100, 109, 100, 109), 0.1, False),  # narrower than 10: tolerance 0, never similar
        ((100, 205, 100, 200), 0.5, True),  # tolerance scales with the other rectangle
    ],
)
def test_similar(mix, other, ratio, expected):
    a = mix.游戏矩形(100, 200, 100, 200)
    b = mix.游戏矩形(*other)
    assert a.是否相似(b, ratio) is expected
    assert a.是否相似(新矩形=b, 误差比例=ratio) is expected


def test_plain_object_semantics(mix):
    a, b = mix.游戏矩形(1, 2, 3, 4), mix.游戏矩形(1, 2, 3, 4)
    assert a != b and hash(a) != hash(b)
    c = pickle.loads(pickle.dumps(a))
    assert type(c) is mix.游戏矩形 and edges(c) == edges(a)
    assert b"mix" in pickle.dumps(a)
    with pytest.raises(AttributeError):
        a.面积 = 3

    class Wider(mix.游戏矩形):  # the host may subclass and override properties
        @property
        def 宽(self):
            return 100

    w = Wider(0, 10, 0, 10)
    assert w.面积 == 1000 and str(w) == "0,0,100,10"


def test_each_rectangle_holds_its_own_edges_in_order(mix):
    """Rectangles made one after another, of the class and of a subclass
    whose first instance put an attribute of its own in first, hold their
    own edges in the order a Python __init__ sets them."""
    class Shifted(mix.游戏矩形):
        def __init__(self, *edges, first=False):
            if first:
                self.mine = 1
            super().__init__(*edges)

    Shifted(0, 0, 0, 0, first=True)
    for cls in (mix.游戏矩形, Shifted):
        made = [cls(i, 10 + i, 2 * i, 30 + i) for i in range(3)]
        for i, r in enumerate(made):
            assert list(vars(r).items()) == [("标准左", i), ("左", i), ("标准右", 10 + i), ("右", 10 + i),
                                             ("标准上", 2 * i), ("上", 2 * i), ("标准下", 30 + i), ("下", 30 + i),
                                             ("ratio", None)]
            assert (r.左, r.宽, [r.上 for _ in range(20)][-1]) == (i, 10, 2 * i)
