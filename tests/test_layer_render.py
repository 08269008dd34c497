"""图层精灵.渲染到屏幕: which segments a frame draws, the plain placement
through the host, the icons found or made, and the group-bound placement
that drives the icon itself."""
import os
import random
import shutil
from pathlib import Path

import numpy
import pytest

from helpers import RUNNERS, two_readers
from helpers.processes import run_scenario
from helpers.records import icon_record

RUNNER = RUNNERS / "sprite_runner.py"


@pytest.fixture
def picture(media_files):
    return media_files.png(size=(40, 20))


@pytest.fixture
def record(animation, picture):
    return lambda **kw: icon_record(animation, picture, **kw)


def applied(canvas):
    """The records the host was asked to apply, in call order."""
    return [call[1] for call in canvas.调用 if call[0] == "调整新图标初始状态"]


def frame(sprite, canvas, icons, host_time, **kw):
    canvas.调用.clear()
    sprite.渲染到屏幕(host_time, canvas.屏幕, icons, **kw)
    return applied(canvas)


@pytest.fixture
def placed(animation, canvas, monkeypatch):
    """placed(sprite, icons, host_time): the "info" of each record the frame
    wrote, in order. Every segment a frame places writes its record, the
    file first, whether or not its icon is drawn."""
    written = []
    record_class = type(animation.字典())
    fill = record_class.填写

    def noting(self, key, value):
        if key == "文件":
            written.append(self.get("info"))
        fill(self, key, value)

    monkeypatch.setattr(record_class, "填写", noting)

    def run(sprite, icons, host_time):
        written.clear()
        frame(sprite, canvas, icons, host_time)
        return list(written)

    return run


# -- which segments a frame draws ------------------------------------------------------------


def test_a_segment_is_drawn_from_its_start_through_its_end(animation, canvas, record, placed):
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=record(), 当前时间=10)
    a, b = record(x=100, info="a"), record(x=200, info="b")
    s.塑造("a", a, 2)
    s.塑造("b", b, 3)
    icons = animation.列表()
    shown = {t: placed(s, icons, t) for t in (11.99, 12, 15, 15.01)}
    assert shown == {11.99: ["a"], 12: ["a", "b"], 15: ["b"], 15.01: []}
    assert b["横坐标"] == 200 and len(icons) == 1  # sprite time 5: the end of b
    # where a ends as b starts, the icon they share is put where b has it
    assert [r["info"] for r in frame(s, canvas, icons, 12)] == ["b"]


def test_frames_find_the_active_segments_of_any_timeline(animation, canvas, picture, placed):
    rng = random.Random(7)
    s = animation.图层精灵(画板=canvas, 编号=1, 文件=picture, 横坐标=0, 纵坐标=0)
    spans = []
    for k in range(60):
        start, length = rng.choice([rng.uniform(0, 20), round(rng.uniform(0, 20))]), rng.choice([0.5, 3, 9, -1])
        s.图标字典 = icon_record(animation, picture, number=1, info=k)
        s.处理视频(0, 0, 0, 0, 0, None, 1, length, start, 40, 20, None, None, None, picture, None, False)
        spans.append((start, start + length))
    icons = animation.列表()
    for t in [rng.uniform(-1, 30) for _ in range(40)] + [spans[3][0], spans[5][1]]:
        want = [k for k, (a, b) in enumerate(spans) if a <= t <= b]
        assert placed(s, icons, t) == want, t
    # the timeline changes between frames: a segment replaced, one added
    s.图标字典 = icon_record(animation, picture, number=1, info="new")
    s.处理视频(0, 0, 0, 0, 0, None, 1, 1, 100, 40, 20, None, None, None, picture, None, False)
    later = animation.字典(dict(s.时间序列[0], 开始时间=200, 图标字典=icon_record(animation, picture, info="swap")))
    s.时间序列.替换(0, later)
    assert placed(s, icons, 100.5) == ["new"]
    assert placed(s, icons, 200.25) == ["swap"]


def test_frames_between_shaping_find_the_active_segments(animation, canvas, picture, placed):
    """Keys shaped, segments added and replaced between frames, starts in
    and out of order, lengths of every sign and NaN: each frame draws
    exactly the segments whose own times hold the frame's time."""
    rng, nan = random.Random(11), float("nan")
    s = animation.图层精灵(画板=canvas, 编号=1, 文件=picture, 横坐标=0, 纵坐标=0)
    icons = animation.列表()
    for step in range(400):
        what = rng.random()
        if what < 0.45:
            length = rng.choice([0.5, 1, 2, 0, -0.5])
            s.塑造(f"k{step}", icon_record(animation, picture, info=step, x=rng.uniform(0, 50)), length)
        elif what < 0.6:
            start = rng.choice([s.当前时间, rng.uniform(-5, s.当前时间 + 5)] + [nan] * (step > 300))
            length = rng.choice([1, 3] + [nan] * (step > 300))
            s.图标字典 = icon_record(animation, picture, info=step)
            angle, s.旋转角度 = s.旋转角度, None if nan in (start, length) else s.旋转角度  # not drawable: skipped
            s.处理视频(0, 0, 0, 0, 0, None, 1, length, start, 40, 20, None, None, None, picture, None, False)
            s.旋转角度 = angle
        elif what < 0.62 and len(s.时间序列):
            k = rng.randrange(len(s.时间序列))
            seg = dict(s.时间序列[k], 开始时间=rng.uniform(0, 60), 图标字典=icon_record(animation, picture, info=step))
            s.时间序列.替换(k, animation.字典(seg))
        else:
            # mostly a time inside some segment (its start, its end or between)
            seg = rng.choice(s.时间序列) if len(s.时间序列) else {"开始时间": 0, "时长": 1}
            t = seg["开始时间"] + seg["时长"] * rng.choice([0, 1, rng.random()])
            t = rng.uniform(-1, s.当前时间 + 2) if t != t or rng.random() < 0.2 else t
            want = [seg["图标字典"]["info"] for seg in s.时间序列 if seg["开始角度"] is not None
                    and not t < seg["开始时间"] and not t > seg["开始时间"] + seg["时长"]]
            assert placed(s, icons, t) == want, (step, t)


@pytest.mark.slow
def test_a_kept_index_that_is_no_index_is_made_again(tmp_path):
    """Whatever the sprite's index attribute holds (here a host's values and
    a copy taken before the timeline changed), frames read the timeline
    itself; run apart, as a bad index read in place would crash."""
    placed, _ = run_scenario(RUNNER, "bogus_indexes", {"folder": str(tmp_path)}, cwd=str(Path(__file__).parent))
    assert placed == [[2]] * 8 + [[]]


def test_a_fresh_sprite_stands_still_once(animation, canvas, picture):
    s = animation.图层精灵(画板=canvas, 编号=1, 文件=picture, 横坐标=30, 纵坐标=40, 单份时长=1.5, 当帧时长=0.5,
                        图标字典=icon_record(animation, picture, x=30, y=40))
    icons = animation.列表()
    assert len(frame(s, canvas, icons, 0.5)) == 1
    (segment,) = s.时间序列
    assert (segment["开始时间"], segment["时长"], segment["开始位置"], segment["结束位置"]) == (0, 1.5, (30, 40), (30, 40))
    frame(s, canvas, icons, 1)
    assert len(s.时间序列) == 1 and s.经过处理 is True and s.当前时间 == 0
    assert (icons[0].x, icons[0].y) == (30, 40)

    idle = animation.图层精灵(画板=canvas, 编号=2, 文件=picture)
    assert frame(idle, canvas, icons, 0) == [] and not idle.时间序列 and idle.经过处理 is True


@pytest.mark.parametrize("trouble", ["missing file", "no start angle", "negative length", "video past its end"])
def test_segments_that_draw_nothing(animation, canvas, record, media_files, capsys, trouble):
    video = media_files.avi(frames=10, fps=25)
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=record())
    end = icon_record(animation, video, x=50) if trouble == "video past its end" else record(x=50)
    s.塑造("k", end, -2 if trouble == "negative length" else 2)
    segment = s.时间序列[0]
    if trouble == "missing file":
        segment["文件"] = str(media_files.folder / "gone.png")
    elif trouble == "no start angle":
        segment["开始角度"] = None
    icons = animation.列表()
    assert frame(s, canvas, icons, 1.0) == []  # a video frame 25 of 10
    assert capsys.readouterr().out == ""
    if trouble == "video past its end":
        assert len(icons) == 1 and len(frame(s, canvas, icons, 0.2)) == 1  # frame 5 is there


# -- the plain placement ------------------------------------------------------------------------


def test_plain_placement_writes_the_record(animation, canvas, record):
    rng = random.Random(3)
    for _ in range(30):
        start = record(x=rng.randint(0, 300), y=rng.uniform(0, 300), 宽度=rng.uniform(5, 90), 高度=rng.randint(5, 90),
                       旋转角度=rng.uniform(-180, 180), 缩放比例=rng.uniform(0.2, 3))
        end = record(x=rng.uniform(0, 300), y=rng.randint(0, 300), 宽度=rng.uniform(5, 90), 高度=rng.uniform(5, 90),
                     旋转角度=rng.choice([0, rng.uniform(-720, 720)]), 缩放比例=rng.uniform(0.2, 3),
                     文本="字", 字体="黑体", 字体大小=12, 文本颜色="#fff")
        s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=start)
        s.塑造("k", end, 2)
        end_angle, end_scale = end["旋转角度"], end["缩放比例"]
        t = rng.uniform(0, 2)
        frame(s, canvas, animation.列表(), t)
        p = t / 2
        seg = s.时间序列[0]
        (x0, y0), (x1, y1) = seg["开始位置"], seg["结束位置"]
        centre = s.calc_center(p, x0, seg["开始宽度"], y0, seg["开始高度"], x1, seg["结束宽度"], y1, seg["结束高度"])
        angle = start["旋转角度"] + (end_angle - start["旋转角度"]) * p
        scale = start["缩放比例"] + (end_scale - start["缩放比例"]) * p
        x, y, _ = s.calc_position(x0, seg["开始宽度"], y0, seg["开始高度"], angle, start["旋转角度"], scale,
                                  start["缩放比例"], centre)
        assert {k: end[k] for k in ("origin_x", "origin_y", "横坐标", "纵坐标", "缩放比例", "旋转中心", "旋转角度")} == {
            "origin_x": x, "origin_y": y, "横坐标": x, "纵坐标": y, "缩放比例": scale, "旋转中心": centre, "旋转角度": angle}
        (call,) = [c for c in canvas.调用 if c[0] == "调整新图标初始状态"]
        assert call[3] is True and call[4] == {"文本": "字", "字体": "黑体", "字体大小": 12, "文本颜色": "#fff"}


@pytest.mark.parametrize("board", ["canvas", "half_canvas"])
def test_a_played_key_puts_the_icon_where_its_record_was_taken(animation, request, media_files, board):
    canvas = request.getfixturevalue(board)
    source = animation.图标(animation.字典({"文件": media_files.png(size=(40, 20))}), canvas, 编号=3,
                          横坐标=100, 纵坐标=60)
    first = source.报告()
    source.缩放(2, 初始=True, 系统=True)
    source.移动(300, 200, 初始=True, 系统=True)
    second = source.报告()
    s = animation.图层精灵(画板=canvas, 编号=3, 图标字典=first)
    s.塑造("a", first, 1)
    s.塑造("b", second, 2)
    icons = animation.列表()
    frame(s, canvas, icons, 3)
    (shown,) = icons
    assert shown.矩形.to_rect() == source.矩形.to_rect()


# -- the icons a frame finds or makes ------------------------------------------------------------


def test_icons_are_made_once_and_found_after(animation, canvas, record, monkeypatch):
    made = []

    class Recording(animation.图标):
        def __init__(self, *args, **kw):
            made.append(kw)
            super().__init__(*args, **kw)

    monkeypatch.setattr(animation, "图标", Recording)
    s = animation.图层精灵(画板=canvas, 编号=4, 图标字典=record(number=4))
    s.塑造("k", record(number=4, x=100, y=50), 2)
    icons = animation.列表()
    frame(s, canvas, icons, 1, 预览=True)
    frame(s, canvas, icons, 1.5)
    assert made == [{"编号": 4, "横坐标": 50, "纵坐标": 25, "系统": True, "预览": True}]
    assert len(icons) == 1 and type(icons[0]) is Recording and icons[0].图标信息["编号"] == 4


def test_same_icon_from_the_list(animation):
    from types import SimpleNamespace as Icon

    first, second = Icon(编号=1, 文件="a.png"), Icon(编号=1, 文件="a.png")
    find = animation.图层精灵().从列表获得同个图标
    assert find("a.png", 1, [Icon(编号=2, 文件="a.png"), first, second]) is first
    assert find("b.png", 1, [first]) is None and find("a.png", 2, [first]) is None
    assert find("a.png", 1, [Icon(编号=2)]) is None  # the file is read only for the same number
    # a record naming the file from the root finds the icon that names it from the start directory
    assert find(str(Path(animation.druv_current_directory, "a.png")), 1, [first]) is first
    assert [find(other, 1, [first]) for other in (None, 5, b"a.png")] == [None] * 3


# -- the icon search, remembered ------------------------------------------------------------------
#
# A list of icons where a search for (the picture, number 1) finds `first`
# and could find others: `second` (number and file alike, later), `other`
# (number 2, first in the list), `elsewhere` (number 1, another file).


@pytest.fixture
def found(animation, canvas, media_files):
    """(sprite, icons, names): the sprite has searched the list once, and
    kept what it found."""
    picture, another = media_files.png("a.png", size=(40, 20)), media_files.png("b.png", size=(30, 10))
    names = {}
    for name, number, file in (("other", 2, picture), ("first", 1, picture), ("second", 1, picture),
                               ("elsewhere", 1, another)):
        names[name] = animation.图标(animation.字典({"文件": file}), canvas, 编号=number, 系统=True)
    icons = animation.列表(names.values())
    sprite = animation.图层精灵(画板=canvas, 编号=1)
    key = (names["first"].文件, 1)
    for _ in range(2):  # a search, and one that takes what it kept
        assert sprite.从列表获得同个图标(*key, icons) is names["first"]
    return sprite, icons, names, key, another


def spec_search(file, number, icons):
    """The first icon of the list whose 编号 and then 文件 equal the key."""
    return next((icon for icon in icons if icon.编号 == number and icon.文件 == file), None)


def search_from_scratch(animation, file, number, icons):
    """What a sprite that has kept no search finds."""
    return animation.图层精灵().从列表获得同个图标(file, number, icons)


def _sort_second_first(icons, names):
    icons.sort(key=lambda icon: icon is not names["second"])


def _renumber(name, number, through_vars=False):
    def change(icons, names):
        if through_vars:
            vars(names[name])["编号"] = number
        else:
            names[name].编号 = number
    return change


def _refile(name):
    def change(icons, names, another):
        names[name]._文件 = another
    return change


# What a host may do between two searches: to the list, in place, and to the
# icons in it (each, where it changes the first match, changes it).
LIST_CHANGES = {
    "append a match": lambda icons, names: icons.append(names["second"]),
    "insert a match first": lambda icons, names: icons.insert(0, names["second"]),
    "remove the found": lambda icons, names: icons.remove(names["first"]),
    "slice set": lambda icons, names: icons.__setitem__(slice(0, 2), [names["second"]]),
    "slice delete": lambda icons, names: icons.__delitem__(slice(1, 2)),
    "sort": _sort_second_first,
    "reverse": lambda icons, names: icons.reverse(),
    "item set": lambda icons, names: icons.__setitem__(1, names["second"]),
    "extend": lambda icons, names: icons.extend([names["second"], names["first"]]),
    "del an item": lambda icons, names: icons.__delitem__(1),
    "+=": lambda icons, names: icons.__iadd__([names["second"]]),
    "*=": lambda icons, names: icons.__imul__(0),
    "clear": lambda icons, names: icons.clear(),
    "pop the found": lambda icons, names: icons.pop(1),
    "pop the last": lambda icons, names: icons.pop(),
    "the found renumbered": _renumber("first", 9),
    "the found renumbered through vars()": _renumber("first", 9, through_vars=True),
    "an earlier one renumbered": _renumber("other", 1),
    "an earlier one given another number object of the same value": _renumber("other", 2),
    "the found's 文件 set": lambda icons, names, another: setattr(names["first"], "_文件", another),
    "the found's picture replaced": lambda icons, names, another: names["first"].替换图片(another),
    "the found's 文件 set through vars()": lambda icons, names, another: vars(names["first"]).__setitem__(
        "_文件", another),
    "another's 文件 set to the key's": lambda icons, names, another: setattr(names["elsewhere"], "_文件",
                                                                       names["first"]._文件),
}


@pytest.mark.parametrize("change", LIST_CHANGES)
def test_a_kept_search_finds_the_first_match_after_any_change(animation, found, change):
    """Whatever the host did to the list or its icons since the last search,
    the next one finds what a search from scratch finds: the first match."""
    sprite, icons, names, key, another = found
    act = LIST_CHANGES[change]
    if act.__code__.co_argcount == 3:
        act(icons, names, another)
    else:
        act(icons, names)
    assert sprite.从列表获得同个图标(*key, icons) is spec_search(*key, icons)
    assert search_from_scratch(animation, *key, icons) is spec_search(*key, icons)


@pytest.mark.parametrize("rebind", ["druv_current_directory", "转相对路径"])
def test_a_kept_search_follows_what_文件_is_computed_from(animation, found, monkeypatch, rebind):
    """An icon's 文件 is 转相对路径 of its _文件 from the start directory: a
    host that rebinds either gets the search from scratch."""
    sprite, icons, names, key, _ = found
    if rebind == "druv_current_directory":
        monkeypatch.setattr(animation, rebind, os.path.join(animation.druv_current_directory, "deeper", "still"))
    else:
        monkeypatch.setattr(animation, rebind, lambda path: f"{path}#")
    assert search_from_scratch(animation, *key, icons) is spec_search(*key, icons) is None
    assert sprite.从列表获得同个图标(*key, icons) is None


def test_frames_draw_the_icon_the_search_finds(animation, canvas, record):
    """Frames after a change of the list draw the icon a search from scratch
    finds, and make one where none matches any more."""
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=record())
    s.塑造("k", record(x=100), 2)
    icons = animation.列表()
    frame(s, canvas, icons, 1)
    first = icons[0]
    twin = animation.图标(animation.字典({"文件": first._文件}), canvas, 编号=1, 系统=True)
    drawn = []
    for change in (lambda: icons.insert(0, twin), lambda: setattr(twin, "编号", 3), lambda: icons.reverse(),
                   lambda: icons.clear()):
        change()
        frame(s, canvas, icons, 1.2)
        [(_, _, icon, *_)] = [c for c in canvas.调用 if c[0] == "调整新图标初始状态"]
        drawn.append(icon)
    assert [id(icon) for icon in drawn[:3]] == [id(twin), id(first), id(first)]  # icons equal by number alone
    assert drawn[3] is icons[0] and drawn[3] is not first and drawn[3] is not twin


@pytest.mark.parametrize("number", [1, 2], ids=["one number", "two numbers"])
def test_two_sprites_sharing_a_file(animation, canvas, record, number):
    """Two layers of one file: with one number they draw one icon, with two
    each its own, frame after frame and after the list changes."""
    a = animation.图层精灵(画板=canvas, 编号=1, 图标字典=record(number=1))
    b = animation.图层精灵(画板=canvas, 编号=number, 图标字典=record(number=number))
    for s, n in ((a, 1), (b, number)):
        s.塑造("k", record(number=n, x=100), 2)
    icons = animation.列表()
    for t in (1, 1.5):
        frame(a, canvas, icons, t)
        frame(b, canvas, icons, t)
    assert len(icons) == number
    icons.reverse()
    for s, n in ((a, 1), (b, number)):
        assert s.从列表获得同个图标(icons[0].文件, n, icons) is spec_search(icons[0].文件, n, icons)
    frame(a, canvas, icons, 1.7)
    frame(b, canvas, icons, 1.7)
    assert len(icons) == number


# -- a file's existence, once a frame ----------------------------------------------------------------


@pytest.fixture
def asked(animation, monkeypatch):
    """The files 是否存在 is asked about, in order."""
    files = []
    exists = animation.是否存在

    def asking(file):
        files.append(file)
        return exists(file)

    monkeypatch.setattr(animation, "是否存在", asking)
    return files


def test_a_frame_asks_once_for_each_file(animation, canvas, record, media_files, asked):
    """However many layers show a file, a frame asks whether it exists once;
    the next frame asks again, and so does a host that holds playback and
    draws its layers again at the same time."""
    other = media_files.png("other.png", size=(12, 12))
    sprites = []
    for n in range(4):
        own = (lambda **kw: record(number=n, **kw)) if n != 3 else (lambda **kw: icon_record(animation, other, n, **kw))
        s = animation.图层精灵(画板=canvas, 编号=n, 图标字典=own())
        s.塑造("k", own(x=100), 2)
        sprites.append(s)
    icons = animation.列表()
    for s in sprites:  # a first frame makes the icons, which ask about their files themselves
        s.渲染到屏幕(0.9, canvas.屏幕, icons)
    for t in (1, 1.2, 1.2):
        asked.clear()
        for s in sprites:
            s.渲染到屏幕(t, canvas.屏幕, icons)
        assert sorted(map(os.path.basename, asked)) == sorted(map(os.path.basename, [record()["文件"], other])), t


def two_layers_of(animation, canvas, picture):
    """Two layer sprites that show `picture` over 2 s."""
    sprites = []
    for n in range(2):
        s = animation.图层精灵(画板=canvas, 编号=n, 图标字典=icon_record(animation, picture, number=n))
        s.塑造("k", icon_record(animation, picture, number=n, x=100), 2)
        sprites.append(s)
    return sprites


def test_a_file_removed_within_a_frame_shows_from_the_next(animation, canvas, record, media_files):
    """The first layer that asks in a frame gets the frame's answer: a file
    removed after it drew stays drawn by the frame's later layers, and is
    gone from the next frame on."""
    picture = media_files.png("gone.png", size=(20, 20))
    sprites = two_layers_of(animation, canvas, picture)
    icons = animation.列表()
    drawn = []
    for t, remove_after_first in ((1, False), (1.2, True), (1.4, False)):
        canvas.调用.clear()
        for k, s in enumerate(sprites):
            s.渲染到屏幕(t, canvas.屏幕, icons)
            if remove_after_first and k == 0:
                os.remove(picture)
        drawn.append(len(applied(canvas)))
    assert drawn == [2, 2, 0]


def test_a_frame_at_another_time_asks_again_whichever_layers_draw_in_it(animation, canvas, media_files):
    """The frame's answers are its own: a frame at another time asks again,
    though none of its layers drew in the frame before (a layer whose
    segment had not begun, say), so a file removed between the frames is
    gone from the next one on."""
    picture = media_files.png("gone.png", size=(20, 20))
    sprites = two_layers_of(animation, canvas, picture)
    icons = animation.列表()
    drawn = []
    # the layers each frame draws: both, the first alone, then the second alone
    for t, layers, remove_before in ((1, (0, 1), False), (1.2, (0,), False), (1.4, (1,), True)):
        if remove_before:
            os.remove(picture)
        canvas.调用.clear()
        for k in layers:
            sprites[k].渲染到屏幕(t, canvas.屏幕, icons)
        drawn.append(len(applied(canvas)))
    assert drawn == [2, 1, 0]


# -- group-bound placement -----------------------------------------------------------------------

START_BOX, END_BOX = (0, 0, 100, 200), (100, 0, 100, 300)  # 左, 上, 下, 右: the centre goes (100, 50) → (200, 50)


def group_sprite(animation, canvas, picture, start=None, end=None, file=None):
    """A member of the group above, its 40 x 20 box centred on the group's
    centre + (10, 0) at the start, played over 2 s."""
    first = icon_record(animation, picture, x=90, y=40, **{"大盘矩形": START_BOX, "相对坐标": (10, 0), **(start or {})})
    last = icon_record(animation, picture, x=190, y=40, **{"大盘矩形": END_BOX, "相对坐标": (10, 0), **(end or {})})
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=first, 文件=file)
    s.塑造("k", last, 2)
    return s, last


@pytest.fixture
def rings(canvas, monkeypatch):
    drawn = []
    monkeypatch.setattr(canvas.屏幕, "圆形", lambda colour, centre, 半径, 线条宽度: drawn.append((colour, tuple(centre))))
    return drawn


WAYS = {
    "own pivot": ({"旋转中心": (110, 50)}, {"旋转角度": 90}),
    "end pivot": ({}, {"旋转中心": (200, 50)}),
    "moved": ({}, {}),
}


@pytest.mark.parametrize("board", ["canvas", "half_canvas"])
@pytest.mark.parametrize("way", list(WAYS))
def test_group_member_ways(animation, request, picture, monkeypatch, board, way):
    canvas = request.getfixturevalue(board)
    canvas.开发者模式 = True
    drawn = []
    monkeypatch.setattr(canvas.屏幕, "圆形", lambda colour, centre, 半径, 线条宽度: drawn.append((colour, tuple(centre))))
    s, last = group_sprite(animation, canvas, picture, *WAYS[way])
    icons = animation.列表()
    frame(s, canvas, icons, 1.0)
    (icon,) = icons
    f = canvas.屏幕.适配比例
    pivot = {"own pivot": (110, 50), "end pivot": (200, 50), "moved": None}[way]
    assert [last[k] for k in ("横坐标", "纵坐标", "缩放比例", "旋转中心", "旋转角度")] == [140, 40, 1, pivot, 0]
    assert [c[0] for c in canvas.调用] == ["快照图标"] and canvas.调用[0][1:] == (last, icon, True)
    green = ((0, 255, 0), (160.0, 50.0))
    if way == "own pivot":
        # turned 45° about its own centre, which rides at the member's centre
        assert (icon.rotate_angle, icon.rotate_pivot) == (45.0, (int(160 * f), int(50 * f)))
        assert icon.矩形.to_rect().center == pytest.approx((160 * f, 50 * f), abs=1)
        assert drawn == [green, ((255, 0, 0), (160.0, 50.0))]
    elif way == "end pivot":
        assert (icon.x, icon.y, icon.rotate_pivot) == (int(140 * f), int(40 * f), (200, 50))  # pivot not converted
        assert drawn == [green, ((255, 0, 0), (200, 50))]
    else:
        assert (icon.x, icon.y, icon.scale_ratio, icon.rotate_angle) == (int(140 * f), int(40 * f), f, 0)
        assert drawn == [green]


def turned_box_top_left(animation, centre, w, h, angle):
    """Top-left of the upright rectangle around a w x h box centred on
    `centre` and turned by `angle`."""
    halves = ([-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2])
    points = [animation.rotate_vector(numpy.array(v, dtype=float), angle) + centre for v in halves]
    return int(min(p[0] for p in points)), int(min(p[1] for p in points))


@pytest.mark.parametrize("case, start, end, centre", [
    ("the start offset at the group's scale", {}, {}, (160, 50)),
    ("turning alone: the end offset", {}, {"旋转角度": 90, "相对坐标": (30, 0)}, (180, 50)),
    ("scaled alone: at its own scale", {"缩放比例": 2}, {"缩放比例": 2}, (170, 50)),
    ("turned with the group: the start offset", {}, {"旋转角度": 90, "大盘旋转角度": 90}, None),
])
def test_group_member_centre(animation, canvas, picture, rings, case, start, end, centre):
    canvas.开发者模式 = True
    s, last = group_sprite(animation, canvas, picture, start, end)
    frame(s, canvas, animation.列表(), 1.0)
    group_angle = 45 if centre is None else 0
    if centre is None:
        centre = numpy.array([150, 50]) + animation.rotate_vector(numpy.array([10, 0]), -45)
    scale = start.get("缩放比例", 1)
    assert rings[0] == ((0, 255, 0), pytest.approx(tuple(centre)))
    want = turned_box_top_left(animation, numpy.array(centre, dtype=float), 40 * scale, 20 * scale, group_angle)
    assert (last["横坐标"], last["纵坐标"]) == want


def test_member_box_from_the_sprites_own_file(animation, canvas, picture, media_files):
    big = media_files.png(name="big.png", size=(80, 40))
    s, last = group_sprite(animation, canvas, picture, file=big)
    frame(s, canvas, animation.列表(), 1.0)
    assert (last["横坐标"], last["纵坐标"]) == (120, 30)  # an 80 x 40 box about (160, 50)


def test_group_member_without_a_frame(animation, canvas, media_files, rings):
    canvas.开发者模式 = True
    video = media_files.avi(frames=10, fps=25, size=(40, 20))
    first = icon_record(animation, video, x=90, y=40, 大盘矩形=START_BOX, 相对坐标=(10, 0))
    last = icon_record(animation, video, x=190, y=40, 大盘矩形=END_BOX, 相对坐标=(10, 0), 旋转中心=(200, 50))
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=first)
    s.塑造("k", last, 2)
    icons = animation.列表()
    frame(s, canvas, icons, 1.0)
    (icon,) = icons
    assert [c[0] for c in canvas.调用] == ["快照图标"] and rings == []
    assert icon.rotate_pivot is None and (icon.x, icon.y) == (140, 40)  # made there, never driven


@pytest.mark.parametrize("kind, replace", [("picture", shutil.copyfile), ("video", shutil.copyfile),
                                           ("picture", os.replace), ("video", os.replace)])
def test_a_member_file_replaced_under_its_name_is_measured_anew(animation, canvas, media_files, kind, replace):
    def make(name, size):
        return media_files.png(name=name, size=size) if kind == "picture" else \
            media_files.png_video(name=name, sizes=(size,) * 3)

    suffix = ".png" if kind == "picture" else ".avi"
    shown = make("shown" + suffix, (40, 20))
    s, last = group_sprite(animation, canvas, shown)
    frame(s, canvas, animation.列表(), 1.0)
    assert (last["横坐标"], last["纵坐标"]) == (140, 40)  # a 40 x 20 box about (160, 50)
    replace(make("larger" + suffix, (80, 40)), shown)
    frame(s, canvas, animation.列表(), 1.0)
    assert (last["横坐标"], last["纵坐标"]) == (120, 30)  # an 80 x 40 box about it


def test_state_runs_in_a_group_are_placed_plainly(animation, canvas, picture):
    s, last = group_sprite(animation, canvas, picture)
    run = icon_record(animation, picture, x=190, y=40, 大盘矩形=END_BOX, 相对坐标=(10, 0),
                      状态列表=animation.列表([icon_record(animation, picture, x=150, 大盘矩形=END_BOX)]))
    s.塑造("run", run, 2)
    assert s.时间序列[2]["来自状态列表"] is True and s.时间序列[2]["开始大盘矩形"] == END_BOX
    frame(s, canvas, animation.列表(), 3.5)
    assert [c[0] for c in canvas.调用] == ["调整新图标初始状态"]


def test_group_errors(animation, canvas, picture):
    s, _ = group_sprite(animation, canvas, picture, {"相对坐标": ""})
    with pytest.raises((ValueError, TypeError)):
        frame(s, canvas, animation.列表(), 1.0)
    s, _ = group_sprite(animation, canvas, picture, {"原始缩放比例": 0})
    with pytest.raises(ZeroDivisionError):
        frame(s, canvas, animation.列表(), 1.0)


# -- a picture that cannot be shown ---------------------------------------------------------------


def truncated_gif(media_files):
    """An animated GIF cut short: its first frames decode, its last do not."""
    from PIL import Image

    path = media_files.folder / "cut.gif"
    frames = [Image.effect_noise((60, 40), 50 + 10 * i).convert("P") for i in range(8)]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=100, loop=0)
    data = path.read_bytes()
    path.write_bytes(data[: len(data) * 3 // 4])
    return str(path)


CANNOT_SHOW = {
    # a GIF whose first frame fits and whose second reaches past the limit:
    # it shows the frames within it
    "a later GIF frame over the pixel limit": lambda media_files, monkeypatch: (
        monkeypatch.setattr("PIL.Image.MAX_IMAGE_PIXELS", 1000),
        (media_files.folder / "growing.gif").write_bytes(two_readers.gif_growing(20, 40)),
        str(media_files.folder / "growing.gif"))[2],
    "over the pixel limit": lambda media_files, monkeypatch: (
        monkeypatch.setattr("PIL.Image.MAX_IMAGE_PIXELS", 1000), media_files.png(name="over.png", size=(40, 30)))[1],
    "not a picture": lambda media_files, monkeypatch: (
        (media_files.folder / "text.png").write_text("not a picture"), str(media_files.folder / "text.png"))[1],
    "a GIF frame that does not decode": lambda media_files, monkeypatch: truncated_gif(media_files),
}


def broken_and_fine(animation, canvas, bad, picture, way):
    """-> (a sprite 1 showing `bad`, placed plainly or in a group, and a
    sprite 2 showing `picture` beside it), each moving over 2 seconds."""
    if way == "plain":
        broken = animation.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(animation, bad))
        broken.塑造("k", icon_record(animation, bad, x=50), 2)
    else:
        broken, _ = group_sprite(animation, canvas, bad)
    fine = animation.图层精灵(画板=canvas, 编号=2, 图标字典=icon_record(animation, picture, number=2))
    fine.塑造("k", icon_record(animation, picture, number=2, x=50), 2)
    return broken, fine


@pytest.mark.filterwarnings("ignore::PIL.Image.DecompressionBombWarning")  # Pillow speaks too
@pytest.mark.parametrize("way", ["plain", "group"])
@pytest.mark.parametrize("trouble", CANNOT_SHOW)
def test_a_picture_that_cannot_be_shown_costs_its_layer_not_the_frame(animation, canvas, picture, media_files,
                                                                      monkeypatch, capsys, trouble, way):
    bad = CANNOT_SHOW[trouble](media_files, monkeypatch)
    broken, fine = broken_and_fine(animation, canvas, bad, picture, way)
    icons = animation.列表()
    for t in (0.1, 0.5, 0.7, 1.2, 1.9):  # the GIF's frames 1, 5, 7, 12 and 19
        canvas.调用.clear()
        broken.渲染到屏幕(t, canvas.屏幕, icons)
        fine.渲染到屏幕(t, canvas.屏幕, icons)
        assert applied(canvas)[-1]["编号"] == 2  # the frame went on to the next layer
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"图层图片无法加载：{bad}（") and lines[0].endswith("）"), lines
    assert [icon.编号 for icon in icons] == ([1, 2] if "GIF" in trouble else [2])
    if "GIF" not in trouble:  # the file mended, the next frame shows the layer
        shutil.copyfile(picture, bad)
        broken.渲染到屏幕(1.9, canvas.屏幕, icons)
        assert [icon.编号 for icon in icons] == [2, 1] and capsys.readouterr().out == ""


# Who says a video's frames are refused: placed plainly, the icon made for
# it (which shows the placeholder); in a group, the measuring of its size.
VIDEO_REFUSED = {"plain": "无法读取视频帧：", "group": "图层图片无法加载："}


@pytest.mark.parametrize("way", VIDEO_REFUSED)
def test_a_video_over_the_pixel_limit_costs_its_layer_not_the_frame(animation, canvas, picture, media_files,
                                                                    monkeypatch, capsys, way):
    monkeypatch.setattr("PIL.Image.MAX_IMAGE_PIXELS", 100_000)  # the placeholder (200 × 200) within it
    video = media_files.png_video(sizes=((400, 300),) * 60)
    broken, fine = broken_and_fine(animation, canvas, video, picture, way)
    icons = animation.列表()
    for t in (0.1, 0.5, 1.2, 1.9):
        canvas.调用.clear()
        broken.渲染到屏幕(t, canvas.屏幕, icons)
        fine.渲染到屏幕(t, canvas.屏幕, icons)
        assert [record["编号"] for record in applied(canvas)] == [2]
    (line,) = capsys.readouterr().out.splitlines()
    assert line.startswith(f"{VIDEO_REFUSED[way]}{video}（") and "400 × 300 = 120000 pixels" in line and line.endswith("）")
    # no frame decoded: nothing kept but the placeholder (and the other layer's reduced copy)
    kept = {name for name in os.listdir(canvas.临时文件夹) if name.endswith(".png")}
    assert kept <= {"video_placeholder.png"}


# -- a frame at the end of one segment and the start of the next ----------------------------------


def _plain_keys(animation, canvas, picture, other):
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(animation, picture))
    a, b = icon_record(animation, picture, x=100, 旋转角度=30), icon_record(animation, picture, x=200, 缩放比例=2)
    s.塑造("a", a, 2)
    s.塑造("b", b, 3)
    return s, [a, b]


def _a_state_run(animation, canvas, picture, other):
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(animation, picture))
    a = icon_record(animation, picture, x=100)
    run = icon_record(animation, picture, x=300, 状态列表=animation.列表([icon_record(animation, picture, x=200)]))
    s.塑造("a", a, 2)
    s.塑造("run", run, 2)
    return s, [a, run]


def _group_keys(animation, canvas, picture, other):
    s, last = group_sprite(animation, canvas, picture)
    after = icon_record(animation, picture, x=290, y=40, **{"大盘矩形": (200, 0, 100, 400), "相对坐标": (10, 0)})
    s.塑造("k2", after, 1)
    return s, [last, after]


def _another_file(animation, canvas, picture, other):
    s = animation.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(animation, picture))
    a, b = icon_record(animation, picture, x=100), icon_record(animation, other, x=200)
    s.塑造("a", a, 2)
    s.塑造("b", b, 3)
    return s, [a, b]


# (timeline, icons that show, sprite time where one segment ends and the next starts)
BOUNDARIES = {"plain keys": (_plain_keys, 1, 2), "a key, then a state run": (_a_state_run, 1, 2),
              "group keys": (_group_keys, 1, 2), "the next key shows another file": (_another_file, 2, 2)}


@pytest.mark.parametrize("case", BOUNDARIES)
def test_a_frame_where_segments_meet_draws_each_icon_once(animation, canvas, picture, media_files, monkeypatch,
                                                        case):
    """Where one segment ends as the next starts, each icon is drawn once,
    as the later segment places it; every segment still writes its record."""
    make, shown, boundary = BOUNDARIES[case]
    s, records = make(animation, canvas, picture, media_files.png(name="other.png", size=(30, 30)))
    pasted = []
    monkeypatch.setattr(canvas.屏幕, "粘贴", lambda 组件, 矩形, mode=0: pasted.append(
        (id(组件), 组件.x, 组件.y, 组件.scale_ratio, 组件.rotate_angle)))
    icons = animation.列表()
    frame(s, canvas, icons, boundary - 0.01)
    written = [dict(r) for r in records]
    pasted.clear()
    frame(s, canvas, icons, boundary)
    assert len(icons) == shown and len(pasted) == shown
    assert sorted(p[0] for p in pasted) == sorted(id(icon) for icon in icons)
    # each icon is drawn as it stands after the frame: the later segment's placement
    assert sorted(pasted) == sorted((id(i), i.x, i.y, i.scale_ratio, i.rotate_angle) for i in icons)
    assert all(dict(r) != w for r, w in zip(records, written))  # both segments wrote their records
