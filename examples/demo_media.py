"""Media tools demo: a waveform bar strip with a cached thumbnail beside it,
and the frames a host runs turned into an H.264 video.

A host adds it with ``add_media_demo(screen, x, y, video=PATH)``, calls
``draw(t)`` each frame before the frame's end and ``capture()`` after it,
and ``finish(fps)`` once at the end, which encodes the captured frames with
``render_video`` when a video path was given.

Run alone it opens its own screen for a few seconds of frames:

    python examples/demo_media.py --frames 90 --video media.mp4
"""
import argparse
import math
import os
import shutil
import sys
import tempfile

import pygame

DESIGN_SIZE = (1280, 720)
BARS = 96
STRIP = (640, 90)  # design units


def _mix():
    from druv import mix

    return mix


def level(x, t):
    """A made-up loudness at x in 0..1 (a few beating tones), in 0..1."""
    v = 0.55 * abs(math.sin(9 * x + 4 * t)) + 0.35 * abs(math.sin(23 * x - 7 * t)) * math.exp(-2 * x)
    return min(1.0, v + 0.1 * abs(math.sin(61 * x + t)))


class MediaDemo:
    def __init__(self, screen, x=20, y=20, video=None, area=None):
        self.mix = _mix()
        self.area = area  # the part of the screen the video shows (a pygame.Rect), or all of it
        self.screen = screen
        px = screen.标准数据转实际画板
        self.rect = pygame.Rect(px(x), px(y), px(STRIP[0]), px(STRIP[1]))
        self.video = video
        self.frames_dir = tempfile.mkdtemp(prefix="druv-frames-") if video else None
        self.captured = 0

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

    def capture(self):
        """Saves the finished frame for the video (after the frame's end)."""
        if self.frames_dir:
            path = os.path.join(self.frames_dir, f"frame_{self.captured:04d}.png")
            surface = self.screen.screen
            pygame.image.save(surface.subsurface(self.area) if self.area else surface, path)
            self.captured += 1

    def finish(self, fps):
        """Encodes the captured frames; True when the video was written."""
        if not self.frames_dir:
            return None
        try:
            return self.mix.render_video(self.frames_dir, self.video, fps)
        finally:
            shutil.rmtree(self.frames_dir, ignore_errors=True)
            self.frames_dir = None


def add_media_demo(screen, x=20, y=20, video=None):
    return MediaDemo(screen, x, y, video)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=90, help="frames to run")
    parser.add_argument("--fps", type=int, default=30, help="frame rate of the video")
    parser.add_argument("--video", help="encode the frames into this video file (H.264)")
    parser.add_argument("--headless", action="store_true", help="no window (SDL's dummy driver)")
    args = parser.parse_args(argv)
    if args.headless:
        os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    mix = _mix()
    mix.开始游戏()
    screen = mix.游戏屏幕(*DESIGN_SIZE)
    demo = add_media_demo(screen, 40, 40, args.video)
    for i in range(args.frames):
        for event in screen.事件():
            if event.类型 == pygame.QUIT:
                break
        screen.填充((24, 28, 40))
        demo.draw(i / args.fps)
        screen.刷新()
        demo.capture()
    ok = demo.finish(args.fps)
    mix.结束游戏()
    return 1 if ok is False else 0


if __name__ == "__main__":
    sys.exit(main())
