"""Timeline demo: the narrated shots as a row of timeline buttons with their
waveforms, and a selection list of the pieces.

The shots of the narration demo are spoken into WAV files (host/narration.py);
each becomes one ``联合按钮`` whose width follows its length and whose bars
come from ``calc_audio_bar_heights``. The host canvas (``Timeline``,
host/timeline.py) keeps the pieces:
a right click inside a piece cuts it there, a right click near an edge
stitches it back to its neighbour from the same shot, a left click selects
it (the list follows). A headless run takes a scripted tour of real mouse
events, posted to pygame and read back through ``游戏屏幕.事件()``.

    python examples/demo_timeline.py                       # a window
    python examples/demo_timeline.py --headless --frames 60 --out timeline.png
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
from host.narration import narrate  # noqa: E402
from host.timeline import Timeline  # noqa: E402

FPS = 30


class TimelineDemo(host.Demo):
    """The timeline on a screen of its own; a headless run spreads the tour
    over its frames."""

    background = host.BACKGROUND

    def __init__(self, screen, rows):
        self.timeline = Timeline(screen, rows)

    def tour(self, frames):
        steps = self.timeline.tour()
        every = max(frames // (len(steps) + 1), 2)
        return host.Tour(steps, every=every, first=every - 1)

    def handle(self, event, taken):
        self.timeline.handle(event)

    def draw(self, frame):
        self.timeline.draw()

    def end_line(self, frames):
        return f"{len(self.timeline.pieces)} 个片段，{frames} 帧"


def run(frames=None, out=None, folder=None, headless=False):
    """Narrates the shots into `folder` (default: a temporary folder), then
    runs the timeline for `frames` frames (default: until the window
    closes) and saves the last frame to `out` when given."""
    with tempfile.TemporaryDirectory(prefix="druv-timeline-") as scratch:
        rows = narrate(folder or scratch)
        return host.run(lambda screen: TimelineDemo(screen, rows), "druv 时间轴演示：右键切割或缝合，左键选中",
                        frames=frames, out=out, fps=FPS, headless=headless)


def main(argv=None):
    args = host.options.parse(__doc__, argv, folder=True, headless=True)
    return run(args.frames, args.out, args.folder, args.headless)


if __name__ == "__main__":
    sys.exit(main())
