"""Media tools demo: a waveform bar strip with a cached thumbnail beside it,
and the frames a host runs turned into an H.264 video.

A host adds the strip with ``add_media_demo(screen, x, y)`` and calls
``draw(t)`` each frame before the frame's end. The video is the host's
``Recorder`` (host/recording.py): ``capture()`` after each frame only takes
its pixels (a few writer threads save them as PNG files while the host draws
on), and ``finish(fps)`` encodes them with ``render_video`` at the end.

Run alone it opens its own screen for a few seconds of frames:

    python examples/demo_media.py --frames 90 --video media.mp4
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
import pygame  # noqa: E402

DESIGN_SIZE = host.DESIGN
BACKGROUND = (24, 28, 40)
BARS = 96
STRIP = (640, 90)  # design units


def level(x, t):
    """A made-up loudness at x in 0..1 (a few beating tones), in 0..1."""
    v = 0.55 * abs(math.sin(9 * x + 4 * t)) + 0.35 * abs(math.sin(23 * x - 7 * t)) * math.exp(-2 * x)
    return min(1.0, v + 0.1 * abs(math.sin(61 * x + t)))


class MediaDemo:
    """The strip, its top left at (x, y) in design units."""

    def __init__(self, screen, x=20, y=20):
        from druv import mix

        self.mix, self.screen = mix, screen
        px = screen.标准数据转实际画板
        self.rect = pygame.Rect(px(x), px(y), px(STRIP[0]), px(STRIP[1]))

    def draw(self, t):
        """The strip at time t (seconds): a backdrop, the logo's thumbnail
        at the strip's height (a cache hit after the first frame) and the
        bars beside it."""
        surface = self.screen.screen
        pygame.draw.rect(surface, (16, 20, 30), self.rect)
        thumb, thumb_w, _ = self.mix.get_thumbnail(self.mix.logo_file(), self.rect.height)
        if thumb is not None:
            surface.blit(thumb, self.rect.topleft)
        left = self.rect.x + (thumb_w or 0) + 8
        heights = [round(level(i / BARS, t), 2) for i in range(BARS)]
        bars = self.mix.draw_bar_heights(heights, self.rect.right - left, self.rect.height, BARS)
        surface.blit(bars, (left, self.rect.y))


def add_media_demo(screen, x=20, y=20):
    return MediaDemo(screen, x, y)


class Alone(host.Demo):
    """The strip on a screen of its own, every frame kept for the video."""

    background = BACKGROUND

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
    args = host.options.parse(__doc__, argv, video=True, headless=True, fps=30)
    return host.run(lambda screen: Alone(screen, args.fps, args.video), None, frames=args.frames or 90,
                    out=args.out, fps=args.fps, headless=args.headless)


if __name__ == "__main__":
    sys.exit(main())
