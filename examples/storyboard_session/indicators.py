"""What the session says over its stage: the progress bar of a long step
(narration, recording, export) and a notice of why a button did nothing."""
import math
import time

import pygame
from host.notices import broken

from .design import STAGE


class Progress:
    """A bar with its label over the stage while a long step runs; each
    step also prints its progress once per change."""

    def __init__(self, screen):
        from druv import animation as an

        self.screen = screen
        self.font = an.游戏字体(screen, 字体大小=22, 颜色=(240, 240, 240))
        self.text, self.fraction, self.label = None, 0.0, None

    def show(self, text, fraction):
        if text != self.text:
            print(f"{text}", flush=True)
            self.label = self.font.渲染(text)
        self.text, self.fraction = text, fraction

    def hide(self):
        self.text = None

    def panel(self):
        """(the panel's rectangle, the bar's left, top and width): the bar
        600 design units wide over the stage's middle, the panel around it
        and its label, widened where the label is wider (the font is not
        scaled with the window as the panel is)."""
        px = self.screen.标准数据转实际画板
        x, y, w = px(340), px(240), px(600)
        box = pygame.Rect(x - px(20), y - px(50), w + px(40), px(110))
        if self.label is not None and self.label.矩形.to_rect().width + px(40) > box.width:
            box.width = self.label.矩形.to_rect().width + px(40)
            box.centerx = x + w // 2
        return box, x, y, w

    def draw(self, t):
        if self.text is None:
            return
        from druv import animation as an

        px = self.screen.标准数据转实际画板
        box, x, y, w = self.panel()
        self.screen.长方形((16, 20, 30), an.游戏矩形(box.left, box.right, box.top, box.bottom), 0)
        self.label.移动(box.left + px(20), y - px(40))
        self.screen.粘贴(self.label, self.label.矩形)
        self.screen.长方形((90, 100, 130), an.游戏矩形(x, x + w, y, y + px(30)), 2)
        if self.fraction is None:  # a step whose length is not known: a moving block
            left = x + int((w - px(120)) * (0.5 + 0.5 * math.sin(3 * t)))
            self.screen.长方形((250, 200, 60), an.游戏矩形(left, left + px(120), y + 3, y + px(30) - 3), 0)
        else:
            self.screen.长方形((250, 200, 60), an.游戏矩形(x + 3, x + 3 + int((w - 6) * self.fraction),
                                                          y + 3, y + px(30) - 3), 0)


class Notice:
    """Lines over the stage's foot, where the user looks after pressing a
    button, for a few seconds (and once on the terminal): why a button did
    nothing, say. A text wider than the stage is broken into lines that
    fit it, so its end (what to do about it, often) shows too."""

    SECONDS = 4
    MARGIN = 40  # design units kept clear at each side of the stage

    def __init__(self, screen):
        from druv import animation as an

        self.screen = screen
        self.font = an.游戏字体(screen, 字体大小=20, 颜色=(255, 236, 170))
        self.text, self.labels, self.until = None, [], 0.0

    def show(self, text, printed=False):
        """`printed`: the terminal has had the line already."""
        if not printed:
            print(text, flush=True)
        room = self.screen.标准数据转实际画板(STAGE[2] - 2 * self.MARGIN)
        self.text, self.until = text, time.monotonic() + self.SECONDS
        drawn = str(text).encode("utf-8", "backslashreplace").decode("utf-8")  # a name may hold any byte
        self.labels = [self.font.渲染(line) for line in broken(self.font.font, drawn, room)]

    @property
    def shown(self):
        """The text on the stage now, or None."""
        return self.text if self.text is not None and time.monotonic() < self.until else None

    def draw(self):
        if self.shown is None:
            return
        from druv import animation as an

        px = self.screen.标准数据转实际画板
        rects = [label.矩形.to_rect() for label in self.labels]
        height = sum(r.height for r in rects)
        bottom = px(STAGE[1] + STAGE[3] - 16)
        box = pygame.Rect(0, 0, max(r.width for r in rects), height)
        box.midbottom = (px(STAGE[0] + STAGE[2] // 2), bottom)
        box = box.inflate(px(32), px(16))
        self.screen.长方形((16, 20, 30), an.游戏矩形(box.left, box.right, box.top, box.bottom), 0)
        top = bottom - height
        for label, rect in zip(self.labels, rects):
            rect.midtop = (px(STAGE[0] + STAGE[2] // 2), top)
            label.移动(rect.left, rect.top)
            self.screen.粘贴(label, label.矩形)
            top += rect.height
