"""图标's input: dragging, turning and scaling by pointer, the scale backup
on release, arrow-key nudges, the program's move that carries the stored
states, the double selection and the hit test."""
import types

import pygame
import pytest


@pytest.fixture
def icon(make_icon):
    """An unlocked 40 x 20 picture icon at (50, 60), its box at its position."""
    return make_icon(横坐标=50, 纵坐标=60, 宽度=40, 高度=20)


def position(icon):
    return icon.x, icon.y


@pytest.mark.parametrize("flags, expected", [({}, (280, 190)), ({"x_direction": True}, (280, 60)),
                                             ({"y_direction": True}, (50, 190)),
                                             ({"x_direction": True, "y_direction": True}, (50, 60))])
def test_drag_keeps_the_anchor(icon, icon_event, flags, expected):
    icon.当前菜单 = object()
    icon.鼠标移动(icon_event(pygame.MOUSEMOTION, pos=(300, 200)), **flags)
    assert position(icon) == (50, 60) and icon.当前菜单 is None  # no anchor: the menu closes, nothing moves
    icon.移动锚点 = (20, 10)
    icon.鼠标移动(icon_event(pygame.MOUSEMOTION, pos=(300, 200)), **flags)
    assert position(icon) == expected


def test_pointer_operations_need_a_position(icon, icon_event):
    icon.移动锚点, icon.当前菜单 = (1, 1), object()
    with pytest.raises(TypeError):
        icon.鼠标移动(icon_event(pygame.KEYDOWN, key=pygame.K_a))
    assert icon.当前菜单 is None
    with pytest.raises(TypeError):
        icon.检查(icon_event(pygame.KEYDOWN, key=pygame.K_a))
    with pytest.raises(TypeError):  # no pivot to measure from
        icon.鼠标旋转(icon_event(pos=(1, 1)))


@pytest.mark.parametrize("pointer_x, kw, angle", [(150, {}, 25.0), (260, {}, -30.0), (999, {"旋转角度": 90}, 90),
                                                  (120, {"精度": 4}, 20.0)])
def test_turn_by_pointer(icon, icon_event, pointer_x, kw, angle):
    assert icon.鼠标旋转(icon_event(pos=(pointer_x, 5)), 旋转中心=(200, 100), **kw) == angle
    assert icon.rotate_angle == angle and icon.rotate_pivot == (200, 100)


def test_locked_icon_takes_the_pivot_but_does_not_turn(icon, icon_event):
    icon.锁 = True
    assert icon.鼠标旋转(icon_event(pos=(150, 5)), 旋转中心=(200, 100)) == 0
    assert icon.rotate_pivot == (200, 100) and icon.image.get_size() == (40, 20)
    icon.右移()
    assert position(icon) == (50, 60)


def test_wheel_scaling(icon, icon_event):
    assert icon.鼠标缩放(icon_event(pygame.MOUSEWHEEL, x=0, y=1)) == 1.1
    assert icon.scale_ratio == 1.1 and icon.image.get_size() == (44, 22)
    icon.scale_ratio = 0.1
    assert icon.鼠标缩放(icon_event(pygame.MOUSEWHEEL, x=0, y=-1)) is None and icon.scale_ratio == 0.1
    icon.锁, icon.scale_ratio = True, 1
    assert icon.鼠标缩放(icon_event(pygame.MOUSEWHEEL, x=0, y=5), 缩放中心=(0, 0)) == 1.5  # asked, refused
    assert icon.scale_ratio == 1


def test_release_takes_the_first_backup(icon, icon_event):
    icon.鼠标弹起(icon_event(pygame.MOUSEBUTTONUP, pos=(0, 0), button=2))
    assert icon.缩放备份 is None
    icon.鼠标弹起(icon_event(pygame.MOUSEBUTTONUP, pos=(0, 0), button=1))
    first = icon.缩放备份
    assert first["横坐标"] == 50.0 and "缩放备份" not in first
    icon.移动(70, 60)
    icon.鼠标弹起(icon_event(pygame.MOUSEBUTTONUP, pos=(0, 0), button=3))
    assert icon.缩放备份 is first


@pytest.mark.parametrize(
    "key, flags, expected",
    [
        (pygame.K_UP, {}, (50, 58)), (pygame.K_DOWN, {}, (50, 62)), (pygame.K_LEFT, {}, (48, 60)),
        (pygame.K_RIGHT, {}, (52, 60)), (pygame.K_UP, {"x_direction": True}, (50, 60)),
        (pygame.K_LEFT, {"x_direction": True}, (48, 60)), (pygame.K_RIGHT, {"y_direction": True}, (50, 60)),
        (pygame.K_DOWN, {"y_direction": True}, (50, 62)), (pygame.K_a, {}, (50, 60)),
    ],
)
def test_arrow_keys(icon, icon_event, key, flags, expected):
    icon.键盘微调(icon_event(pygame.KEYDOWN, key=key), **flags)
    assert position(icon) == expected


@pytest.mark.parametrize("locked", [False, True])
def test_program_move_shifts_every_state_in_design_units(animation, make_icon, half_canvas, locked):
    icon = make_icon(half_canvas, 系统=True, 横坐标=100, 纵坐标=60, 宽度=40, 高度=20)
    icon.旋转(30)  # origin and position differ; both move by the same offset
    icon.移动(100, 60)
    first = animation.字典({"横坐标": 1, "纵坐标": 2, "origin_x": 3, "origin_y": 4, "旋转中心": (300, 200)})
    second = animation.字典({"横坐标": 0.5, "纵坐标": 0, "origin_x": 0, "origin_y": 0, "旋转中心": ""})
    icon.状态列表.extend([first, second])
    icon.当前状态备份 = live = animation.字典(first, 旋转中心=None)
    icon.锁 = locked
    icon.移动至目标(110, 56)  # not the program: the states stay
    assert first["横坐标"] == 1
    icon.锁 = locked
    before = position(icon) if locked else None
    icon.移动(100, 60, 系统=True)
    icon.移动至目标(110, 56, 系统=True)
    if locked:
        assert position(icon) == before and first == {"横坐标": 1, "纵坐标": 2, "origin_x": 3, "origin_y": 4,
                                                       "旋转中心": (300, 200)}
        assert all(type(first[k]) is float for k in ("横坐标", "纵坐标"))
        return
    assert position(icon) == (110, 56)
    assert first == {"横坐标": 21.0, "纵坐标": -6.0, "origin_x": 23.0, "origin_y": -4.0, "旋转中心": (320.0, 192.0)}
    assert second == {"横坐标": 20.5, "纵坐标": -8.0, "origin_x": 20.0, "origin_y": -8.0, "旋转中心": ""}
    assert list(icon.状态列表) == [first, second]
    assert live == {"横坐标": 21.0, "纵坐标": -6.0, "origin_x": 23.0, "origin_y": -4.0, "旋转中心": None}


def test_double_selection_opens_the_menu(animation, icon, monkeypatch):
    clock = types.SimpleNamespace(now=1000)
    fake = types.SimpleNamespace(time=types.SimpleNamespace(get_ticks=lambda: clock.now))
    monkeypatch.setattr(animation, "pygame", fake)  # the icon reads pygame's clock from its module
    opened = []
    icon.弹出菜单 = lambda: opened.append(clock.now)
    for step, now in enumerate([1000, 1299, 1599, 1800, 2000]):
        clock.now = now
        icon.选中()
        assert icon.上次选中时间 == now
    assert opened == [1299, 1800, 2000]  # 299 ms apart opens; 300 does not; each against the one before


def test_hit_test_includes_the_edges(icon, icon_event):
    for point, inside in [((50, 60), True), ((90, 80), True), ((91, 80), False), ((90, 81), False),
                          ((49, 70), False)]:
        assert icon.检查(icon_event(pos=point)) is inside
