"""Per-call cost of toolkit functions against equivalent pure-Python code.

The first rows measure the call itself (goal: ratio <= 1.0). The others do
the same attribute work as their Python twins; Python 3.11 caches attribute
slots per call site, which C code reading attributes by name cannot: each
read or write of ours goes through the class's attribute lookup and the
instance's key table (about 9 ns, against 1 to 2 ns for the cached
bytecode), so the rows that are mostly attribute work stay above 1.
DRUV_BENCH_SAMPLES sets the number of paired samples (default 41)."""
import os

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import compare, header  # noqa: E402


class PyRect:
    def __init__(self, 左, 右, 上, 下):
        self.标准左 = 左
        self.左 = 左
        self.标准右 = 右
        self.右 = 右
        self.标准上 = 上
        self.上 = 上
        self.标准下 = 下
        self.下 = 下
        self.ratio = None

    @property
    def 宽(self):
        return self.右 - self.左

    def 是否相交(self, 新矩形):
        return not (self.右 < 新矩形.左 or 新矩形.右 < self.左 or self.下 < 新矩形.上 or 新矩形.下 < self.上)


class PyComponent:
    def __init__(self, 图片路径=None, 图层=None, 矩形=None, smooth=True, 原始图片=None):
        if 图片路径:
            self.origin_image = pygame.image.load(图片路径).convert_alpha()
        elif 图层:
            self.origin_image = 图层
        else:
            self.origin_image = None
        self.image_path = 图片路径
        self.raw_image_path = 原始图片
        self.image = self.origin_image
        self.smooth = smooth
        self.rect = None
        self.x = 0
        self.origin_x = 0
        self.y = 0
        self.origin_y = 0
        self.scale_ratio = 1
        self.rotate_angle = 0
        self.rotate_pivot = None
        self._矩形 = 矩形
        if self._矩形:
            self.x = self._矩形.左
            self.origin_x = self._矩形.左
            self.y = self._矩形.上
            self.origin_y = self._矩形.上

    def draw(self):
        return self.image

    def 鼠标移动(自己, 事件):
        pass

    def 移动(self, 横坐标, 纵坐标, 初始=False):
        dx, dy = 横坐标 - self.x, 纵坐标 - self.y
        delta_origin_x, delta_origin_y = self.origin_x - self.x, self.origin_y - self.y
        self.x = 横坐标
        self.y = 纵坐标
        if 初始:
            return
        self.origin_x = self.x + delta_origin_x
        self.origin_y = self.y + delta_origin_y
        if self.rotate_pivot:
            a, b = self.rotate_pivot
            self.rotate_pivot = (a + dx, b + dy)


def main():
    samples = int(os.environ.get("DRUV_BENCH_SAMPLES", "41"))
    surface = pygame.Surface((8, 8))
    ours = {"r": mix.游戏矩形(0, 10, 0, 10), "o": mix.游戏矩形(5, 15, 5, 15), "c": mix.游戏组件(图层=surface)}
    theirs = {"r": PyRect(0, 10, 0, 10), "o": PyRect(5, 15, 5, 15), "c": PyComponent(图层=surface)}
    cases = [
        ("empty method", "c.鼠标移动(None)"),
        ("empty method, keyword", "c.鼠标移动(事件=None)"),
        ("method, no arguments", "c.draw()"),
        ("property read", "r.宽"),
        ("method, one argument", "r.是否相交(o)"),
        ("positional + default", "c.移动(3, 4)"),
        ("keyword arguments", "c.移动(横坐标=3, 纵坐标=4)"),
        ("construction", "R(0, 10, 0, 10)"),
        ("component, moved by a pivot", "p.移动(3, 4)"),
        ("component construction", "C(图层=s)"),
        ("component in a rectangle", "C(图层=s, 矩形=r)"),
    ]
    ours["R"], theirs["R"] = mix.游戏矩形, PyRect
    ours["C"], theirs["C"] = mix.游戏组件, PyComponent
    ours["s"] = theirs["s"] = surface
    ours["p"], theirs["p"] = mix.游戏组件(图层=surface), PyComponent(图层=surface)
    for side in (ours, theirs):
        side["p"].rotate_pivot = (5, 5)
    header("toolkit", "python")
    for label, stmt in cases:
        compare(f"{label:22} {stmt}", (stmt, ours), (stmt, theirs), unit="ns", samples=samples)


if __name__ == "__main__":
    main()
