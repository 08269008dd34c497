"""The demo host: drives druv.mix and druv.animation frame by frame the way
a host program does.

By default it runs the storyboard session (demo_storyboard.py, its parts in
storyboard_session/): the example storyboard's shots narrated into WAV
files, their layers played by layer sprites above a timeline of waveform
buttons, the file dialogs, boxes and cloud library behind the button bar;
--video PATH exports the playback.

    python examples/demo.py                      # the storyboard session, in a window where a display exists
    python examples/demo.py --frames 90 --video story.mp4   # headless: 90 frames, exported to H.264
    python examples/demo.py --tk                 # the session inside a Tk window
    python examples/demo.py --basics             # components, blend modes and the input dialogs
    python examples/demo.py --shell              # Tk widgets beside the pygame display (demo_shell.py)
    python examples/demo.py --files              # pictures opened and a folder chosen (demo_files.py)
    python examples/demo.py --cloud              # requests behind the loading overlay (demo_cloud.py)
    python examples/demo.py --cloud-library      # the cloud library, its layer manager, icons (demo_cloud.py)
    python examples/demo.py --boxes              # the storyboard boxes (demo_boxes.py)
    python examples/demo.py --icons              # canvas icons (demo_icons.py)
    python examples/demo.py --narration          # shots spoken into WAVs (demo_narration.py)
    python examples/demo.py --timeline           # timeline buttons cut and stitched (demo_timeline.py)
    python examples/demo.py --layers --video shot.mp4  # a shot played by layer sprites (demo_layers.py)

Without a display (no DISPLAY or WAYLAND_DISPLAY on Linux, or --headless)
it runs on SDL's dummy driver: the session spreads the storyboard over
--frames frames, the basics take a scripted tour of the input dialogs, and
--out PATH saves the last frame as a PNG (the session, given --folder, saves
it there as demo.png). In a window every demo runs until it is closed (Esc
or the window's close button); --frames N stops it after N frames. No demo
plays sound, and none opens a sound device.
"""
import math
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))  # the demos beside this file
import host  # noqa: E402
from host import options  # noqa: E402

MODES = ("basics", "shell", "files", "cloud", "cloud_library", "archives", "boxes", "icons", "narration", "timeline",
         "layers")


def has_display():
    if sys.platform.startswith(("win", "darwin")):
        return True
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def parse_args(argv):
    parser = options.Parser(description=options.description(__doc__))
    parser.add_argument("--frames", type=options.count, default=None,
                        help="headless: the storyboard spread over N frames (default: its length at --fps); "
                             "in a window: stop after N frames (default: run until closed)")
    parser.add_argument("--out", help="save the last frame to this PNG file")
    parser.add_argument("--headless", action="store_true", help="no window even where a display exists")
    parser.add_argument("--fps", type=options.count, help="frame rate the host holds in a window (and of the video)")
    parser.add_argument("--tk", action="store_true", help="the storyboard session inside a Tk window")
    parser.add_argument("--video", help="also encode the frames into this video file (H.264, .mp4)")
    parser.add_argument("--story", help="the storyboard folder (角色.txt and shot documents; default: the example)")
    parser.add_argument("--folder", help="where the session keeps narration, media, records and, headless, "
                                         "demo.png (default: a temporary folder)")
    parser.add_argument("--basics", action="store_true", help="components, blend modes and the input dialogs")
    parser.add_argument("--shell", action="store_true", help="Tk widgets beside the pygame display")
    parser.add_argument("--files", action="store_true", help="pictures opened and an export folder chosen in dialogs")
    parser.add_argument("--cloud", action="store_true", help="cloud requests behind the loading overlay, in lists")
    parser.add_argument("--cloud-library", action="store_true",
                        help="the cloud library window: download a material, pick its layers, insert them as an icon")
    parser.add_argument("--boxes", action="store_true", help="the shot configuration and material generation boxes")
    parser.add_argument("--icons", action="store_true", help="canvas icons: pictures, GIF, video and text layers")
    parser.add_argument("--narration", action="store_true", help="three shots narrated by two roles, as bars")
    parser.add_argument("--timeline", action="store_true", help="the narrated shots as timeline buttons and a list")
    parser.add_argument("--archives", action="store_true", help="a material archive imported: preview and layers")
    parser.add_argument("--layers", action="store_true", help="a storyboard shot of three layers played by layer sprites")
    args = parser.parse_args(argv)
    session = args.tk or not any(getattr(args, mode) for mode in MODES)
    # checked before anything is narrated, played or written
    options.check(parser, out=args.out, video=args.video, folder=args.folder if session else None,
                  story=args.story if session else None)
    return args


import pygame  # noqa: E402
import pygame_gui  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter  # noqa: E402

from druv import mix  # noqa: E402
from host.dialog_panel import add_dialog_demo, handle_event  # noqa: E402
from host.media_strip import add_media_demo  # noqa: E402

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


# -- the host -------------------------------------------------------------------------


def place(component, scale, center, angle):
    """The component at `scale`, its unrotated box centred on `center`,
    turned by `angle` degrees about that centre."""
    component.缩放(scale)
    component.移动(center[0] - component.宽 // 2, center[1] - component.高 // 2)
    component.旋转(angle)



def main(argv=None):
    args = parse_args(argv)
    headless = args.headless or not has_display()
    host.prepare(headless)
    out = args.out
    if args.tk or not any(getattr(args, mode) for mode in MODES):
        import storyboard_session
        from host.narration import STORY

        story = args.story or STORY
        if args.tk:
            return storyboard_session.run_tk(args.frames, args.out, args.video, args.fps or 30, story, args.folder)
        return storyboard_session.run(args.frames, out, args.video, args.fps or 30, headless, story, args.folder)
    if args.files:
        import demo_files

        return demo_files.run(args.frames, out, headless=headless)
    if args.shell:
        import demo_shell

        return demo_shell.run(args.frames, args.out)
    if args.cloud or args.cloud_library:
        import demo_cloud

        return demo_cloud.run(args.frames, out, library=args.cloud_library, headless=headless)
    if args.archives:
        import demo_archives

        return demo_archives.run(args.frames, out, headless=headless)
    if args.boxes:
        import demo_boxes

        return demo_boxes.run(args.frames, out, headless=headless)
    if args.icons:
        import demo_icons

        return demo_icons.run(args.frames, out, headless=headless)
    if args.narration:
        import demo_narration

        return demo_narration.run(args.frames, out, headless=headless)
    if args.timeline:
        import demo_timeline

        return demo_timeline.run(args.frames, out, headless=headless)
    if args.layers:
        import demo_layers

        return demo_layers.run(args.frames, out, args.video, fps=args.fps or (30 if headless else 60),
                               headless=headless)
    fps = args.fps or 60
    cycle = args.frames or (5 * fps)  # frames of one round of the animation
    frames = args.frames or (cycle if headless else None)  # a window runs until it is closed
    with tempfile.TemporaryDirectory(prefix="druv-demo-") as folder:
        return host.run(lambda screen: Basics(screen, folder, frames, cycle, fps, headless, out, args.video),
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


if __name__ == "__main__":
    sys.exit(main())
