"""联合按钮: construction and units, colours, clicks, cut and stitch with
their debounce, and drawing."""
import pygame
import pytest


class TimelineBoard:
    """The host canvas as the timeline button uses it. Cut and stitch are
    recorded in 调用 and answer with a new payload (the 结果 list, in turn)."""

    def __init__(self, 屏幕, 帧切割阈值=10):
        self.屏幕 = 屏幕
        self.帧切割阈值 = 帧切割阈值
        self.调用 = []
        self.结果 = []
        self.失败 = None

    def _act(self, *call):
        if self.失败:
            raise self.失败
        self.调用.append(call)
        return self.结果.pop(0) if self.结果 else f"新信息{len(self.调用)}"

    def 缝合动作(self, 序号, 边, 信息):
        return self._act("缝合", 序号, 边, 信息)

    def 切割动作(self, 序号, 比例, 信息):
        return self._act("切割", 序号, 比例, 信息)


class Clock:
    """Stands in for the time module: time() gives `now`."""

    def __init__(self, now=1000.0):
        self.now = now

    def time(self):
        return self.now


@pytest.fixture
def board(screen):
    return TimelineBoard(screen)


@pytest.fixture
def calls():
    return []


@pytest.fixture
def make_button(animation, board, calls):
    """make_button(left=100, width=200, top=50, height=40, **kwargs): the
    callback records its arguments in `calls`."""

    def make(left=100, width=200, top=50, height=40, board=board, **kwargs):
        kwargs.setdefault("回调", lambda *args: calls.append(args))
        kwargs.setdefault("字体", animation.游戏字体(board.屏幕, 字体大小=12, 颜色=(255, 255, 255)))
        rect = animation.游戏矩形(left, left + width, top, top + height)
        return animation.联合按钮(board, rect, kwargs.pop("文本", "片段"), kwargs.pop("回调"), kwargs.pop("字体"),
                                  **kwargs)

    return make


def event(mix, kind, pos, button=1):
    return mix.游戏事件(pygame.event.Event(kind, pos=pos, button=button))


def click(mix, button_widget, pos, release_pos=None, button=1):
    """Press at `pos`, release at `release_pos` (default the same); the
    release's result."""
    button_widget.鼠标按下(event(mix, pygame.MOUSEBUTTONDOWN, pos, button))
    return button_widget.鼠标弹起(event(mix, pygame.MOUSEBUTTONUP, release_pos or pos, button))


# -- construction and units ------------------------------------------------------------


def test_construction_at_fit_ratio_one_leaves_the_rectangle(animation, make_button, board):
    b = make_button(序号=3, 权重=2, 信息="片段A")
    assert (b.回调 is not None, b.画板, b.序号, b.权重, b.文本, b._激活) == (True, board, 3, 2, "片段", False)
    assert (b.激活颜色, b.未激活颜色, b.选中颜色, b.当前颜色) == ((0, 128, 128), (22, 22, 22), (0, 111, 111), (22, 22, 22))
    assert (b.信息, b.柱子信息, b.柱子数量, b.上次切缝时间, b.image, b.origin_image) == ("片段A", None, 0, None, None, None)
    assert (b.x, b.y, b.origin_x, b.origin_y) == (100, 50, 100, 50)
    assert b._矩形.ratio is None and (b.矩形.左, b.矩形.右) == (100, 300)
    assert (type(b).__doc__, type(b).__init__.__doc__) == (None, "初始化按钮的相关参数")


def test_construction_scales_the_callers_rectangle_once(animation, half_screen, calls):
    board = TimelineBoard(half_screen)
    font = animation.游戏字体(half_screen, 字体大小=12)
    rect = animation.游戏矩形(100, 300, 50, 91)
    b = animation.联合按钮(board, rect, "a", None, font, 激活颜色=[1, 2, 3])
    assert (rect.左, rect.右, rect.上, rect.下, rect.ratio) == (50, 150, 25, 45, 0.5)
    assert (b.x, b.y, b.矩形.宽, b.激活颜色) == (50, 25, 100, [1, 2, 3])
    animation.联合按钮(board, rect, "b", None, font)  # a scaled rectangle is not scaled again
    assert (rect.左, rect.右, rect.上, rect.下) == (50, 150, 25, 45)


def test_rectangle_follows_a_move(make_button):
    b = make_button()
    b.移动(10, 20)
    r = b.矩形
    assert (r.左, r.右, r.上, r.下) == (10, 210, 20, 60)


# -- colours ------------------------------------------------------------------------------


def test_colour_states(make_button):
    b = make_button(选中颜色=(9, 9, 9))
    b.激活()
    assert (b.当前颜色, b._激活, b.是否选中) == ((0, 128, 128), True, False)
    b.选中()
    assert (b.当前颜色, b._激活, b.是否选中) == ((9, 9, 9), True, True)
    b.取消选中()
    assert (b.当前颜色, b._激活, b.是否选中) == ((22, 22, 22), True, False)
    same = make_button(激活颜色=(5, 5, 5), 选中颜色=tuple([5, 5, 5]))  # compared by value
    same.激活()
    assert same.是否选中
    with pytest.raises(AttributeError):  # a getter alone
        same.是否选中 = False


# -- clicks --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "press, release, mouse, weight, info, expected, called",
    [
        ((150, 60), (150, 60), 1, None, "片段", True, [("片段",)]),
        ((100, 50), (300, 90), 1, None, None, True, [()]),  # every edge counts as inside
        ((150, 60), (150, 60), 3, None, 0, True, [()]),  # no weight: a right click is a plain click
        ((150, 60), (150, 60), 2, 1, "", True, [()]),  # a middle click never cuts
        ((150, 60), (301, 60), 1, None, "片段", None, []),  # released outside
        ((99, 60), (150, 60), 1, None, "片段", None, []),  # pressed outside
    ],
)
def test_click(mix, make_button, board, calls, press, release, mouse, weight, info, expected, called):
    b = make_button(权重=weight, 信息=info)
    assert click(mix, b, press, release, mouse) is expected
    assert calls == called and board.调用 == []
    assert b._激活 is (expected is True or press == (150, 60))  # the release changes neither
    assert b.当前颜色 == ((0, 128, 128) if b._激活 else (22, 22, 22))


def test_release_without_press_and_press_outside_after_one_inside(mix, make_button, calls):
    b = make_button()
    assert b.鼠标弹起(event(mix, pygame.MOUSEBUTTONUP, (150, 60))) is None
    assert b.鼠标按下(event(mix, pygame.MOUSEBUTTONDOWN, (150, 60), 3)) is True
    assert b.鼠标按下(event(mix, pygame.MOUSEBUTTONDOWN, (10, 10))) is False
    assert b.当前颜色 == (0, 128, 128)  # the fill stays until the host changes it
    assert b.鼠标弹起(event(mix, pygame.MOUSEBUTTONUP, (150, 60))) is None and calls == []


def test_no_callback_still_completes(mix, make_button):
    assert click(mix, make_button(回调=None), (150, 60)) is True


def test_an_event_without_a_position_fails(mix, make_button):
    b = make_button()
    with pytest.raises(TypeError):
        b.鼠标按下(mix.游戏事件(pygame.event.Event(pygame.KEYDOWN, key=pygame.K_a)))


# -- cut and stitch ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "x, call",
    [
        (150, ("切割", 7, 0.25, "旧")),
        (105, ("缝合", 7, "左", "旧")),
        (295, ("缝合", 7, "右", "旧")),
        (110, ("切割", 7, 0.05, "旧")),  # exactly at the threshold: a cut
        (290, ("切割", 7, 0.95, "旧")),
    ],
)
def test_right_click_cuts_or_stitches_by_position(mix, animation, make_button, board, calls, monkeypatch, x, call):
    monkeypatch.setattr(animation, "time", Clock(500.0))
    b = make_button(序号=7, 权重=1, 信息="旧")
    assert click(mix, b, (x, 60), button=3) is True
    assert board.调用 == [call] and b.信息 == "新信息1" and b.上次切缝时间 == 500.0
    assert calls == [("新信息1",)]  # the callback gets the host's answer


def test_narrow_button_stitches_at_the_left_first(make_button, board):
    b = make_button(width=15, 序号=1, 权重=1)
    assert b.切割或缝合((107, 0)) == "新信息1"
    assert board.调用 == [("缝合", 1, "左", None)]


def test_zero_width_button_keeps_its_payload(animation, make_button, board):
    b = make_button(width=0, 权重=1, 信息="旧")
    assert b.切割或缝合((500, 60)) == "旧" and board.调用 == []


def test_debounce(mix, animation, make_button, board, calls, monkeypatch, capsys):
    clock = Clock(1000.0)
    monkeypatch.setattr(animation, "time", clock)
    board.结果 = ["甲", "乙"]
    b = make_button(序号=2, 权重=1, 信息="旧")
    assert click(mix, b, (150, 60), button=3) is True
    assert capsys.readouterr().out == ""  # the first gesture prints nothing

    clock.now = 1002.0
    assert click(mix, b, (200, 60), button=3) is None
    assert capsys.readouterr().out == "2.0\n"
    assert (len(board.调用), b.信息, b.上次切缝时间, calls) == (1, "甲", 1000.0, [("甲",)])

    clock.now = 1003.0  # three seconds after the last gesture that acted
    assert click(mix, b, (200, 60), button=3) is True
    assert capsys.readouterr().out == "3.0\n"
    assert board.调用[1] == ("切割", 2, 0.5, "甲") and b.信息 == "乙" and b.上次切缝时间 == 1003.0
    assert calls == [("甲",), ("乙",)]

    clock.now = 1010.0
    assert click(mix, b, (150, 60), button=1) is True  # a plain click in between does not count
    assert capsys.readouterr().out == "" and len(board.调用) == 2


def test_failed_cut_changes_nothing(mix, animation, make_button, board, calls, monkeypatch):
    monkeypatch.setattr(animation, "time", Clock(1000.0))
    board.失败 = RuntimeError("host says no")
    b = make_button(权重=1, 信息="旧")
    with pytest.raises(RuntimeError, match="host says no"):
        click(mix, b, (150, 60), button=3)
    assert (b.信息, b.上次切缝时间, calls) == ("旧", None, [])


# -- drawing ---------------------------------------------------------------------------------


@pytest.fixture
def offscreen(make_screen):
    return make_screen(400, 200, 系统=True)


def colour_box(surface, colour):
    """(left, top, right, bottom) of the pixels of exactly `colour`, or None."""
    mask = pygame.mask.from_threshold(surface, colour, (1, 1, 1, 255))
    rects = mask.get_bounding_rects()
    if not rects:
        return None
    box = rects[0].unionall(rects[1:])
    return box.left, box.top, box.right, box.bottom


def test_draw_layers(animation, make_button, offscreen):
    board = TimelineBoard(offscreen)
    font = animation.游戏字体(offscreen, 字体大小=10, 颜色=(255, 255, 255), 背景颜色=(200, 0, 200))
    b = make_button(left=40, width=201, top=30, height=60, board=board, 字体=font, 文本="切")
    b.设置波形图([0.0, 1.0, 0.5, 0.25], 4)
    surface = offscreen.screen
    surface.fill((0, 0, 0))
    b.绘制()

    assert surface.get_at((45, 35))[:3] == (22, 22, 22)  # the fill
    assert surface.get_at((40, 60))[:3] == (130, 130, 130) and surface.get_at((39, 60))[:3] == (0, 0, 0)
    assert surface.get_at((100, 30))[:3] == (130, 130, 130)
    # bars in slots 50.25 px apart, 49 px wide: slot 1 (x 90..138) reaches 5 px
    # below the top edge, slot 2 (x 140..188) half of the 55 px left
    assert colour_box(surface, (0, 200, 255)) == (90, 35, 239, 90)
    assert surface.get_at((100, 34))[:3] == (22, 22, 22) and surface.get_at((100, 35))[:3] == (0, 200, 255)
    assert surface.get_at((180, 61))[:3] == (22, 22, 22) and surface.get_at((180, 62))[:3] == (0, 200, 255)

    w, h = font.渲染("切").image.get_size()
    left, top = int(40 + 201 / 2 - w / 2), int(30 + 60 / 2 - h / 2)
    assert colour_box(surface, (200, 0, 200)) is not None  # the label's background shows
    label = surface.subsurface((left, top, w, h))
    expected = font.渲染("切").image
    assert all(label.get_at((x, y)) == expected.get_at((x, y)) for x in range(w) for y in range(h))


@pytest.mark.parametrize("heights, count", [(None, 4), ([], 4), ([1.0, 1.0], 0)])
def test_no_waveform_without_bars(animation, make_button, offscreen, heights, count):
    b = make_button(board=TimelineBoard(offscreen))
    b.设置波形图(heights, count)
    offscreen.screen.fill((0, 0, 0))
    b.绘制()
    assert colour_box(offscreen.screen, (0, 200, 255)) is None
    assert offscreen.screen.get_at((102, 52))[:3] == (22, 22, 22)


def test_draw_follows_colour_and_text_changes(animation, make_button, offscreen):
    font = animation.游戏字体(offscreen, 字体大小=10, 颜色=(255, 255, 255), 背景颜色=(200, 0, 200))
    b = make_button(board=TimelineBoard(offscreen), 字体=font, 文本="一")
    b.绘制()
    narrow = colour_box(offscreen.screen, (200, 0, 200))
    b.选中()
    b.设置文本("一二三四")
    b.绘制()
    wide = colour_box(offscreen.screen, (200, 0, 200))
    assert offscreen.screen.get_at((102, 52))[:3] == (0, 111, 111)
    assert wide[2] - wide[0] > narrow[2] - narrow[0]
    assert abs((wide[0] + wide[2]) / 2 - 200) <= 1 and abs((wide[1] + wide[3]) / 2 - 70) <= 1
