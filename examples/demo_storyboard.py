"""Storyboard session: from shot texts to a narrated animatic in one run.

The session reads a storyboard folder (a role document 角色.txt and one or
more shot documents, in the block format of 阅读结构化文档), narrates every
shot into a WAV file (朗读声音, one background task per shot, with a
progress bar), lays the shot's layers out on the host canvas the way an
editor would (a video backdrop per 背景, a picture per role, a GIF per 物品,
a text caption; each action key of the shot's 动作 placed, the speaker given
animation states), shapes one layer sprite (图层精灵) per layer and shot, and
plays them frame by frame above a timeline of waveform buttons (联合按钮).
With --video PATH the playback is exported to H.264 through render_video.

The button bar opens the file dialogs (a picture onto the canvas; where to
export the video), the shot configuration and material generation boxes
and, against the cloud service (the loopback stand-in unless
DRUV_SERVER_URL is set), the cloud library with its layer manager.

    python examples/demo.py                                  # the session (headless without a display)
    python examples/demo_storyboard.py --frames 60 --video story.mp4 --folder out
    python examples/demo.py --tk                             # inside a Tk window

A headless run spreads the whole storyboard over its --frames (default: the
storyboard's length at --fps) and writes the records the host would save to
storyboard.json in the work folder. In a window the storyboard plays in real
time until the window is closed (its close button, or Esc with no dialog,
box or library open: Esc closes the topmost of those first).

The session lives in storyboard_session/, a module for each of its parts.
The documents are checked before narration (storyboard_session/documents.py:
what the session skips or defaults is said once, by file, block and key),
and the host hands its timeline only the events the UI did not take (the
host loop's UiEvents, host/ui_events.py).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host import options  # noqa: E402
from host.narration import STORY  # noqa: E402
from storyboard_session import run  # noqa: E402


def main(argv=None):
    parser = options.Parser(description=options.description(__doc__))
    parser.add_argument("--story", default=STORY, help="the storyboard folder (角色.txt and shot documents)")
    parser.add_argument("--folder", help="where the narration, media and records go (default: a temporary folder)")
    parser.add_argument("--frames", type=options.count,
                        help="run headless, the storyboard spread over this many frames (default: a window, the "
                             "storyboard in real time until it is closed)")
    parser.add_argument("--fps", type=options.count, default=30, help="frame rate of the window and the video")
    parser.add_argument("--video", help="export the playback to this H.264 file (default: no video)")
    parser.add_argument("--out", help="save the last frame to this PNG file (default: not saved; headless with "
                                      "--folder, demo.png there)")
    args = parser.parse_args(argv)
    options.check(parser, out=args.out, video=args.video, folder=args.folder, story=args.story)
    return run(args.frames, args.out, args.video, args.fps, headless=args.frames is not None, story=args.story,
               folder=args.folder)


if __name__ == "__main__":
    sys.exit(main())
