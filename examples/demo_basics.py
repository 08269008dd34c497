"""Basics demo (demo.py --basics): components (游戏组件) moved, scaled and
turned, a blend mode, shapes and text, a background task whose result (a
preview card) shows over everything, and the input dialogs, one button each.
A headless run takes a scripted tour of the dialogs; with a video, one round
of the animation is encoded (a waveform strip runs along the bottom).
"""
import math
import os
import tempfile
import time

import host
import pygame
import pygame_gui
from host.dialog_panel import add_dialog_demo, handle_event
from host.media_strip import add_media_demo
from PIL import Image, ImageDraw, ImageFilter

from druv import mix

DESIGN = host.DESIGN  # the layout's design size, in design units


# -- pictures the demo loads ------------------------------------------------------


def make_pictures(folder):
    """A few PNG files to load as components: a badge, a star and a backdrop
    gradient (made here, so the demo needs no files of its own)."""
    paths = {}

    badge = Image.new("RGBA", (220, 220), (0, 0, 0, 0))
    d = ImageDraw.Draw(badge)
    d.ellipse((10, 10, 210, 210), fill=(240, 170, 40, 255), outline=(120, 60, 10, 255), width=8)
    d.polygon([(50, 95), (130, 95), (130, 60), (185, 110), (130, 160), (130, 125), (50, 125)],
              fill=(120, 60, 10, 255))  # an arrow, so the turning shows
    paths["badge"] = os.path.join(folder, "badge.png")
    badge.save(paths["badge"])

    star = Image.new("RGBA", (200, 200), (0, 0, 0, 0))
    d = ImageDraw.Draw(star)
    points = []
    for k in range(10):
        r = 95 if k % 2 == 0 else 40
        a = math.pi / 2 + k * math.pi / 5
        points.append((100 + r * math.cos(a), 100 - r * math.sin(a)))
    d.polygon(points, fill=(70, 160, 240, 255), outline=(20, 60, 120, 255))
    paths["star"] = os.path.join(folder, "star.png")
    star.save(paths["star"])

    bar = Image.new("RGBA", (640, 180))
    for x in range(640):
        t = x / 639
        ImageDraw.Draw(bar).line([(x, 0), (x, 179)], fill=(int(255 * t), 80, int(255 * (1 - t)), 255))
    paths["gradient"] = os.path.join(folder, "gradient.png")
    bar.save(paths["gradient"])
    return paths


def preview_picture(logo_path, size):
    """Background task: a framed, softened thumbnail of the package logo (a
    Pillow image); the frame step shows it over everything as the preview."""
    time.sleep(0.05)  # work a host would do off the UI thread
    with Image.open(logo_path) as src:
        logo = src.convert("RGBA").resize((size, size), Image.LANCZOS)
    card = Image.new("RGBA", (size + 16, size + 16), (250, 250, 250, 255))
    card.paste(logo, (8, 8), logo)
    shadow = card.filter(ImageFilter.GaussianBlur(1))
    ImageDraw.Draw(shadow).rectangle((0, 0, size + 15, size + 15), outline=(40, 40, 40, 255), width=2)
    return shadow


# -- the demo -------------------------------------------------------------------------


def place(component, scale, center, angle):
    """The component at `scale`, its unrotated box centred on `center`,
    turned by `angle` degrees about that centre."""
    component.缩放(scale)
    component.移动(center[0] - component.宽 // 2, center[1] - component.高 // 2)
    component.旋转(angle)


def run(frames=None, out=None, video=None, fps=60, headless=False):
    """The demo: `frames` of the whole run (in a window None runs until it
    is closed), one round of the animation as long as those frames (5 s at
    `fps` when not given), which `video` records; see host.run."""
    cycle = frames or (5 * fps)  # frames of one round of the animation
    frames = frames or (cycle if headless else None)  # a window runs until it is closed
    with tempfile.TemporaryDirectory(prefix="druv-demo-") as folder:
        return host.run(lambda screen: Basics(screen, folder, frames, cycle, fps, headless, out, video),
                        "druv 演示", frames=frames, out=out, fps=fps, headless=headless, at=(60, 40))


class Basics(host.Demo):
    """Components moved, scaled and turned, a blend mode, shapes, text, a
    background task and the input dialogs. `frames`: of the whole run
    (None: until the window closes); `cycle`: of one round of the
    animation, which a `video` records."""

    background = host.BACKGROUND

    def __init__(self, screen, folder, frames, cycle, fps, headless, out, video):
        self.screen, self.frames, self.cycle, self.fps = screen, frames, cycle, fps
        self.headless, self.out = headless, out
        px = self.px = screen.标准数据转实际画板  # design units → canvas pixels
        self.w, self.h = int(screen.宽), int(screen.高)
        paths = make_pictures(folder)
        self.badge = mix.游戏组件(paths["badge"])
        self.star = mix.游戏组件(paths["star"])
        self.gradient = mix.游戏组件(paths["gradient"])
        self.logo = mix.游戏组件(mix.logo_file())
        # the design layout, shown at the fit ratio
        for c in (self.badge, self.star, self.gradient, self.logo):
            c.缩放(screen.适配比例)
        self.logo.移动(px(40), px(40))

        self.title = mix.游戏字体(screen, 字体大小=22, 颜色=(250, 250, 250)).渲染("druv 演示：移动、缩放、旋转、混合粘贴")
        self.title.移动(px(130), px(48))

        # a little UI, updated and drawn by the frame step
        ui = screen.ui_manager
        panel = pygame_gui.elements.UIPanel(pygame.Rect(self.w - px(300), px(20), px(280), px(150)), manager=ui)
        self.label = pygame_gui.elements.UILabel(pygame.Rect(px(10), px(10), px(250), px(36)), "帧 0", manager=ui,
                                                 container=panel)
        self.button = pygame_gui.elements.UIButton(pygame.Rect(px(10), px(60), px(250), px(50)), "暂停 / 继续",
                                                   manager=ui, container=panel)
        self.paused = False

        # the input dialogs, one button each; a headless run takes a scripted tour
        self.dialogs = add_dialog_demo(screen, host.Board(screen, *DESIGN), DESIGN[0] - 320, 180)

        # a waveform strip along the bottom; with --video every frame of one
        # round is kept (a window runs on until it is closed)
        self.strip = add_media_demo(screen, 40, DESIGN[1] - 130)
        self.recorder = host.Recorder(screen, video)

        screen.启动任务("预览", preview_picture, (mix.logo_file(), px(96)), {"位置": "右下"})

    def tour(self, frames):
        """The dialogs' tour, ending with every dialog closed; a step waits
        for what the one before it started to show up."""
        steps = self.dialogs.tour()[:-1]
        every = max(self.cycle // (len(steps) + 1), 1)
        return host.Tour(steps, every=every, first=every)

    def panels(self):
        return self.dialogs.panels()

    def handle(self, event, taken):
        if event.类型 == pygame_gui.UI_BUTTON_PRESSED and event.元素 is self.button:
            self.paused = not self.paused
        handle_event(event)

    def update(self):
        """The background task's result: the preview, shown over everything."""
        result = self.screen.查询结果()
        if result is not None:
            self.show_preview(result[1])

    def show_preview(self, picture):
        screen, px = self.screen, self.px
        screen.preview_image = screen.pillow_to_image(picture)
        screen.preview_image_x = self.w - screen.preview_image.get_width() - px(24)
        screen.preview_image_y = self.h - screen.preview_image.get_height() - px(24)

    def draw(self, frame):
        """The host fills, then pastes its components."""
        screen, px, w, h = self.screen, self.px, self.w, self.h
        t = (frame % self.cycle) / max(self.cycle - 1, 1)
        for k in range(0, w, px(80)):
            screen.线((40, 46, 64), (k, 0), (k, h), 2)  # 2 design units: a line at any ratio
        screen.长方形((90, 100, 130), mix.游戏矩形(px(20), w - px(20), px(20), h - px(20)), 3)

        if not self.paused:
            # scale first, place the unrotated box, then turn about its centre
            place(self.badge, screen.适配比例 * (0.7 + 0.4 * math.sin(t * math.pi)),
                  (px(200) + int(px(640) * t), px(230)), -300 * t)
            place(self.star, screen.适配比例 * (0.6 + 0.6 * t), (px(880), px(430)), 540 * t)
            # the gradient slides in from the left edge, half off-screen at first
            self.gradient.移动(int(-px(320) + px(700) * t), px(420))

        badge = self.badge
        screen.粘贴(self.logo, self.logo.矩形)
        screen.粘贴(self.title, self.title.矩形)
        screen.粘贴(self.star, self.star.矩形)
        screen.粘贴(badge, badge.矩形)
        screen.粘贴(self.gradient, self.gradient.矩形, "screen")  # blends with what lies under it
        screen.圆形((250, 250, 250), (badge.x + badge.宽 // 2, badge.y + badge.高 // 2), 6, 0)
        self.strip.draw(frame / self.fps)
        self.label.set_text(f"帧 {frame + 1} / {self.frames}" if self.frames else f"帧 {frame + 1}")

    def after_frame(self, frame):
        if frame < self.cycle:
            self.recorder.capture()

    def finish(self, frames):
        # let the preview land even on a very short run
        deadline = time.monotonic() + 2
        while self.screen.preview_image is None and time.monotonic() < deadline:
            result = self.screen.查询结果()
            if result is not None:
                self.show_preview(result[1])
                self.screen.刷新()
            time.sleep(0.01)
        self.status = 1 if self.recorder.finish(self.fps) is False else 0

    def end_line(self, frames):
        line = f"{frames} frames at fit ratio {self.screen.适配比例:g} ({self.w} x {self.h})"
        if self.out:
            return line + f"; last frame saved to {os.path.abspath(self.out)}"
        if self.headless:
            return line + "; last frame not saved (--out PATH saves it)"
        return line
