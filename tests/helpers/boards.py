"""The host's objects as the tests stand them in: its canvas object, which
keeps what it is told and asked where a test reads it (Board for the
dialogs and boxes, Canvas for the canvas icons and layer sprites), its
settings object, and the desktop size pygame reports."""
import pygame

# examples/host, on the path the helpers package sets
from host.board import Board as HostBoard
from host.board import Canvas as HostCanvas
from host.settings import Settings

__all__ = ["Board", "Canvas", "Settings", "desktop"]


class Board(HostBoard):
    """The host's canvas object as the dialogs and boxes use it; what it is
    told to report it keeps (上报日志 in 日志, 设置信息看板 in 提示), where a
    test reads it."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.日志 = []
        self.提示 = []

    def 上报日志(self, text):
        self.日志.append(text)

    def 设置信息看板(self, text):
        self.提示.append(text)


class Canvas(HostCanvas):
    """The host's canvas object as canvas icons and layer sprites use it,
    its group box fixed (组合矩形). Every call made on it is recorded in
    ``调用`` as (name, *args), where a test reads what the icons asked."""

    def __init__(self, 屏幕, 临时文件夹, 窗口宽度=1600, 窗口高度=900):
        super().__init__(屏幕, 临时文件夹, 窗口宽度, 窗口高度)
        self.组合矩形 = (0, 0, 100, 100)  # 左, 上, 下, 右 in canvas pixels
        self.调用 = []

    def asked(self, name, *args):
        self.调用.append((name, *args))

    def names(self):
        return [call[0] for call in self.调用]

    def 获取组合矩形(self, 图标):
        self.asked("获取组合矩形", 图标)
        return self.组合矩形

    def 标记相对坐标(self, 图标):
        self.asked("标记相对坐标", 图标)
        图标.设置相对坐标(*self.组合矩形)

    def 调整新图标初始状态(self, 记录, 图标, 系统=False, **设置):
        self.asked("调整新图标初始状态", 记录, 图标, 系统, 设置)
        super().调整新图标初始状态(记录, 图标, 系统, **设置)

    def 快照图标(self, 记录, 图标, 系统=False):
        self.asked("快照图标", 记录, 图标, 系统)


def desktop(monkeypatch, width, height):
    """Makes pygame report a desktop of the given size (the dummy driver
    always reports 1024 x 768)."""
    real = pygame.display.Info

    class Info:
        def __init__(self):
            self._real = real()
            self.current_w = width
            self.current_h = height

        def __getattr__(self, name):
            return getattr(self._real, name)

    monkeypatch.setattr(pygame.display, "Info", Info)
