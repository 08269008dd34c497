"""Canvas icon demo: a host canvas with a picture, a GIF, a video and a text
icon (图标), moved, scaled and rotated frame by frame, the video pasted in a
blend mode, and the developer overlay of a group of two icons. The picture
answers the pointer: a double click opens its menu, 添加动画 stores a state,
the state panel switches between states, a drag moves it, the wheel scales it.

The host keeps a canvas object (画板, host.Canvas) that the icons call: its
screen, a temporary folder for the icons' derived files (first frames,
palette copies), its canvas size, flags and the layer commands, which it
prints and carries out on the icon picked (the order of the layers, the
group, the lock, a reset, a delete, a position and a scale typed into the
menu's dialogs), or says what a host would do. GIF and video icons
are played the way the layer sprites play them: 更新内容 with the time, then
缩放 / 旋转 / 移动 as the program (系统=True) from design units (初始=True),
then 系统绘制.

    python examples/demo_icons.py                       # a window where a display exists
    python examples/demo_icons.py --frames 120 --out icons.png   # headless

A headless run takes a scripted tour of real pointer events through
游戏屏幕.事件(), printing what the host sees, and prints each icon's
description and record size at the end.
"""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
import pygame  # noqa: E402

DESIGN = host.DESIGN
FPS = 30  # headless too: the icon tells a double selection by pygame's clock
HEADLESS_FRAMES = 120
REACH = 24  # pixels of an icon that stay in the window, and its smallest side under the wheel


def _modules():
    from druv import animation, mix

    return mix, animation


# -- media the demo shows (made here, so it needs no files of its own) -------------------


def make_media(folder, font):
    from PIL import Image, ImageDraw, ImageFont
    import cv2
    import numpy

    paths = {}
    star = Image.new("RGBA", (180, 180), (0, 0, 0, 0))
    points = [(90 + (80 if k % 2 == 0 else 34) * math.cos(math.pi / 2 + k * math.pi / 5),
               90 - (80 if k % 2 == 0 else 34) * math.sin(math.pi / 2 + k * math.pi / 5)) for k in range(10)]
    ImageDraw.Draw(star).polygon(points, fill=(250, 200, 60, 255), outline=(140, 90, 10, 255))
    paths["picture"] = os.path.join(folder, "star.png")
    star.save(paths["picture"])

    frames = []
    for k in range(8):  # a spinner: one bright spoke walks round
        f = Image.new("RGBA", (120, 120), (0, 0, 0, 0))
        d = ImageDraw.Draw(f)
        for s in range(8):
            a = s * math.pi / 4
            colour = (90, 200, 255, 255) if s == k else (60, 80, 110, 255)
            d.line([(60 + 20 * math.cos(a), 60 + 20 * math.sin(a)), (60 + 52 * math.cos(a), 60 + 52 * math.sin(a))],
                   fill=colour, width=9)
        frames.append(f)
    paths["gif"] = os.path.join(folder, "spinner.gif")
    frames[0].save(paths["gif"], save_all=True, append_images=frames[1:], duration=100, loop=0, disposal=2)

    paths["video"] = os.path.join(folder, "sweep.avi")
    # bytes: OpenCV crashes on a str holding a byte that was no UTF-8
    writer = cv2.VideoWriter(os.fsencode(paths["video"]), cv2.VideoWriter_fourcc(*"MJPG"), 15, (240, 136))
    for k in range(45):  # a colour band sweeping across
        frame = numpy.zeros((136, 240, 3), numpy.uint8)
        frame[:, :] = (120, 40, 40)
        x = int(k / 44 * 200)
        frame[:, x:x + 40] = (40, 220, 250)
        writer.write(frame)
    writer.release()

    text = Image.new("RGBA", (320, 70), (0, 0, 0, 0))
    ImageDraw.Draw(text).text((6, 6), "图标演示", font=ImageFont.truetype(font, 52), fill=(240, 240, 240, 255))
    paths["text"] = os.path.join(folder, "text.png")
    text.save(paths["text"])
    return paths


# -- the demo --------------------------------------------------------------------------------


class IconDemo(host.Demo):
    """Four icons on the host canvas, what each frame does with them, and how
    the host hands its pointer and keyboard events to the active icon.
    `cycle`: frames of one round of the played icons."""

    def __init__(self, screen, canvas, paths, cycle):
        _, an = _modules()
        self.screen, self.canvas, self.cycle = screen, canvas, cycle
        self.scripted = host.Tour()  # the tour, once a headless run asks for it

        def icon(kind, number, x, y, **kw):
            return an.图标(an.字典({"文件": paths[kind]}), canvas, 横坐标=x, 纵坐标=y, 编号=number, **kw)

        self.picture = icon("picture", 1, 140, 120, info={"name": "星星"})
        self.gif = icon("gif", 2, 620, 110, 系统=True)
        self.video = icon("video", 3, 360, 380, 系统=True)
        self.video.模式 = "滤色"  # blends with what lies under it
        self.text = icon("text", 4, 820, 520, 宽度=320, 高度=70, info={"name": "标题"})
        self.text.设置文本("图标演示")
        self.text.锁 = True  # user moves are refused
        canvas.图标列表 = [self.text, self.picture, self.gif, self.video]  # drawn in this order
        canvas.组合图标 = [self.picture, self.text]
        for member in canvas.组合图标:
            canvas.标记相对坐标(member)
        self.pickable = (self.picture, self.text)  # what the user can pick
        self.active = None

    @property
    def editable(self):
        """The icons the user can pick that are on the canvas (its menu's
        删除 takes one off), topmost first."""
        return [icon for icon in reversed(self.canvas.图标列表) if icon in self.pickable]

    # -- the host's event routing --

    def handle(self, event, taken):
        """One 游戏事件 of the frame: presses go to the open menu, then the
        state panel, then the icon under the pointer. The tour stops as soon
        as the user acts: its steps press where the menu and the state panel
        were when it posted them, which the user may have closed. What the
        UI took (a dialog's button over an icon) is not the canvas's, and
        while a dialog holds the canvas (画布激活 false: the menu's
        设置坐标, 设置比例 and 循环动画 ask for a number) the canvas takes
        nothing."""
        if self.scripted and by_user(event):
            self.scripted.stop()
            print("导览停止：用户操作", flush=True)
        if taken or not self.canvas.画布激活:
            return
        if self.active is not None and self.active not in self.canvas.图标列表:  # its menu's 删除
            self.active = None
        kind, icon = event.类型, self.active
        if kind == pygame.MOUSEBUTTONDOWN and event.按钮 == 1:
            if icon is not None and icon.当前菜单:
                row = icon.当前菜单.获取点击项(event.坐标)
                label = icon.按钮列表[row] if 0 <= row < len(icon.按钮列表) else None
                if icon.处理图标菜单(event):
                    print(f"菜单：{label}", flush=True)
                    return
            if icon is not None and icon.图标状态选项 and icon.处理图标状态(event):
                panel = icon.图标状态选项
                row = panel.选项列表[panel.选中项] if panel else "当前"
                print(f"状态：{row}（共 {len(icon.状态列表)} 个）", flush=True)
                return
            for candidate in self.editable:
                if candidate.检查(event):
                    self.pick(candidate, event)
                    return
            if icon is not None:
                self.release()
        elif icon is None:
            return
        elif kind == pygame.MOUSEMOTION and event.event.buttons[0]:
            icon.鼠标移动(event)
            self.within_reach(icon)
        elif kind == pygame.MOUSEBUTTONUP:
            icon.鼠标弹起(event)
            icon.移动锚点 = None
            self.within_reach(icon)
        elif kind == pygame.MOUSEWHEEL:
            if event.纵坐标 < 0 and min(icon.宽, icon.高) * (1 + event.纵坐标 / 10 / icon.scale_ratio) < REACH:
                return  # no smaller than a pointer can still grab
            icon.鼠标缩放(event, 缩放中心=icon.中心)
            self.within_reach(icon)
        elif kind == pygame.KEYDOWN:
            icon.键盘微调(event)

    def within_reach(self, icon):
        """The icon moved back so that REACH pixels of it each way stay in the
        window: dragged past an edge and let go there, it can still be
        picked up again."""
        width, height = self.screen.screen.get_size()
        x = min(max(icon.x, REACH - icon.宽), width - REACH)
        y = min(max(icon.y, REACH - icon.高), height - REACH)
        if (x, y) != (icon.x, icon.y):
            icon.移动至目标(x, y)

    def panels(self):
        """The active icon's state panel and menu, which the host draws
        under the UI, then the dialogs the icons' menus opened."""
        out = []
        icon = self.active
        if icon is not None and icon.图标状态选项:
            out.append((None, self.release))
        if icon is not None and icon.当前菜单:
            out.append((None, icon.取消菜单))
        for each in self.canvas.图标列表:
            for name in ("图层坐标设置", "图层比例设置", "循环次数输入框"):
                dialog = getattr(each, name, None)
                if dialog and dialog.可见:
                    out.append((dialog.面板.clip, dialog.隐藏))
        return out

    def release(self):
        """The active icon let go: its menu and state panel close."""
        self.active.取消激活()
        self.active = self.canvas.当前图标 = None

    def pick(self, icon, event):
        if self.active is not icon:
            if self.active is not None:
                self.active.取消激活()
            self.active = self.canvas.当前图标 = icon
            icon.激活 = True
        icon.移动锚点 = (event.坐标[0] - icon.x, event.坐标[1] - icon.y)
        had_menu = icon.当前菜单
        icon.选中()
        if icon.当前菜单 and icon.当前菜单 is not had_menu:
            print(f"选中 {icon.别名}，菜单：{'、'.join(icon.按钮列表)}", flush=True)

    # -- frames --

    def play(self, i, frames):
        t = i / 15  # seconds of playback at 15 frames a second
        u = i / max(frames - 1, 1)
        # the text layer is locked: this drag is refused
        self.text.移动(0, 0)
        # played icons: the frame for the time, then placed from design units
        for icon, scale, angle, place in (
            (self.gif, 0.8 + 0.5 * u, 0, (620, 110)),
            (self.video, 1.2, round(10 * math.sin(u * math.pi * 2), 6) + 0.0, (360, 380)),  # 0.0, not -2.4e-15 or -0.0
        ):
            if not icon.更新内容(0, t % 3):
                continue
            icon.缩放(scale, 初始=True, 系统=True)
            icon.旋转(angle, 初始=True, 系统=True)
            icon.移动(*place, 初始=True, 系统=True)

    def draw(self, frame):
        self.play(frame % self.cycle, self.cycle)
        self.screen.填充(host.LIGHT_BACKGROUND)
        for icon in self.canvas.图标列表:  # bottom first
            if icon is self.video:
                icon.系统绘制(self.screen)
            else:
                icon.绘制()
        if self.active is not None and self.active not in self.canvas.图标列表:
            self.active = None
        if self.active is not None:  # the host draws the open menu and state panel
            if self.active.图标状态选项:
                self.active.图标状态选项.绘制(self.screen)
            if self.active.当前菜单:
                self.active.当前菜单.绘制(self.screen)

    # -- a scripted tour of real pointer events --

    def tour(self, frames):
        """Real pointer events, a step at least 300 ms of pygame's clock
        after the one before (the icon tells a double selection by it)."""
        icon = self.picture

        # each step posts its events at once, so each is done (True) at once
        def post(kind, **fields):
            pygame.event.post(pygame.event.Event(kind, tour=True, **fields))
            return True

        def click(point, times=1):
            for _ in range(times):
                post(pygame.MOUSEBUTTONDOWN, pos=point, button=1)
                post(pygame.MOUSEBUTTONUP, pos=point, button=1)
            return True

        def menu_row(label):
            menu = icon.当前菜单
            row = icon.按钮列表.index(label)
            return (menu.start_x + 20, menu.option_start_y + row * menu.项高度 + menu.项高度 // 2)

        def panel_row(row):
            panel = icon.图标状态选项
            return (panel.横坐标() + 20, panel.纵坐标() + row * panel.项高度 + 15)

        def drag(by):
            x, y = icon.中心
            post(pygame.MOUSEBUTTONDOWN, pos=(x, y), button=1)
            post(pygame.MOUSEMOTION, pos=(x + by[0], y + by[1]), rel=by, buttons=(1, 0, 0))
            return post(pygame.MOUSEBUTTONUP, pos=(x + by[0], y + by[1]), button=1)

        steps = [
            lambda: click(icon.中心, times=2),  # a double selection opens the menu
            lambda: click(menu_row("添加动画")),  # state 0: the look now
            lambda: drag((160, 40)),  # state 0 edited
            lambda: click(icon.中心, times=2),
            lambda: click(menu_row("添加动画")),  # a new state 0 before it
            lambda: click(panel_row(2)),  # "当前": the live look again
            lambda: click(panel_row(1)),  # state 1
            lambda: post(pygame.MOUSEWHEEL, x=0, y=3, flipped=False),
            lambda: post(pygame.KEYDOWN, key=pygame.K_RIGHT, mod=0, unicode="", scancode=0),
        ]
        every = max(frames // (len(steps) + 1), FPS // 3 + 1)
        self.scripted = host.Tour(steps, every=every, first=every // 2)
        return self.scripted

    def finish(self, frames):
        for icon in sorted(self.canvas.图标列表, key=lambda icon: icon.编号):
            print(str(icon), end="")
            print(f"  记录键数：{len(icon.报告())}", flush=True)


USER_INPUT = (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP, pygame.MOUSEWHEEL, pygame.KEYDOWN, pygame.TEXTINPUT)


def by_user(event):
    """A press, a drag, the wheel or a key that the tour did not post."""
    raw = event.event
    if getattr(raw, "tour", False):
        return False
    return raw.type in USER_INPUT or (raw.type == pygame.MOUSEMOTION and any(raw.buttons))


def run(frames=None, out=None, headless=None):
    """The icons on the host canvas; see host.run (a headless run given no
    count runs HEADLESS_FRAMES)."""
    frames, headless = host.frame_count(frames, headless, HEADLESS_FRAMES)
    mix, _ = _modules()

    with tempfile.TemporaryDirectory(prefix="druv-icons-") as folder:
        def build(screen):
            canvas = host.Canvas(screen, folder, *DESIGN, 开发者模式=True)  # the developer rings of the group
            return IconDemo(screen, canvas, make_media(folder, mix.font_file()), cycle=frames or 10 * FPS)

        return host.run(build, "druv 图标演示", frames=frames, out=out, fps=FPS, headless=headless, paced=True)


def main(argv=None):
    args = host.options.parse(__doc__, argv)
    return run(args.frames, args.out, args.headless)


if __name__ == "__main__":
    sys.exit(main())
