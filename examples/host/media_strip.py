"""The media strip: waveform bars (draw_bar_heights) beside the package
logo's cached thumbnail (get_thumbnail), drawn each frame. The media demo
shows it alone, demo.py's basics along the bottom:

    strip = add_media_demo(screen, x, y)
    ...
    strip.draw(t)  # each frame, before its end
"""
import math

import pygame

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
