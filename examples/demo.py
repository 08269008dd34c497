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

Without a display (no DISPLAY or WAYLAND_DISPLAY on Linux, or --headless)
it runs on SDL's dummy driver: the session spreads the storyboard over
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


class Entry(NamedTuple):
    """How demo.py starts one demo."""

    module: str  # the demo's module, beside this file
    help: str  # its flag's help
    start: Callable  # start(module, args) with the parsed arguments, headless settled: the exit status


def plain(module, args):
    """The entry of most demos: the frames, the picture to save, whether
    headless."""
    return module.run(args.frames, args.out, headless=args.headless)


def cloud(module, args):
    return module.run(args.frames, args.out, library=args.cloud_library, headless=args.headless)


# The demo of each flag; given several flags, the first listed here runs,
# given none, SESSION.
DEMOS = {
    "tk": Entry("storyboard_session", "the storyboard session inside a Tk window",
                lambda m, a: m.run_tk(a.frames, a.out, a.video, a.fps or 30, a.story or STORY, a.folder)),
    "files": Entry("demo_files", "pictures opened and an export folder chosen in dialogs", plain),
    "shell": Entry("demo_shell", "Tk widgets beside the pygame display", lambda m, a: m.run(a.frames, a.out)),
    "cloud": Entry("demo_cloud", "cloud requests behind the loading overlay, in lists", cloud),
    "cloud_library": Entry("demo_cloud",
                           "the cloud library window: download a material, pick its layers, insert them as an icon",
                           cloud),
    "archives": Entry("demo_archives", "a material archive imported: preview and layers", plain),
    "boxes": Entry("demo_boxes", "the shot configuration and material generation boxes", plain),
    "icons": Entry("demo_icons", "canvas icons: pictures, GIF, video and text layers", plain),
    "narration": Entry("demo_narration", "three shots narrated by two roles, as bars", plain),
    "timeline": Entry("demo_timeline", "the narrated shots as timeline buttons and a list", plain),
    "layers": Entry("demo_layers", "a storyboard shot of three layers played by layer sprites",
                    lambda m, a: m.run(a.frames, a.out, a.video, fps=a.fps or (30 if a.headless else 60),
                                       headless=a.headless)),
    "basics": Entry("demo_basics", "components, blend modes and the input dialogs",
                    lambda m, a: m.run(a.frames, a.out, a.video, a.fps or 60, a.headless)),
}
SESSION = Entry("storyboard_session", "the storyboard session",
                lambda m, a: m.run(a.frames, a.out, a.video, a.fps or 30, a.headless, a.story or STORY, a.folder))


def has_display():
    if sys.platform.startswith(("win", "darwin")):
        return True
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def chosen(args):
    """The flag of the demo to run, or None for the storyboard session."""
    return next((flag for flag in DEMOS if getattr(args, flag)), None)


def parse_args(argv):
    parser = options.Parser(description=options.description(__doc__))
    parser.add_argument("--frames", type=options.count, default=None,
                        help="headless: the storyboard spread over N frames (default: its length at --fps); "
                             "in a window: stop after N frames (default: run until closed)")
    parser.add_argument("--out", help="save the last frame to this PNG file (default: not saved; the session "
                                      "run headless with --folder saves demo.png there)")
    parser.add_argument("--headless", action="store_true",
                        help="no window even where a display exists (default: a window where a display exists)")
    parser.add_argument("--fps", type=options.count,
                        help="frame rate the host holds in a window (and of the video) (default: 30 for the "
                             "session; 60 for --basics; for --layers 60 in a window, 30 headless)")
    parser.add_argument("--video", help="also encode the frames into this video file (H.264, .mp4) "
                                        "(default: no video)")
    parser.add_argument("--story", help="the storyboard folder: 角色.txt and shot documents (default: the example, "
                                        "examples/storyboard)")
    parser.add_argument("--folder", help="where the session keeps narration, media, records and, headless, "
                                         "demo.png (default: a temporary folder)")
    for flag, demo in DEMOS.items():
        parser.add_argument("--" + flag.replace("_", "-"), action="store_true", help=demo.help)
    args = parser.parse_args(argv)
    session = chosen(args) in (None, "tk")
    # checked before anything is narrated, played or written
    options.check(parser, out=args.out, video=args.video, folder=args.folder if session else None,
                  story=args.story if session else None)
    return args


def main(argv=None):
    args = parse_args(argv)
    args.headless = args.headless or not has_display()
    host.prepare(args.headless)
    demo = DEMOS.get(chosen(args), SESSION)
    return demo.start(importlib.import_module(demo.module), args)


if __name__ == "__main__":
    sys.exit(main())
