"""Tk shell demo: the pygame display embedded in a Tk window (窗口), with Tk
widgets beside the scene that steer it.

The host builds the 窗口, calls 容器 so SDL opens the display inside the
window's frame, then builds the 游戏屏幕 and the Tk widgets. Tk's event loop
(窗口.运行) drives the pygame frames through `after`:

    python examples/demo_shell.py                        # until the window closes
    python examples/demo_shell.py --frames 90 --out shell.png

With --frames it takes a scripted tour (types into the entry, picks a
colour, pauses and resumes, writes a note) and then saves a screenshot of the
whole window, Tk widgets and pygame pixels alike, and quits. Tk needs a
display: on Linux an X server (SDL is told to use its X11 driver).
"""
import argparse
import math
import os
import sys

SCENE = (540, 420)  # the pygame scene, left
PANEL = 220  # the Tk widgets' strip, right
BACKGROUND = (28, 32, 44)
PANEL_COLOUR = (52, 58, 74)
COLOURS = {"橙": (240, 150, 40), "绿": (60, 200, 120), "蓝": (70, 140, 240)}


class ShellDemo:
    def __init__(self, mix, frames=None, out=None):
        self.mix = mix
        self.frames, self.out = frames, out
        width, height = SCENE[0] + PANEL, SCENE[1]
        # 1. the window, 2. its frame for SDL, 3. the display inside it
        self.window = mix.窗口(宽度=width, 高度=height, 标题="druv Tk 演示")
        self.window.容器()
        self.window.root.update()  # the frame has its size before SDL takes it
        mix.开始游戏()
        self.screen = mix.游戏屏幕(width, height)
        self.font = mix.游戏字体(self.screen, 字体大小=28, 颜色=(250, 250, 250))

        # 4. the Tk widgets, placed over the right strip (made after the
        # frame, so they stack above it)
        x = SCENE[0] + 16
        self.title = mix.窗口标签(self.window, "Tk 控件", 背景颜色="#343a4a", 前景颜色="white")
        self.title.摆放(x, 12)
        self.entry = mix.窗口输入框(self.window, "你好，Tk", 宽度=20)
        self.entry.摆放(x, 44)
        self.entry.绑定输入事件(self.on_text)
        self.colours = mix.窗口列表(self.window, 宽度=10, 高度=3)
        for name in COLOURS:
            self.colours.添加("end", name)
        self.colours.摆放(x, 80)
        self.colours.clip.bind("<<ListboxSelect>>", self.on_colour)
        self.pause = mix.窗口按钮(self.window, "暂停", 宽度=8)
        self.pause.摆放(x, 150)
        self.pause.绑定点击事件(self.on_pause)
        self.notes = mix.窗口文本框(self.window, "笔记：", 宽度=22, 高度=5)
        self.notes.摆放(x, 196)
        self.counter = mix.窗口标签(self.window, "帧 0", 背景颜色="#343a4a", 前景颜色="#c0c8d8")
        self.counter.摆放(x, SCENE[1] - 36)

        self.text = self.entry.获取文本()
        self.colour = COLOURS["橙"]
        self.paused = False
        self.angle = 0.0
        self.count = 0
        self.tour = self.make_tour() if frames is not None else []

    # -- Tk callbacks ---------------------------------------------------------------

    def on_text(self, *_trace):
        self.text = self.entry.获取文本()
        print("输入:", repr(self.text), flush=True)

    def on_colour(self, _event=None):
        chosen = self.colours.clip.curselection()
        if chosen:
            name = self.colours.clip.get(chosen[0])
            self.colour = COLOURS[name]
            print("颜色:", name, flush=True)

    def on_pause(self):
        self.paused = not self.paused
        self.pause.修改文本("继续" if self.paused else "暂停")
        print("暂停" if self.paused else "继续", flush=True)

    def make_tour(self):
        def pick_green():
            self.colours.clip.selection_set(1)
            self.on_colour()

        return [
            lambda: self.entry.修改文本("窗口里的 pygame"),
            pick_green,
            self.pause.clip.invoke,
            self.pause.clip.invoke,
            lambda: (self.notes.修改文本("笔记：Tk 与 pygame 同窗"), print("笔记:", repr(self.notes.获取文本()))),
        ]

    # -- the pygame frame -----------------------------------------------------------

    def frame(self):
        for event in self.screen.事件():
            if event.类型 == self.mix.QUIT:
                self.window.退出()
                return
        if self.tour and self.count % 12 == 6:
            self.tour.pop(0)()
        t = self.count / 60
        screen = self.screen
        screen.填充(BACKGROUND)
        screen.长方形(PANEL_COLOUR, self.mix.游戏矩形(SCENE[0], SCENE[0] + PANEL, 0, SCENE[1]), 0)
        if not self.paused:
            self.angle = t * 2.0
        centre = (SCENE[0] // 2 + int(140 * math.cos(self.angle)), SCENE[1] // 2 + int(100 * math.sin(self.angle)))
        screen.圆形(self.colour, centre, 40, 0)
        label = self.font.渲染(self.text)
        label.移动(24, 24)
        screen.粘贴(label, label.矩形)
        screen.刷新()
        self.count += 1
        self.counter.修改文本(f"帧 {self.count}")
        if self.frames is not None and self.count >= self.frames:
            self.finish()
        else:
            self.window.root.after(16, self.frame)

    def finish(self):
        if self.out:
            self.window.root.update()
            save_screenshot(self.window.root, self.out)
            print("截图:", self.out, flush=True)
        self.window.退出()

    def run(self):
        self.window.root.after(0, self.frame)
        self.window.运行()
        self.mix.结束游戏()
        print(f"{self.count} frames", flush=True)


def save_screenshot(root, path):
    """The window's pixels as the screen shows them, both toolkits'."""
    from PIL import ImageGrab

    x, y = root.winfo_rootx(), root.winfo_rooty()
    box = (x, y, x + root.winfo_width(), y + root.winfo_height())
    xdisplay = os.environ.get("DISPLAY") if sys.platform.startswith("linux") else None
    ImageGrab.grab(bbox=box, xdisplay=xdisplay).save(path)


def prepare_environment():
    """SDL must draw into the Tk frame through the same windowing system as
    Tk: on Linux, X11 (a Wayland session reaches Tk through XWayland)."""
    if sys.platform.startswith("linux"):
        if not os.environ.get("DISPLAY"):
            raise SystemExit("the Tk demo needs an X display (DISPLAY is not set)")
        os.environ["SDL_VIDEODRIVER"] = "x11"
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")


def main(frames=None, out=None):
    prepare_environment()
    from druv import mix

    demo = ShellDemo(mix, frames, out)
    demo.run()
    return 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, help="frames to run on a scripted tour, then quit")
    parser.add_argument("--out", help="save a screenshot of the window to this PNG file at the end")
    args = parser.parse_args()
    sys.exit(main(args.frames, args.out))
