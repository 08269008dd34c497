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
    python examples/demo.py --basics             # components, blend modes and the input dialogs (demo_basics.py)
    python examples/demo.py --shell              # Tk widgets beside the pygame display (demo_shell.py)
    python examples/demo.py --files              # pictures opened and a folder chosen (demo_files.py)
    python examples/demo.py --cloud              # requests behind the loading overlay (demo_cloud.py)
    python examples/demo.py --cloud-library      # the cloud library, its layer manager, icons (demo_cloud.py)
    python examples/demo.py --boxes              # the storyboard boxes (demo_boxes.py)
    python examples/demo.py --icons              # canvas icons (demo_icons.py)
    python examples/demo.py --narration          # shots spoken into WAVs (demo_narration.py)
    python examples/demo.py --timeline           # timeline buttons cut and stitched (demo_timeline.py)
    python examples/demo.py --layers --video shot.mp4  # a shot played by layer sprites (demo_layers.py)
    python examples/demo.py --archives           # a material archive imported (demo_archives.py)

Without a display (no DISPLAY or WAYLAND_DISPLAY on Linux, one that cannot
be opened, said in a line, or --headless) it runs on SDL's dummy driver: the session spreads the storyboard over
--frames frames, the basics take a scripted tour of the input dialogs, and
--out PATH saves the last frame as a PNG (the session, given --folder, saves
it there as demo.png). In a window every demo runs until it is closed (Esc
or the window's close button); --frames N stops it after N frames. No demo
plays sound, and none opens a sound device.
"""
import importlib
import os
import sys
from typing import Callable, NamedTuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))  # the demos beside this file
import host  # noqa: E402
from host import options  # noqa: E402
from host.narration import STORY  # noqa: E402


class ByMode(NamedTuple):
    """A default that differs in a window and headless."""

    window: object
    headless: object

    def __str__(self):
        return f"{self.window} in a window, {self.headless} headless"


# The options some demos take, beyond --frames, --out and --headless: what
# each is, its type, and what it is when left out where that is no value.
OPTIONS = {
    "fps": ("frame rate the host holds in a window (and of the video)", options.count, None),
    "video": ("also encode the frames into this video file (H.264, .mp4)", str, "no video"),
    "story": ("the storyboard folder: 角色.txt and shot documents", str, None),
    "folder": ("where the demo keeps what it makes: narration, media, records and, headless, demo.png", str,
               "a temporary folder"),
}


class Entry(NamedTuple):
    """How demo.py starts one demo."""

    module: str  # the demo's module, beside this file
    help: str  # its flag's help
    start: Callable  # start(module, args) with the parsed arguments, headless and defaults settled: the exit status
    takes: dict = {}  # the options of OPTIONS it takes, each with its default


def plain(module, args):
    """The entry of most demos: the frames, the picture to save, whether
    headless."""
    return module.run(args.frames, args.out, headless=args.headless)


def cloud(module, args):
    return module.run(args.frames, args.out, library=args.cloud_library, headless=args.headless)


def session(module, args):
    return module.run(args.frames, args.out, video=args.video, fps=args.fps, headless=args.headless,
                      story=args.story, folder=args.folder)


def narrated(module, args):
    return module.run(args.frames, args.out, folder=args.folder, headless=args.headless)


def with_video(module, args):
    return module.run(args.frames, args.out, video=args.video, fps=args.fps, headless=args.headless)


SESSION_TAKES = {"video": None, "fps": 30, "story": STORY, "folder": None}

# The demo of each flag; given several flags, the first listed here runs,
# given none, SESSION.
DEMOS = {
    "tk": Entry("storyboard_session", "the storyboard session inside a Tk window",
                lambda m, a: m.run_tk(a.frames, a.out, video=a.video, fps=a.fps, story=a.story, folder=a.folder),
                SESSION_TAKES),
    "files": Entry("demo_files", "pictures opened and an export folder chosen in dialogs", plain),
    "shell": Entry("demo_shell", "Tk widgets beside the pygame display", lambda m, a: m.run(a.frames, a.out)),
    "cloud": Entry("demo_cloud", "cloud requests behind the loading overlay, in lists", cloud),
    "cloud_library": Entry("demo_cloud",
                           "the cloud library window: download a material, pick its layers, insert them as an icon",
                           cloud),
    "archives": Entry("demo_archives", "a material archive imported: preview and layers", plain),
    "boxes": Entry("demo_boxes", "the shot configuration and material generation boxes", plain),
    "icons": Entry("demo_icons", "canvas icons: pictures, GIF, video and text layers", plain),
    "narration": Entry("demo_narration", "three shots narrated by two roles, as bars", narrated, {"folder": None}),
    "timeline": Entry("demo_timeline", "the narrated shots as timeline buttons and a list", narrated,
                      {"folder": None}),
    "layers": Entry("demo_layers", "a storyboard shot of three layers played by layer sprites", with_video,
                    {"video": None, "fps": ByMode(60, 30)}),
    "basics": Entry("demo_basics", "components, blend modes and the input dialogs", with_video,
                    {"video": None, "fps": 60}),
}
SESSION = Entry("storyboard_session", "the storyboard session", session, SESSION_TAKES)


def has_display():
    if sys.platform.startswith(("win", "darwin")):
        return True
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def chosen(args):
    """The flag of the demo to run, or None for the storyboard session."""
    return next((flag for flag in DEMOS if getattr(args, flag)), None)


def flag_of(name):
    return "--" + name.replace("_", "-")


def shown_default(value, left_out):
    if value is None:
        return left_out
    if value is STORY:
        return "the example, examples/storyboard"
    return str(value)


def option_help(name):
    """An option's help, from the table: what it is, which demos take it
    and each one's default."""
    what, _, left_out = OPTIONS[name]
    takers = [("the session", SESSION)] + [(flag_of(f), e) for f, e in DEMOS.items() if name in e.takes]
    defaults = {}
    for who, entry in takers:
        defaults.setdefault(shown_default(entry.takes[name], left_out), []).append(who)
    if len(defaults) == 1:
        [(default, _)] = defaults.items()
    else:
        default = "; ".join(f"for {' and '.join(who)} {d}" for d, who in defaults.items())
    return f"{what}; taken by {', '.join(who for who, _ in takers)} (default: {default})"


def parse_args(argv):
    parser = options.Parser(description=options.description(__doc__))
    parser.add_argument("--frames", type=options.count, default=None,
                        help="headless: the storyboard spread over N frames (default: its length at --fps); "
                             "in a window: stop after N frames (default: run until closed)")
    parser.add_argument("--out", help="save the last frame to this PNG file (default: not saved; the session "
                                      "run headless with --folder saves demo.png there)")
    parser.add_argument("--headless", action="store_true",
                        help="no window even where a display exists (default: a window where a display exists)")
    for name, (_, kind, _) in OPTIONS.items():
        parser.add_argument(flag_of(name), type=kind, help=option_help(name))
    for flag, demo in DEMOS.items():
        takes = f" (takes {', '.join(flag_of(n) for n in OPTIONS if n in demo.takes)})" if demo.takes else ""
        parser.add_argument(flag_of(flag), action="store_true", help=demo.help + takes)
    args = parser.parse_args(argv)
    flag = chosen(args)
    entry = DEMOS.get(flag, SESSION)
    refused = [flag_of(name) for name in OPTIONS if getattr(args, name) is not None and name not in entry.takes]
    if refused:
        who = flag_of(flag) if flag else "分镜会话"
        takes = "、".join(["--frames", "--out", "--headless", *(flag_of(n) for n in OPTIONS if n in entry.takes)])
        parser.fail(f"{who} 不接受 {'、'.join(refused)}（它接受 {takes}）")
    # checked before anything is narrated, played or written
    options.check(parser, out=args.out, video=args.video, folder=args.folder, story=args.story)
    return args


def defaults(args, entry):
    """The options `entry` takes and was not given, given their defaults."""
    for name, default in entry.takes.items():
        if getattr(args, name) is None:
            if isinstance(default, ByMode):
                default = default.headless if args.headless else default.window
            setattr(args, name, default)


# The demos that run only in a window (a Tk window holds them).
WINDOWED = ("tk", "shell")


def main(argv=None):
    args = parse_args(argv)
    if not args.headless and has_display():
        why = host.display_problem()  # a display named that cannot be reached
        if why is not None and chosen(args) in WINDOWED:
            host.no_window(why, "它在 Tk 窗口里，要有 X 显示器")
        elif why is not None:  # as where no display is named, said
            print(f"{why}：改为无窗口运行", flush=True)
            args.headless = True
    args.headless = args.headless or not has_display()
    host.prepare(args.headless)
    demo = DEMOS.get(chosen(args), SESSION)
    defaults(args, demo)
    return demo.start(importlib.import_module(demo.module), args)


if __name__ == "__main__":
    sys.exit(main())
