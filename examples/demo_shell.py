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
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402

SCENE = (540, 420)  # the pygame scene, left
PANEL = 220  # the Tk widgets' strip, right
BACKGROUND = (28, 32, 44)
PANEL_COLOUR = (52, 58, 74)
COLOURS = {"橙": (240, 150, 40), "绿": (60, 200, 120), "蓝": (70, 140, 240)}
FRAME_MS = 16  # Tk's event loop runs a frame every so many milliseconds


class ShellDemo(host.Demo):
    """The scene on the pygame display inside the window's frame, and the
    Tk widgets beside it (made after the frame, so they stack above it)."""

    def __init__(self, mix, window, screen):
        self.mix, self.window, self.screen = mix, window, screen
        self.font = mix.游戏字体(screen, 字体大小=28, 颜色=(250, 250, 250))
        x = SCENE[0] + 16
        self.title = mix.窗口标签(window, "Tk 控件", 背景颜色="#343a4a", 前景颜色="white")
        self.title.摆放(x, 12)
        self.entry = mix.窗口输入框(window, "你好，Tk", 宽度=20)
        self.entry.摆放(x, 44)
        self.entry.绑定输入事件(self.on_text)
        self.colours = mix.窗口列表(window, 宽度=10, 高度=3)
        for name in COLOURS:
            self.colours.添加("end", name)
        self.colours.摆放(x, 80)
        self.colours.clip.bind("<<ListboxSelect>>", self.on_colour)
        self.pause = mix.窗口按钮(window, "暂停", 宽度=8)
        self.pause.摆放(x, 150)
        self.pause.绑定点击事件(self.on_pause)
        self.notes = mix.窗口文本框(window, "笔记：", 宽度=22, 高度=5)
        self.notes.摆放(x, 196)
        self.counter = mix.窗口标签(window, "帧 0", 背景颜色="#343a4a", 前景颜色="#c0c8d8")
        self.counter.摆放(x, SCENE[1] - 36)

        self.text = self.entry.获取文本()
        self.colour = COLOURS["橙"]
        self.paused = False
        self.angle = 0.0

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

    def tour(self, frames):
        """Types into the entry, picks a colour, pauses and resumes, writes a
        note: a step every 12 frames."""

        def pick_green():
            self.colours.clip.selection_set(1)
            self.on_colour()

        def note():
            self.notes.修改文本("笔记：Tk 与 pygame 同窗")
            print("笔记:", repr(self.notes.获取文本()))

        steps = [lambda: self.entry.修改文本("窗口里的 pygame"), pick_green, self.pause.clip.invoke,
                 self.pause.clip.invoke, note]
        return host.Tour([lambda step=step: step() or True for step in steps], every=12, first=6)

    # -- the pygame frame -----------------------------------------------------------

    def draw(self, frame):
        screen = self.screen
        screen.填充(BACKGROUND)
        screen.长方形(PANEL_COLOUR, self.mix.游戏矩形(SCENE[0], SCENE[0] + PANEL, 0, SCENE[1]), 0)
        if not self.paused:
            self.angle = frame / 60 * 2.0
        centre = (SCENE[0] // 2 + int(140 * math.cos(self.angle)), SCENE[1] // 2 + int(100 * math.sin(self.angle)))
        screen.圆形(self.colour, centre, 40, 0)
        label = self.font.渲染(self.text)
        label.移动(24, 24)
        surface = screen.screen
        surface.set_clip((0, 0, SCENE[0] - 24, SCENE[1]))  # a long text ends at the scene's edge, not on the Tk column
        screen.粘贴(label, label.矩形)
        surface.set_clip(None)

    def after_frame(self, frame):
        self.counter.修改文本(f"帧 {frame + 1}")


def run(frames=None, out=None):
    """The window until it is closed; with `frames`, that many frames on
    the scripted tour, then a screenshot of the whole window (Tk widgets and
    pygame pixels alike) into `out` when given."""
    host.prepare_tk()
    from druv import mix

    width, height = SCENE[0] + PANEL, SCENE[1]
    # the window, its frame for SDL, then the display inside it
    window = mix.窗口(宽度=width, 高度=height, 标题="druv Tk 演示")
    window.容器()
    window.root.update()  # the frame has its size before SDL takes it
    screen = host.open_screen(size=(width, height))
    demo = ShellDemo(mix, window, screen)
    loop = host.Loop(screen, demo, frames=frames, tour=demo.tour(frames) if frames is not None else None)

    def screenshot():
        if out:
            host.save_frame(screen, out, False, window)
            print("截图:", out, flush=True)

    count = host.drive_tk(window, loop, FRAME_MS, at_end=screenshot)
    mix.结束游戏()
    print(f"{count} frames", flush=True)
    return 0


def main(argv=None):
    args = host.options.parse(__doc__, argv)
    return run(args.frames, args.out)


if __name__ == "__main__":
    sys.exit(main())
