"""Media tools demo: a waveform bar strip with a cached thumbnail beside it,
and the frames a host runs turned into an H.264 video.

A host adds the strip (host/media_strip.py) with ``add_media_demo(screen,
x, y)`` and calls ``draw(t)`` each frame before the frame's end. The video
is the host's ``Recorder`` (host/recording.py): ``capture()`` after each
frame only takes its pixels (a few writer threads save them as PNG files
while the host draws on), and ``finish(fps)`` encodes them with
``render_video`` at the end.

Run alone it opens its own screen for a few seconds of frames:

    python examples/demo_media.py --frames 90 --video media.mp4
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
from host.media_strip import add_media_demo  # noqa: E402


class Alone(host.Demo):
    """The strip on a screen of its own, every frame kept for the video."""

    background = host.BACKGROUND

    def __init__(self, screen, fps, video=None):
        self.strip = add_media_demo(screen, 40, 40)
        self.recorder = host.Recorder(screen, video)
        self.fps = fps

    def draw(self, frame):
        self.strip.draw(frame / self.fps)

    def after_frame(self, frame):
        self.recorder.capture()

    def finish(self, frames):
        self.status = 1 if self.recorder.finish(self.fps) is False else 0

    def end_line(self, frames):
        return None


def main(argv=None):
    args = host.options.parse(__doc__, argv, video=True, headless=True, fps=30, frames=90)
    return host.run(lambda screen: Alone(screen, args.fps, args.video), None, frames=args.frames,
                    out=args.out, fps=args.fps, headless=args.headless)


if __name__ == "__main__":
    sys.exit(main())
