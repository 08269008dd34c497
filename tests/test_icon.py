"""图标: construction and units, the model's small operations, the record,
the geometry overrides with the lock and the scale backup, and drawing."""
import json
import os
import types

import pygame
import pytest

ATTRIBUTES = [
    "_文件", "画板", "type", "info", "smooth", "video_cap", "gif_frames", "gif_cap", "video_frame_num",
    "video_fps", "video_w", "video_h", "fit_ratio",
    "origin_image", "image_path", "raw_image_path", "image", "rect", "x", "origin_x", "y", "origin_y",
    "scale_ratio", "rotate_angle", "rotate_pivot", "_矩形",
    "激活", "模式", "移动中", "移动锚点", "旋转中", "系统", "图标信息", "编号", "临时旋转中心", "类型", "标记编号",
    "锁", "循环", "文本", "字体大小", "文本颜色", "字体", "多选选中", "当前菜单", "上次选中时间", "按钮字典",
    "状态列表", "按钮列表", "图标状态选项", "当前状态备份", "图层坐标设置", "图层比例设置", "循环次数输入框",
    "循环次数", "大盘旋转角度", "大盘缩放比例", "别名", "相对坐标", "原始缩放比例", "缩放备份",
]

RECORD_KEYS = [
    "编号", "文件", "横坐标", "纵坐标", "origin_x", "origin_y", "宽度", "高度", "模式", "循环", "缩放比例",
    "旋转中心", "相对坐标", "原始缩放比例", "大盘矩形", "旋转角度", "锁", "循环次数", "大盘旋转角度",
    "大盘缩放比例", "别名", "info",
]

COMMANDS = [
    "修改动作", "编辑文本", "添加动画", "循环动画", "删除动画", "替换", "循环播放", "设置坐标", "设置比例", "导出", "上浮",
    "下浮", "组合", "取消组合", "导入模板", "融合", "复制", "镜像", "锁定", "解锁", "重置", "删除",
]


METHODS = [
    "__init__", "__str__", "设置相对坐标", "导出", "是否循环", "设置文本", "选中", "编辑文本", "上浮", "下浮", "融合",
    "修改动作", "锁定", "解锁", "组合", "取消组合", "导入模板", "复制", "循环播放", "替换", "重置", "删除", "镜像",
    "添加动画", "删除动画", "循环动画", "设置坐标", "设置比例", "成功设置比例", "植入循环次数", "成功设置坐标",
    "展现图标状态", "保存状态", "切换状态", "弹出菜单", "移动", "旋转", "获取gif首帧", "获取视频首帧", "中心",
    "推算大盘中心", "缩放", "恢复缩放备份", "被动缩放", "处理文件", "get_optimize_file", "替换图片", "刷新图片", "文件",
    "报告", "报告当下", "面积", "左上角", "旋转中心", "取消激活", "处理图标状态", "处理图标菜单", "鼠标弹起", "旋转角度",
    "绘制", "更新内容", "系统绘制", "检查", "取消菜单", "鼠标移动", "键盘微调", "上移", "下移", "左移", "右移",
    "移动至目标", "鼠标旋转", "鼠标缩放", "__eq__",
]
PROPERTIES = {"是否循环", "中心", "文件", "面积", "左上角", "旋转中心", "旋转角度"}


# -- construction and units ----------------------------------------------------------


def test_class_shape(animation, mix):
    cls = animation.图标
    assert cls.__mro__ == (cls, mix.游戏组件, object) and cls.__module__ == "animation"
    members = [k for k in vars(cls) if k not in ("__module__", "__qualname__", "__doc__", "__hash__")]
    assert members == METHODS
    assert cls.__hash__ is None
    for name in members:
        member = vars(cls)[name]
        if name in PROPERTIES:
            assert isinstance(member, property) and member.fset is None
        else:
            assert member.__qualname__ == f"图标.{name}" and member.__module__ == "animation"
    assert cls.__init__.__defaults__ == (0, 0, 0, None, None, "普通", 0, False, False, None)
    assert cls.缩放.__defaults__ == (False, False, None) and cls.更新内容.__defaults__ == (0, 0)


def test_attributes_in_order_and_initial_values(animation, make_icon, canvas):
    icon = make_icon(横坐标=7, 纵坐标=9, 编号=4, 类型="特殊", 标记编号=2)
    assert list(vars(icon)) == ATTRIBUTES
    assert (icon.type, icon.smooth, icon.fit_ratio, icon.画板) == ("photo", True, 1, canvas)
    assert (icon.x, icon.y, icon.origin_x, icon.origin_y) == (7, 9, 0, 0)  # no box: the origin stays
    assert (icon.编号, icon.类型, icon.标记编号, icon.模式, icon.锁, icon.循环) == (4, "特殊", 2, 0, False, True)
    assert (icon.文本, icon.字体大小, icon.文本颜色, icon.字体) == (None, "", "", "")
    assert icon.状态列表 == [] and isinstance(icon.状态列表, animation.列表)
    assert (icon.循环次数, icon.大盘旋转角度, icon.大盘缩放比例, icon.原始缩放比例) == (1, 0, 1, 1)
    # every menu command bound to the icon's own method of that name
    assert list(icon.按钮字典) == COMMANDS and len(COMMANDS) == 22
    for label, command in icon.按钮字典.items():
        assert command.__self__ is icon and command.__func__ is getattr(animation.图标, label)


@pytest.mark.parametrize(
    "screen_fixture, system, given, expected",
    [
        # fit ratio 0.5: design units become canvas pixels, truncated
        ("half_canvas", False, (101, 51, 101, 41), (50, 25, 50, 20)),
        # fit ratio 1 or the program's own icons: unchanged, fractions included
        ("canvas", False, (10.5, 3, 20.5, 4), (10.5, 3, 20.5, 4)),
        ("half_canvas", True, (101, 51, 101, 41), (101, 51, 101, 41)),
    ],
)
def test_position_and_box_units(request, make_icon, screen_fixture, system, given, expected):
    board = request.getfixturevalue(screen_fixture)
    x, y, w, h = given
    icon = make_icon(board, 横坐标=x, 纵坐标=y, 宽度=w, 高度=h, 系统=system)
    ex, ey, ew, eh = expected
    assert (icon.x, icon.y, icon.origin_x, icon.origin_y) == (ex, ey, ex, ey)
    box = icon._矩形
    assert (box.左, box.右, box.上, box.下) == (ex, ex + ew, ey, ey + eh)
    assert icon.image.get_size() == (40, 20)  # the picture is not fitted to the box


def test_a_size_needs_both_sides(make_icon):
    icon = make_icon(横坐标=30, 纵坐标=40, 宽度=100)
    assert icon._矩形 is None and (icon.x, icon.y, icon.origin_x, icon.origin_y) == (30, 40, 0, 0)
    assert icon.面积 == 40 * 20 and icon.左上角 == (30, 40)


def test_alias_and_info(animation, make_icon):
    assert make_icon(info=None).别名 is None and make_icon(info={}).别名 is None
    assert make_icon(info={"name": "小猫"}).别名 == "小猫"
    with pytest.raises(KeyError):
        make_icon(info={"id": 1})
    with pytest.raises(AttributeError):  # a record is needed, not a bare path
        animation.图标("p.png", make_icon().画板)


def test_icon_without_a_file(animation, canvas, capsys):
    icon = animation.图标(None, canvas, 编号=2)
    assert capsys.readouterr().out == "文件不存在：None\n"
    assert icon.image is None and icon._文件 is None and icon.文件 is None
    assert "图层文件：None | " in str(icon)


def test_text_loop_flag_and_deactivation(make_icon):
    icon = make_icon()
    icon.设置文本("你好")
    icon.设置文本(None)
    assert icon.文本 == "你好"
    icon.设置文本("")
    assert icon.文本 == ""
    assert icon.是否循环 == "是"
    icon.循环 = False
    assert icon.是否循环 == "否"
    icon.激活, icon.当前菜单 = True, object()
    icon.取消激活()
    assert icon.激活 is False and icon.当前菜单 is None
    with pytest.raises(AttributeError):
        icon.是否循环 = "是"


def test_equality_by_layer_number(make_icon):
    a, b, c = make_icon(编号=1), make_icon(编号=1), make_icon(编号=2)
    assert a == b and a != c and a != None  # noqa: E711
    assert (a == 0) is False  # a falsy other is unequal
    assert a in ["x", 3, None, b] and c not in ["x", 3, a]
    with pytest.raises(TypeError):
        {a}  # no hash


def test_describe(animation, make_icon, half_canvas):
    icon = make_icon(编号=3, 横坐标=10, 纵坐标=20)
    assert str(icon) == (
        "图层编号：3  |  图层类型：图片  |  动画状态数：1  |  动画循环次数：1  |  图层文件：" + icon.文件
        + " | 坐标：(10, 20) | 缩放比例：1.0 | 旋转角度：0 | 组合旋转角度：0 | 组合缩放比例：1.0 | "
        "屏幕适配比例：1 | 混合模式：0 | \n"
    )
    icon = make_icon(half_canvas, 编号=5, 系统=True)
    icon.type, icon.循环, icon.模式, icon.循环次数 = "video", False, "滤色", 3
    icon.scale_ratio, icon.rotate_angle, icon.大盘旋转角度, icon.大盘缩放比例 = 0.3333, 15.5, 90, 0.5
    icon.状态列表.append(animation.字典())
    assert str(icon).startswith("图层编号：5  |  图层类型：视频  |  循环播放：否  |  动画状态数：2  |  动画循环次数：3  |  ")
    assert str(icon).endswith(
        " | 坐标：(0, 0) | 缩放比例：0.67 | 旋转角度：15.5 | 组合旋转角度：90 | 组合缩放比例：1.0 | "
        "屏幕适配比例：0.5 | 混合模式：滤色 | \n"
    )


@pytest.mark.skipif(os.name != "posix", reason="POSIX file names are bytes")
def test_describe_a_file_name_that_is_not_utf8(animation, canvas, media_files):
    import shutil

    name = os.path.join(str(media_files.folder), os.fsdecode(b"caf\xe9.gif"))  # held with a surrogate
    shutil.copy(media_files.gif(), os.fsencode(name))
    icon = animation.图标(animation.字典({"文件": name}), canvas, 系统=True)
    assert "图层文件：" + icon.文件 + " | " in str(icon)


def test_file_is_relative_to_the_start_directory(animation, canvas, tmp_path, monkeypatch, media_files):
    start = tmp_path / "start"
    (start / "pics").mkdir(parents=True)
    pygame.image.save(pygame.Surface((6, 4)), str(start / "pics" / "p.png"))
    monkeypatch.setattr(animation, "druv_current_directory", str(start))
    monkeypatch.chdir(media_files.folder)  # the working directory has moved on since
    icon = animation.图标(animation.字典({"文件": os.path.join("pics", "p.png")}), canvas)
    assert icon.image.get_size() == (6, 4)
    assert icon.文件 == os.path.join("pics", "p.png") == icon.报告当下()["文件"]
    assert animation.转相对路径(str(start / "a.png")) == "a.png"


# -- the record ---------------------------------------------------------------------------


def test_record_of_a_fresh_picture(animation, make_icon):
    icon = make_icon(编号=6, 横坐标=5, 纵坐标=7)
    record = icon.报告当下()
    assert type(record) is animation.字典
    assert list(record) == RECORD_KEYS + ["缩放备份"]
    assert record == {
        "编号": 6, "文件": icon.文件, "横坐标": 5.0, "纵坐标": 7.0, "origin_x": 0.0, "origin_y": 0.0, "宽度": 40.0,
        "高度": 20.0, "模式": 0, "循环": True, "缩放比例": 1.0, "旋转中心": "", "相对坐标": None,
        "原始缩放比例": 1.0, "大盘矩形": None, "旋转角度": 0, "锁": False, "循环次数": 1, "大盘旋转角度": 0,
        "大盘缩放比例": 1.0, "别名": None, "info": None, "缩放备份": None,
    }
    assert all(type(record[k]) is float for k in ("横坐标", "origin_x", "宽度", "缩放比例", "大盘缩放比例"))
    assert list(icon.报告当下(缩放备份=False)) == RECORD_KEYS
    assert icon.报告() == record  # no states: the present record


def test_record_in_design_units_with_group_pivot_and_text(animation, make_icon, half_canvas):
    icon = make_icon(half_canvas, 系统=True, 横坐标=50, 纵坐标=26, info={"name": "猫"})
    icon.scale_ratio, icon.rotate_angle, icon.rotate_pivot = 0.5, 0.0, (60, 30)
    icon.相对坐标, icon.原始缩放比例, icon.大盘缩放比例 = (10, -4.5), 0.25, 1
    half_canvas.组合矩形 = [10, 20, 30, 40]
    icon.文本, icon.字体, icon.文本颜色 = "你好\n", "宋体", "#ff0000"
    icon.缩放备份 = backup = animation.字典({"编号": 0})
    record = icon.报告当下()
    assert list(record) == RECORD_KEYS + ["缩放备份", "文本", "文本颜色", "字体"]
    assert (record["横坐标"], record["纵坐标"], record["缩放比例"]) == (100.0, 52.0, 1.0)
    assert record["旋转中心"] == (120.0, 60.0) and record["旋转角度"] == 0
    assert record["相对坐标"] == (20.0, -9.0) and record["原始缩放比例"] == 0.5
    assert record["大盘矩形"] == (20.0, 40.0, 60.0, 80.0) and record["大盘缩放比例"] == 2.0
    assert half_canvas.调用 == [("获取组合矩形", icon)]
    assert record["缩放备份"] is backup and record["别名"] == "猫" and record["info"] is icon.info
    assert record["文本"] == json.dumps("你好\n") == '"\\u4f60\\u597d\\n"'
    icon.rotate_pivot = animation.列表([60, 30])  # a pivot kept as a media list
    assert icon.报告当下()["旋转中心"] == (120.0, 60.0)
    half_canvas.组合矩形 = (1, 2, 3)
    with pytest.raises(ValueError):
        icon.报告当下()


def test_report_with_states_keeps_the_live_record(animation, make_icon):
    icon = make_icon(横坐标=5)
    state = icon.报告当下(缩放备份=False)
    icon.状态列表.append(state)
    record = icon.报告()
    assert list(record)[-2:] == ["缩放备份", "状态列表"] and record["状态列表"] is icon.状态列表
    # while a stored state is shown: the kept live record itself, states attached
    live = icon.报告当下(缩放备份=False)
    icon.当前状态备份 = live
    assert icon.报告() is live and live["状态列表"] is icon.状态列表
    # the state selected on the panel takes the present look first
    icon.图标状态选项 = types.SimpleNamespace(选中项=0)
    icon.移动(70, 5)
    icon.报告()
    assert icon.状态列表[0]["横坐标"] == 70.0 and icon.状态列表[0] is not state
    for row in (1, None, -1):  # "当前", nothing selected, out of range: nothing saved
        icon.图标状态选项.选中项 = row
        icon.移动(90, 5)
        icon.保存状态()
        assert icon.状态列表[0]["横坐标"] == 70.0


# -- geometry --------------------------------------------------------------------------------


@pytest.fixture
def base_calls(mix, monkeypatch):
    """Records what the icon hands to 游戏组件's transforms (and stops there)."""
    calls = []
    for name in ("移动", "旋转", "缩放", "被动缩放"):
        monkeypatch.setattr(mix.游戏组件, name, lambda self, *a, _n=name, **k: calls.append((_n, a, k)))
    return calls


@pytest.mark.parametrize(
    "locked, call, reaches_base, consults_backup",
    [
        (True, lambda i: i.移动(10, 20), False, False),
        (True, lambda i: i.移动(10, 20, 系统=True), True, False),
        (True, lambda i: i.移动(10, 20, 初始=True), True, False),
        (True, lambda i: i.旋转(45), False, False),
        (True, lambda i: i.旋转(45, 系统=True), True, False),
        (True, lambda i: i.缩放(2), False, False),
        (True, lambda i: i.缩放(2, 初始=True), True, True),
        (True, lambda i: i.缩放(2, 系统=True), True, False),
        (True, lambda i: i.被动缩放(2, (0, 0)), True, True),  # a locked icon follows its group
        (False, lambda i: i.移动(10, 20), True, False),
        (False, lambda i: i.旋转(45), True, False),
        (False, lambda i: i.缩放(2), True, True),
    ],
)
def test_lock_rules(make_icon, base_calls, locked, call, reaches_base, consults_backup):
    icon = make_icon()
    icon.锁, icon.相对坐标 = locked, (1.0, 2.0)
    consulted = []
    icon.恢复缩放备份 = lambda: consulted.append(1)  # looked up on the instance; falsy: go on
    base_calls.clear()
    call(icon)
    assert (bool(base_calls), bool(consulted)) == (reaches_base, consults_backup)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda i: i.移动(101, 51, 初始=True), ("移动", (50, 25), {"初始": True})),
        (lambda i: i.移动(101, 51), ("移动", (101, 51), {"初始": False})),
        (lambda i: i.旋转(30, 旋转轴位置=(101, 61), 初始=True), ("旋转", (), {"角度": 30, "旋转轴位置": (50, 30)})),
        (lambda i: i.旋转(30, 初始=True), ("旋转", (), {"角度": 30, "旋转轴位置": None})),
        (lambda i: i.缩放(0, 初始=True), ("缩放", (), {"缩放比例": 0.5, "初始": True, "缩放中心": (0, 0)})),
        (
            lambda i: i.缩放(2, 初始=True, 缩放中心=(101, 61)),
            ("缩放", (), {"缩放比例": 1.0, "初始": True, "缩放中心": (50.5, 30.5)}),
        ),
        (lambda i: i.缩放(0), ("缩放", (), {"缩放比例": 0, "初始": False, "缩放中心": (0, 0)})),
        (lambda i: i.被动缩放(3, (9, 8)), ("被动缩放", (), {"缩放比例": 3, "大盘中心": (9, 8), "大盘向量": (1.5, 2), "原始缩放比例": 0.75})),
    ],
)
def test_design_units_reach_the_base_in_canvas_pixels(make_icon, half_canvas, base_calls, call, expected):
    icon = make_icon(half_canvas)
    icon.相对坐标, icon.原始缩放比例 = (1.5, 2), 0.75
    base_calls.clear()
    call(icon)
    assert base_calls == [expected]


@pytest.mark.parametrize("between", ["a class between the icon and the component", "the module's own super"])
def test_the_icon_hands_on_as_super_does(animation, canvas, monkeypatch, media_files, between):
    """The icon's transforms hand on to the next class in the object's
    order, as super() finds it: a class a host puts between the icon and
    the component takes the call, and a `super` the host binds in the module
    is the one asked."""
    asked = []

    class Between(animation.游戏组件):
        def 移动(self, *args, **kwargs):
            asked.append(("移动", args, kwargs))
            return super().移动(*args, **kwargs)

    class Icon(animation.图标, Between):
        pass

    if between == "the module's own super":
        real = super

        def noting_super(*args):
            asked.append(("super", args[0].__name__))
            return real(*args)

        monkeypatch.setattr(animation, "super", noting_super, raising=False)
    icon = Icon(animation.字典({"文件": media_files.png()}), canvas, 系统=True)
    asked.clear()
    icon.移动(10, 20, 系统=True)
    assert (icon.x, icon.y, icon.origin_x, icon.origin_y) == (10, 20, 10, 20)
    expected = [("移动", (10, 20), {"初始": False})]
    assert asked == (expected if between != "the module's own super" else [("super", "图标")] + expected)


def test_fit_ratio_one_passes_values_unchanged(make_icon):
    icon = make_icon()
    icon.移动(10.5, 3, 初始=True)
    assert (icon.x, icon.y) == (10.5, 3)


def test_transforms_on_a_real_picture(make_icon):
    icon = make_icon(横坐标=100, 纵坐标=50, 宽度=40, 高度=20)  # a box: the origin is the position
    icon.旋转(90)
    assert icon.image.get_size() == (20, 40) and (icon.x, icon.y) == (110, 40)
    assert icon.rotate_angle == 90 and icon.rotate_pivot is None
    icon.旋转(0)
    icon.缩放(2, 缩放中心=(100, 50))
    assert icon.image.get_size() == (80, 40) and (icon.x, icon.y, icon.scale_ratio) == (100, 50, 2)
    icon.缩放(1)  # about the canvas origin
    assert (icon.x, icon.y) == (50, 25)


@pytest.mark.parametrize("turn", [
    lambda icon: icon.旋转(45),
    lambda icon: icon.旋转(30, 旋转轴位置=(100, 5), 初始=True),
    lambda icon: icon.旋转(-60, 系统=True),
])
def test_a_turn_refused_for_its_size_changes_nothing(make_icon, capsys, turn):
    icon = make_icon(picture=(60000, 10))  # turned by 30°, 51966 × 30008
    icon.旋转(90)  # a quarter turn is never refused
    kept = lambda: (icon.rotate_angle, icon.旋转角度, icon.rotate_pivot, icon.image, icon.x, icon.y,
                    dict(icon.报告当下()))
    before = kept()
    capsys.readouterr()
    turn(icon)
    assert capsys.readouterr().out.startswith("图片旋转失败：cannot turn 60000 × 10 by ")
    assert kept() == before and before[0] == 90


def test_scale_backup_consumes_one_user_scale(animation, make_icon, canvas):
    icon = make_icon(横坐标=10, 纵坐标=10)
    icon.缩放备份 = backup = icon.报告(缩放备份=False)
    icon.旋转(30)
    icon.大盘旋转角度 = 12
    icon.缩放(1.5)
    assert canvas.names() == ["调整新图标初始状态", "标记相对坐标", "获取组合矩形"]
    assert canvas.调用[0][1:4] == (backup, icon, True)
    assert (icon.rotate_angle, icon.大盘旋转角度, icon.scale_ratio) == (0, 0, 1)
    assert icon.缩放备份 is not backup and "缩放备份" not in icon.缩放备份
    icon.缩放(1.5)  # now unrotated: it scales
    assert icon.scale_ratio == 1.5
    # the program's scale never consults the backup, nor does an icon with states
    icon.旋转(30)
    icon.缩放(2, 系统=True)
    assert icon.scale_ratio == 2 and icon.rotate_angle == 30
    icon.状态列表.append(animation.字典())
    assert icon.恢复缩放备份() is False


def test_group_bookkeeping(make_icon):
    icon = make_icon(横坐标=150, 纵坐标=50)
    icon.被动缩放(2, (0, 0))  # never marked: nothing happens
    assert icon.scale_ratio == 1
    icon.设置相对坐标(0, 0, 100, 200)
    assert icon.相对坐标 == (70.0, 10.0) and icon.原始缩放比例 == 1
    icon.scale_ratio, icon.原始缩放比例 = 1.0, 0.5
    assert icon.推算大盘中心() == (30.0, 40.0)
    icon.x, icon.y, icon.image = 10, -6, pygame.Surface((5, 5))
    assert icon.中心 == (12, -3)
    icon.image = pygame.Surface((40, 20))
    icon.scale_ratio, icon.x, icon.y = 1, 0, 0
    icon.设置相对坐标(0, 0, 100, 200)
    assert icon.相对坐标 == (-80.0, -40.0)
    icon.被动缩放(2, (100, 50))  # the centre lands at group centre + offset × 2
    assert icon.scale_ratio == 2 and (icon.x, icon.y, icon.中心) == (-100, -50, (-60, -30))


# -- drawing ---------------------------------------------------------------------------------


class ScreenCalls:
    """Stands in for the screen's drawing on one instance."""

    def __init__(self, screen):
        self.calls = []
        for name in ("粘贴", "长方形", "圆形"):
            setattr(screen, name, lambda *a, _n=name, **k: self.calls.append((_n, a, k)))


@pytest.mark.parametrize("mode, blended", [(0, False), (None, False), ("", False), ("正常", False),
                                           ("滤色", True), (3, True)])
def test_paste_rule(make_icon, screen, mode, blended):
    icon = make_icon(横坐标=5, 纵坐标=6)
    icon.模式 = mode
    drawn = ScreenCalls(screen)
    icon.绘制()
    icon.系统绘制(screen)
    _, (component, rect), _ = drawn.calls[0]
    assert component is icon and (rect.左, rect.上, rect.右, rect.下) == (5, 6, 45, 26)
    assert [c[2] for c in drawn.calls] == [{"mode": mode} if blended else {}] * 2


def test_blend_mode_changes_the_pixels(make_icon, screen):
    icon = make_icon(横坐标=0, 纵坐标=0)
    screen.填充((100, 100, 100))
    icon.系统绘制(screen)
    plain = screen.screen.get_at((5, 5))[:3]
    screen.填充((100, 100, 100))
    icon.模式 = "multiply"
    icon.系统绘制(screen)
    assert plain == (200, 30, 30) and screen.screen.get_at((5, 5))[:3] == (200 * 100 // 255, 30 * 100 // 255, 11)


@pytest.mark.parametrize("active, colour", [(True, (255, 0, 0)), (False, (190, 0, 0))])
def test_group_overlay_in_developer_mode(make_icon, canvas, screen, active, colour):
    icon = make_icon()
    icon.相对坐标, icon.scale_ratio, icon.原始缩放比例, icon.激活 = (10.0, -4.0), 2, 1, active
    canvas.组合矩形 = (100, 50, 250, 300)
    drawn = ScreenCalls(screen)
    icon.绘制()
    assert [c[0] for c in drawn.calls] == ["粘贴"]  # developer mode off
    canvas.开发者模式 = True
    icon.系统绘制(screen)
    assert [c[0] for c in drawn.calls] == ["粘贴", "粘贴"]  # never on the program's screen
    drawn.calls.clear()
    icon.绘制()
    _, (blue, box), kw = drawn.calls[1]
    assert blue == (0, 0, 255) and kw == {"线条宽度": 3}
    assert (box.左, box.右, box.上, box.下) == (100, 300, 50, 250)
    assert drawn.calls[2] == ("圆形", (colour, (220, 142)), {"半径": 5, "线条宽度": 5})
    icon.相对坐标, icon.scale_ratio = (10.7, 3.9), 1
    drawn.calls.clear()
    icon.绘制()
    assert drawn.calls[2][1][1] == (210, 153)
    icon.相对坐标 = None
    drawn.calls.clear()
    icon.绘制()
    assert [c[0] for c in drawn.calls] == ["粘贴"]
