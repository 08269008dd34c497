"""图层精灵: the model made from an icon record, its text and report, and
the shaping of action keys into timed segments."""
import pytest

from helpers.records import icon_record

SEGMENT_KEYS = [
    "文件", "来自状态列表", "开始相对坐标", "结束相对坐标", "原始缩放比例", "开始角度", "结束角度", "开始旋转中心",
    "结束旋转中心", "开始大盘矩形", "结束大盘矩形", "开始大盘旋转角度", "结束大盘旋转角度", "开始大盘缩放比例",
    "结束大盘缩放比例", "开始时间", "开始位置", "结束位置", "开始宽度", "结束宽度", "开始高度", "结束高度",
    "开始origin_pos", "结束origin_pos", "开始比例", "结束比例", "时长", "图标字典", "初始图标字典",
]
FIELDS = [
    "画板", "编号", "文件", "横坐标", "纵坐标", "混合模式", "循环播放", "缩放比例", "旋转中心", "旋转角度", "宽度", "高度",
    "相对坐标", "原始缩放比例", "大盘矩形", "大盘旋转角度", "大盘缩放比例", "历史动作键列表", "当前时间", "精灵起始时间",
    "累计时长", "终结", "单份时长", "当帧时长", "经过处理", "分镜序号", "模式", "全局配置", "顺序", "时间序列",
    "origin_size", "origin_x", "origin_y", "图标字典", "初始图标字典",
]


@pytest.fixture
def picture(media_files):
    return media_files.png(size=(200, 100))


@pytest.fixture
def record(animation, picture):
    return lambda **kw: icon_record(animation, picture, **kw)


def positions(sprite):
    """(start position, end position, start time, length) of each segment."""
    return [(s["开始位置"], s["结束位置"], s["开始时间"], s["时长"]) for s in sprite.时间序列]


# -- model -----------------------------------------------------------------------------------


def test_made_from_a_record(animation, record):
    r = record(number=7, x=11, y=12, 宽度=30, 高度=40, 缩放比例=1.5, 旋转中心=(3, 4), 旋转角度=15, 相对坐标=(5, 6),
               原始缩放比例=0.5, 大盘矩形=(0, 1, 2, 3), 大盘旋转角度=9, 大盘缩放比例=2, origin_x=13, origin_y=14)
    s = animation.图层精灵(图标字典=r)
    assert list(vars(s)) == FIELDS
    taken = ["编号", "文件", "缩放比例", "横坐标", "纵坐标", "旋转中心", "旋转角度", "宽度", "高度", "相对坐标",
             "原始缩放比例", "大盘矩形", "大盘旋转角度", "大盘缩放比例", "origin_x", "origin_y"]
    assert {k: getattr(s, k) for k in taken} == {k: r[k] for k in taken}
    assert s.origin_size is None and s.混合模式 is None and s.循环播放 is True
    assert s.图标字典 is r and s.初始图标字典 is r
    assert (s.当前时间, s.累计时长, s.终结, s.经过处理, s.顺序) == (0, 0, False, False, 0)
    assert type(s.历史动作键列表) is animation.列表 and not s.时间序列


def test_empty_record_overrides_nothing(animation):
    empty = animation.字典()
    s = animation.图层精灵(编号=4, 横坐标=1, 纵坐标=2, 图标字典=empty)
    assert (s.编号, s.横坐标, s.纵坐标, s.缩放比例) == (4, 1, 2, 1)
    assert s.图标字典 is empty and s.初始图标字典 is empty


@pytest.mark.parametrize("kind, size", [("png", (200, 100)), ("avi", (32, 24))])
def test_file_argument_is_measured(animation, media_files, kind, size):
    path = media_files.png(size=size) if kind == "png" else media_files.avi(size=size)
    s = animation.图层精灵(文件=path, 当前时间=12.5)
    assert tuple(s.origin_size) == size
    assert (s.精灵起始时间, s.当前时间) == (12.5, 0)


def test_file_that_is_no_picture_is_refused(animation, tmp_path):
    junk = tmp_path / "junk.png"
    junk.write_bytes(b"not a picture")
    with pytest.raises(Exception, match="cannot identify"):
        animation.图层精灵(文件=str(junk))


@pytest.mark.parametrize("sprite_number, record_number, own", [
    (None, None, True), (3, None, False), (3, 3, True), (3, 4, False), (1, 1.0, True),
])
def test_own_record(animation, sprite_number, record_number, own):
    r = animation.字典() if record_number is None else animation.字典({"编号": record_number})
    assert animation.图层精灵(编号=sprite_number).是否为自己的图标(r) is own


def test_docstrings(animation):
    cls = animation.图层精灵
    assert (cls.__doc__, cls.__init__.__doc__, cls.检测是否终结.__doc__) == (
        None, "功能1:原始外部参数转坐标字典\n功能2:坐标字典转视频", "每一帧都过一遍")


def test_text(animation):
    s = animation.图层精灵(横坐标=10, 纵坐标=20, 文件="a.png")
    assert str(s) == "（10，20） : 终结False : 是否处理False : 开始时间0 :  0 : a.png"


def test_report_measures_an_unmeasured_picture(animation, picture):
    s = animation.图层精灵(编号=5, 文件=picture, 横坐标=1, 纵坐标=2, 缩放比例=0.5, 旋转角度=30, 旋转中心=(1, 1))
    report = s.报告()
    assert type(report) is animation.字典
    assert list(report.items()) == [("编号", 5), ("文件", picture), ("横坐标", 1), ("纵坐标", 2), ("缩放比例", 0.5),
                                    ("旋转角度", 0), ("旋转中心", None), ("宽度", 100.0), ("高度", 50.0)]
    s.宽度 = 7  # a known size is reported as it is
    assert s.报告()["宽度"] == 7


# -- shaping -------------------------------------------------------------------------------------


def test_states_in_equal_slices(animation, record):
    a, b = record(x=10), record(x=20)
    r = record(x=30, 状态列表=animation.列表([a, b]), 循环次数=2)
    s = animation.图层精灵(图标字典=record(x=0))
    assert s.塑造("k", r, 6) is True
    A, B, R = (10, 0), (20, 0), (30, 0)
    assert positions(s) == [(A, A, 0, 1.0), (A, B, 1.0, 1.0), (B, R, 2.0, 1.0), (R, A, 3.0, 1.0), (A, B, 4.0, 1.0),
                            (B, R, 5.0, 1.0)]
    assert all(seg["来自状态列表"] is True and seg["图标字典"] is r for seg in s.时间序列)
    assert (s.当前时间, s.累计时长, s.横坐标, s.图标字典) == (6.0, 6.0, 30, r)
    assert list(s.历史动作键列表) == ["k"] and s.经过处理 is True


def test_one_segment_without_states(animation, picture, record):
    first = record(number=2)
    s = animation.图层精灵(图标字典=first)
    end = record(number=2, x=5, y=6, origin_x=7, origin_y=8, 宽度=9, 高度=10, 缩放比例=2, 旋转中心=(11, 12),
                 旋转角度=13, 相对坐标=(14, 15), 原始缩放比例=3, 大盘矩形=(1, 2, 3, 4), 大盘旋转角度=16, 大盘缩放比例=4)
    s.原始缩放比例 = "kept"
    s.塑造("k", end, 6)
    (segment,) = s.时间序列
    assert type(segment) is animation.字典 and list(segment) == SEGMENT_KEYS
    assert list(segment.values()) == [
        picture, False, None, (14, 15), "kept", 0, 13, "", (11, 12), None, (1, 2, 3, 4), 0, 16, 1, 4, 0, (0, 0),
        (5, 6), 40, 9, 20, 10, (0, 0), (7, 8), 1, 2, 6, end, first,
    ]
    assert (s.当前时间, s.横坐标, s.原始缩放比例) == (6, 5, 3)


@pytest.mark.parametrize("length, with_states, segments, clock", [
    (0, False, [], 0),
    (0, True, [], 0),  # no length: the states are passed over
    (-2, True, [((0, 0), (30, 0), 0, -2)], -2),
])
def test_lengths_of_zero_or_less(animation, record, length, with_states, segments, clock):
    r = record(x=30, 状态列表=animation.列表([record(x=10)]) if with_states else None)
    s = animation.图层精灵(图标字典=record())
    assert s.塑造("k", r, length) is True
    assert positions(s) == segments
    assert (s.当前时间, s.横坐标, s.经过处理, list(s.历史动作键列表)) == (clock, 30, True, ["k"])


def test_a_state_with_another_file_stands_still(animation, record, media_files):
    other = media_files.png(name="other.png")
    r = record(x=30, 状态列表=animation.列表([record(x=10), icon_record(animation, other, x=20)]))
    s = animation.图层精灵(图标字典=record())
    s.塑造("k", r, 3)
    files = [(seg["文件"], seg["开始位置"], seg["结束位置"]) for seg in s.时间序列]
    assert files[0][1:] == ((10, 0), (10, 0))
    assert files[1] == (other, (20, 0), (20, 0))
    assert files[2][1:] == ((30, 0), (30, 0))  # and back to the first file: still again


@pytest.mark.parametrize("loops", [True, 2.0, "2", None, 0])
def test_wrong_loop_count(animation, record, loops):
    r = record(x=30, 模式="正片叠底", 循环=False, 循环次数=loops, 状态列表=animation.列表([record(x=10)]))
    first = record()
    s = animation.图层精灵(图标字典=first)
    with pytest.raises(Exception, match="^错误的循环次数：") as caught:
        s.塑造("k", r, 6)
    assert caught.value.args == ("错误的循环次数：" + str(r),)
    assert (s.混合模式, s.循环播放) == ("正片叠底", False)
    assert s.图标字典 is first and not s.时间序列 and not s.历史动作键列表


def test_negative_loop_count_shapes_nothing(animation, record):
    r = record(x=30, 循环次数=-1, 状态列表=animation.列表([record(x=10)]))
    s = animation.图层精灵(图标字典=record())
    assert s.塑造("k", r, 6) is True
    assert not s.时间序列 and list(s.历史动作键列表) == ["k"] and s.横坐标 == 10  # placed on the first state


def test_a_key_is_shaped_once(animation, record):
    s = animation.图层精灵(图标字典=record())
    s.塑造("k", record(x=5), 1)
    before = (positions(s), s.当前时间)
    with pytest.raises(Exception, match="^历史动作键重复$"):
        s.塑造("k", record(x=9), 1)
    assert (positions(s), s.当前时间) == before


def test_the_history_list_says_which_keys_were_shaped(animation, record):
    s = animation.图层精灵(图标字典=record())
    for k in ("a", "b", "c"):
        s.塑造(k, record(), 1)
    for again in ("a", animation.文本("b"), "".join(["c"])):  # equal texts, whatever their class or making
        with pytest.raises(Exception, match="^历史动作键重复$"):
            s.塑造(again, record(), 1)
    # the host edits the list: a key taken out is shaped again, one put in is refused
    s.历史动作键列表.删除序号(0)
    s.历史动作键列表.添加("z")
    assert s.塑造("a", record(), 1) is True
    with pytest.raises(Exception, match="^历史动作键重复$"):
        s.塑造("z", record(), 1)
    s.历史动作键列表 = animation.列表(["x"])
    assert s.塑造("b", record(), 1) is True
    with pytest.raises(Exception, match="^历史动作键重复$"):
        s.塑造("x", record(), 1)
    # keys that are not texts compare as the list compares them
    s.塑造(1, record(), 1)
    s.塑造(("k", 2), record(), 1)
    for again in (1.0, True, ("k", 2), "x"):
        with pytest.raises(Exception, match="^历史动作键重复$"):
            s.塑造(again, record(), 1)
    assert list(s.历史动作键列表) == ["x", "b", 1, ("k", 2)]


@pytest.mark.parametrize("missing, label", [("state", "1"), ("record", "2"), ("single", "3")])
def test_missing_file_leaves_nothing_half_shaped(animation, record, media_files, capsys, missing, label):
    gone = str(media_files.folder / "later.png")
    if missing == "state":
        r = record(x=30, 状态列表=animation.列表([record(x=10), icon_record(animation, gone, x=20)]))
    elif missing == "record":
        r = icon_record(animation, gone, x=30, 状态列表=animation.列表([record(x=10)]))
    else:
        r = icon_record(animation, gone, x=30)
    s = animation.图层精灵(图标字典=record())
    s.塑造("first", record(x=1), 2)
    fields = dict(vars(s))

    assert s.塑造("k", r, 4) is None
    assert capsys.readouterr().out == f"图层源文件不存在或损坏{label}： {gone}\n"
    assert dict(vars(s)) == fields and len(s.时间序列) == 1

    media_files.png(name="later.png")
    assert s.塑造("k", r, 4) is True
    fresh = animation.图层精灵(图标字典=record())
    fresh.塑造("first", record(x=1), 2)
    fresh.塑造("k", r, 4)
    assert positions(s) == positions(fresh) and s.当前时间 == fresh.当前时间 == pytest.approx(6)


def test_check_ended(animation, record):
    s = animation.图层精灵(编号=1, 图标字典=record())
    mine, again = record(x=5), record(x=9)
    assert s.检测是否终结("a", [record(number=2), mine, again], 2) is False
    assert [seg["结束位置"] for seg in s.时间序列] == [(5, 0)]
    assert s.检测是否终结("b", [record(number=2)], 2) is True and s.终结 is True
    assert s.检测是否终结("c", [mine], 2) is True and len(s.时间序列) == 1  # ended for good


def test_check_ended_after_a_missing_file(animation, record, tmp_path, capsys):
    s = animation.图层精灵(编号=1, 图标字典=record())
    assert s.检测是否终结("a", [icon_record(animation, str(tmp_path / "gone.png"))], 2) is False
    assert s.终结 is False and not s.时间序列
