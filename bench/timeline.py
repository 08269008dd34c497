"""Timeline widgets against Python twins on the same base classes, same run:

- one frame of a timeline strip: 12 联合按钮 drawn (fill, border, 40
  waveform bars each, label), against a Python 联合按钮 on 游戏组件 making the
  same calls;
- one mouse click dispatched to the 12 buttons (鼠标按下 and 鼠标弹起 on
  each, one of them hit and calling back);
- 游戏列表.设置选项 on a 60-item list, against the same steps in Python.

    python bench/timeline.py

Goal: the frame and 设置选项 ≤ 1.0. A click is mostly attribute traffic,
where Python's specialised attribute access is as quick as ours; it costs
only on mouse events and should stay within a few per cent.
"""
import sys

import headless

headless.prepare()  # before pygame: no window, no sound device

import random  # noqa: E402
import time  # noqa: E402

import pygame  # noqa: E402

import druv.animation as an  # noqa: E402
from harness import compare, header  # noqa: E402
from host.board import Board  # noqa: E402

BUTTONS, BARS = 12, 40


class PyButton(an.游戏组件):
    """联合按钮 written in Python, on the same base."""

    def __init__(self, 画板, 矩形, 文本, 回调, 字体, 序号=None, 权重=None, 未激活颜色=None, 激活颜色=None, 选中颜色=None,
                 信息=None):
        self.回调, self.画板, self.序号, self.权重, self.文本, self.字体 = 回调, 画板, 序号, 权重, 文本, 字体
        self._激活 = False
        self.激活颜色 = (0, 128, 128) if 激活颜色 is None else 激活颜色
        self.未激活颜色 = (22, 22, 22) if 未激活颜色 is None else 未激活颜色
        self.选中颜色 = (0, 111, 111) if 选中颜色 is None else 选中颜色
        self.当前颜色 = self.未激活颜色
        self.信息, self.柱子信息, self.柱子数量, self.上次切缝时间 = 信息, None, 0, None
        if 画板.屏幕.适配比例 != 1:
            矩形.set_scale_ratio(画板.屏幕.适配比例)
        super().__init__(矩形=矩形)

    def 设置波形图(self, 柱子信息, 柱子数量):
        self.柱子信息, self.柱子数量 = 柱子信息, 柱子数量

    def 激活(self):
        self.当前颜色 = self.激活颜色
        self._激活 = True

    def 绘制(self):
        屏幕 = self.画板.屏幕
        文字图层 = self.字体.渲染(self.文本)
        文字图层.移动(self.横坐标 + self.矩形.宽 / 2 - 文字图层.宽 / 2, self.纵坐标 + self.矩形.高 / 2 - 文字图层.高 / 2)
        文字矩形 = 文字图层.矩形
        屏幕.长方形(self.当前颜色, self.矩形, 0)
        屏幕.长方形((130, 130, 130), self.矩形, 1)
        if self.柱子信息 and self.柱子数量:
            wave_surface = an.draw_bar_heights(self.柱子信息, self.矩形.宽, self.矩形.高, self.柱子数量)
            屏幕.screen.blit(wave_surface, self.矩形.to_rect())
        屏幕.粘贴(文字图层, 文字矩形)

    def 鼠标按下(self, 事件):
        if self.是否在矩形内(事件.坐标, self.矩形):
            self.激活()
        else:
            self._激活 = False
        return self._激活

    def 切割或缝合(self, 坐标):
        x, _y = 坐标
        if abs(x - self.矩形.左) < self.画板.帧切割阈值:
            return self.画板.缝合动作(self.序号, "左", self.信息)
        if abs(x - self.矩形.右) < self.画板.帧切割阈值:
            return self.画板.缝合动作(self.序号, "右", self.信息)
        return self.画板.切割动作(self.序号, (x - self.矩形.左) / self.矩形.宽, self.信息)

    def 鼠标弹起(self, 事件):
        if not self._激活:
            return None
        if not self.是否在矩形内(事件.坐标, self.矩形):
            return None
        if 事件.按钮 == 3 and self.权重 is not None:
            if self.上次切缝时间:
                elapsed = time.time() - self.上次切缝时间
                print(elapsed)
                if elapsed < 3:
                    return None
            self.信息 = self.切割或缝合(事件.坐标)
            self.上次切缝时间 = time.time()
        if self.回调:
            if self.信息:
                self.回调(self.信息)
            else:
                self.回调()
        return True


def py_select(widget, index):
    """游戏列表.设置选项 in Python (the index checked first)."""
    selection = widget.item_list[index]
    widget.clip.set_item_list(widget.item_list)
    widget.clip._default_selection = selection
    widget.clip._set_default_selection()


def strip(cls, board, font):
    rng = random.Random(5)
    buttons = []
    for k in range(BUTTONS):
        rect = an.游戏矩形(20 + 100 * k, 118 + 100 * k, 500, 580)
        b = cls(board, rect, f"分镜{k}", lambda *a: None, font, 序号=k, 权重=1, 信息={"k": k})
        b.设置波形图([round(rng.random(), 2) for _ in range(BARS)], BARS)
        buttons.append(b)
    return buttons


def main():
    pygame.init()
    screen = an.游戏屏幕(1280, 720)
    board = Board(screen)
    board.帧切割阈值 = 10  # what the timeline's canvas holds for its buttons
    font = an.游戏字体(screen, 字体大小=12, 颜色=(235, 235, 235))
    ours, twins = strip(an.联合按钮, board, font), strip(PyButton, board, font)

    header("druv", "Python")

    def frame(buttons):
        def run():
            for b in buttons:
                b.绘制()
        return run

    compare("frame: 12 buttons drawn", frame(ours), frame(twins), unit="µs")

    point = ours[5].矩形.to_rect().center
    down = an.游戏事件(pygame.event.Event(pygame.MOUSEBUTTONDOWN, pos=point, button=1))
    up = an.游戏事件(pygame.event.Event(pygame.MOUSEBUTTONUP, pos=point, button=1))

    def click(buttons):
        def run():
            for b in buttons:
                b.鼠标按下(down)
            for b in buttons:
                b.鼠标弹起(up)
        return run

    compare("click dispatched to 12 buttons", click(ours), click(twins), unit="µs")

    items = an.列表((f"片段{k}", f"#p{k}") for k in range(60))
    hidden, shown = an.游戏矩形(-900, -600, 0, 400), an.游戏矩形(900, 1200, 100, 500)
    lst = an.游戏列表(screen, items, 隐藏矩形=hidden, 显示矩形=shown)
    twin = an.游戏列表(screen, items, 隐藏矩形=an.游戏矩形(-900, -600, 0, 400), 显示矩形=an.游戏矩形(900, 1200, 100, 500))
    k = iter(range(10**9))
    compare("游戏列表.设置选项 (60 items)", lambda: lst.设置选项(next(k) % 60), lambda: py_select(twin, next(k) % 60),
            unit="µs")
    pygame.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
