"""The demo host: drives druv.mix and druv.animation frame by frame the way
a host program does.

By default it runs the storyboard session (demo_storyboard.py): the example
storyboard's shots narrated into WAV files, their layers played by layer
sprites above a timeline of waveform buttons, the file dialogs, boxes and
cloud library behind the button bar; --video PATH exports the playback.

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
import options  # noqa: E402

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


os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402
import pygame_gui  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter  # noqa: E402

from demo_dialogs import Board, add_dialog_demo, handle_event  # noqa: E402
from demo_media import add_media_demo  # noqa: E402
from druv import mix  # noqa: E402

DESIGN = (1280, 720)  # the layout's design size, in design units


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
    if headless:
        os.environ["SDL_VIDEODRIVER"] = "dummy"  # read when pygame starts its display
    # No demo plays sound: SDL's dummy sound driver keeps pygame.init from
    # opening the machine's sound device (and ALSA from complaining where
    # there is none).
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    out = args.out
    if args.tk or not any(getattr(args, mode) for mode in MODES):
        import demo_storyboard

        story = args.story or demo_storyboard.STORY
        if args.tk:
            return demo_storyboard.run_tk(args.frames, args.out, args.video, args.fps or 30, story, args.folder)
        return demo_storyboard.run(args.frames, out, args.video, args.fps or 30, headless, story, args.folder)
    if args.files:
        import demo_files

        return demo_files.run(args.frames, out)
    if args.shell:
        import demo_shell

        return demo_shell.main(args.frames, args.out)
    if args.cloud or args.cloud_library:
        import demo_cloud

        return demo_cloud.run(args.frames, out, library=args.cloud_library)
    if args.archives:
        import demo_archives

        return demo_archives.run(args.frames, out)
    if args.boxes:
        import demo_boxes

        return demo_boxes.run(args.frames, out)
    if args.icons:
        import demo_icons

        return demo_icons.main(args.frames if args.frames or not headless else 120, out)
    if args.narration:
        import demo_narration

        return demo_narration.run(args.frames, out, headless=headless)
    if args.timeline:
        import demo_timeline

        return demo_timeline.run(args.frames, out, headless=headless)
    if args.layers:
        import demo_layers

        frames = args.frames if args.frames or not headless else 90
        return demo_layers.main(frames, out, args.video, fps=args.fps or 60 if not headless else 30, headless=headless)
    return basics(args, headless, out)


def basics(args, headless, out):
    """Components moved, scaled and turned, a blend mode, shapes, text, a
    background task and the input dialogs."""
    fps = args.fps or 60
    mix.开始游戏()
    screen = mix.游戏屏幕(*DESIGN, 初识横坐标=60, 初识纵坐标=40)
    screen.设置标题("druv 演示")
    px = screen.标准数据转实际画板  # design units → canvas pixels
    w, h = int(screen.宽), int(screen.高)

    cycle = args.frames or (5 * fps)  # frames of one round of the animation
    frames = args.frames or (cycle if headless else None)  # a window runs until it is closed
    with tempfile.TemporaryDirectory(prefix="druv-demo-") as folder:
        paths = make_pictures(folder)
        badge = mix.游戏组件(paths["badge"])
        star = mix.游戏组件(paths["star"])
        gradient = mix.游戏组件(paths["gradient"])
        logo = mix.游戏组件(mix.logo_file())
        # the design layout, shown at the fit ratio
        for c in (badge, star, gradient, logo):
            c.缩放(screen.适配比例)
        logo.移动(px(40), px(40))

        title = mix.游戏字体(screen, 字体大小=22, 颜色=(250, 250, 250)).渲染("druv 演示：移动、缩放、旋转、混合粘贴")
        title.移动(px(130), px(48))

        # a little UI, updated and drawn by the frame step
        ui = screen.ui_manager
        panel = pygame_gui.elements.UIPanel(pygame.Rect(w - px(300), px(20), px(280), px(150)), manager=ui)
        label = pygame_gui.elements.UILabel(pygame.Rect(px(10), px(10), px(250), px(36)), "帧 0", manager=ui,
                                            container=panel)
        button = pygame_gui.elements.UIButton(pygame.Rect(px(10), px(60), px(250), px(50)), "暂停 / 继续",
                                              manager=ui, container=panel)

        # the input dialogs, one button each; a headless run takes a scripted tour
        dialogs = add_dialog_demo(screen, Board(screen, *DESIGN), DESIGN[0] - 320, 180)
        tour = dialogs.tour()[:-1] if headless else []  # ends with every dialog closed
        tour_every = max(cycle // (len(tour) + 1), 1) if tour else 0
        last_step = 0

        # a waveform strip along the bottom; with --video every frame of one
        # round is kept (a window runs on until it is closed)
        media_demo = add_media_demo(screen, 40, DESIGN[1] - 130, args.video)

        screen.启动任务("预览", preview_picture, (mix.logo_file(), px(96)), {"位置": "右下"})

        paused, host_clock, i, running = False, pygame.time.Clock(), 0, True
        while running and (frames is None or i < frames):
            # 1. events
            for event in screen.事件(序号=i):
                if event.类型 == pygame.QUIT or (event.类型 == pygame.KEYDOWN and event.键盘 == pygame.K_ESCAPE):
                    running = False
                elif event.类型 == pygame_gui.UI_BUTTON_PRESSED and event.元素 is button:
                    paused = not paused
                handle_event(event)
            # a step waits for what the one before it started to show up
            if tour and i - last_step >= tour_every and tour[0].ready():
                tour.pop(0).action()
                last_step = i
            # 2. background results
            result = screen.查询结果()
            if result is not None:
                _kind, picture, _extra = result
                screen.preview_image = screen.pillow_to_image(picture)
                screen.preview_image_x = w - screen.preview_image.get_width() - px(24)
                screen.preview_image_y = h - screen.preview_image.get_height() - px(24)

            # 3. draw: the host fills, then pastes its components
            t = (i % cycle) / max(cycle - 1, 1)
            screen.填充((24, 28, 40))
            for k in range(0, w, px(80)):
                screen.线((40, 46, 64), (k, 0), (k, h), 2)  # 2 design units: a line at any ratio
            screen.长方形((90, 100, 130), mix.游戏矩形(px(20), w - px(20), px(20), h - px(20)), 3)

            if not paused:
                # scale first, place the unrotated box, then turn about its centre
                place(badge, screen.适配比例 * (0.7 + 0.4 * math.sin(t * math.pi)),
                      (px(200) + int(px(640) * t), px(230)), -300 * t)
                place(star, screen.适配比例 * (0.6 + 0.6 * t), (px(880), px(430)), 540 * t)
                # the gradient slides in from the left edge, half off-screen at first
                gradient.移动(int(-px(320) + px(700) * t), px(420))

            screen.粘贴(logo, logo.矩形)
            screen.粘贴(title, title.矩形)
            screen.粘贴(star, star.矩形)
            screen.粘贴(badge, badge.矩形)
            screen.粘贴(gradient, gradient.矩形, "screen")  # blends with what lies under it
            screen.圆形((250, 250, 250), (badge.x + badge.宽 // 2, badge.y + badge.高 // 2), 6, 0)
            media_demo.draw(i / fps)
            label.set_text(f"帧 {i + 1} / {frames}" if frames else f"帧 {i + 1}")

            # 4. end of frame
            screen.刷新()
            if i < cycle:
                media_demo.capture()
            if not headless:
                host_clock.tick(fps)  # the frame step never waits; the host paces itself
            i += 1

        # let the preview land even on a very short run
        deadline = time.monotonic() + 2
        while screen.preview_image is None and time.monotonic() < deadline:
            result = screen.查询结果()
            if result is not None:
                screen.preview_image = screen.pillow_to_image(result[1])
                screen.preview_image_x = w - screen.preview_image.get_width() - px(24)
                screen.preview_image_y = h - screen.preview_image.get_height() - px(24)
                screen.刷新()
            time.sleep(0.01)

    video_ok = media_demo.finish(fps)
    print(f"{i} frames at fit ratio {screen.适配比例:g} ({w} x {h})", end="")
    if out:
        out = os.path.abspath(out)
        screen.导出().保存(out)
        print(f"; last frame saved to {out}", end="")
    elif headless:
        print("; last frame not saved (--out PATH saves it)", end="")
    print()
    mix.结束游戏()
    return 1 if video_ok is False else 0


if __name__ == "__main__":
    sys.exit(main())
