"""What the system and the host tell the user, shown in the window as well as
printed: the last message in a strip at the window's bottom right, over
everything else, for a few seconds.

    tell(screen, "相邻片段不是同一段声音")         # printed as it is
    tell(screen, "正常处理图层...", label="日志")   # printed as "日志: 正常处理图层..."

One strip a screen, whoever tells it: the canvas objects (Board's
设置信息看板 and 上报日志), the timeline, the library, the demos. The
library's own lines come through the one door a host has to them (door):
druv.mix and druv.animation print them, or hand them to the media module's
输出, looking either name up in their module at each call.
"""
import sys
import threading
import time
import unicodedata
import weakref

import pygame
from pygame_gui.elements import UIImage

SECONDS = 5  # how long a message stays
SIZE = (640, 34)  # the strip, in design units
MARGIN = 10
LONGEST = 200  # characters of a message that are drawn
BACKGROUND = (12, 14, 20, 225)
COLOUR = (250, 220, 120)

_strips = weakref.WeakKeyDictionary()  # a screen's UI manager → its strip


class Strip(UIImage):
    """The strip: a picture over the UI that the pointer passes through."""

    def __init__(self, screen):
        px = screen.标准数据转实际画板
        window_w, window_h = screen.screen.get_size()
        width, height = min(px(SIZE[0]), window_w - 2 * MARGIN), px(SIZE[1])
        rect = pygame.Rect(window_w - width - MARGIN, window_h - height - MARGIN, width, height)
        super().__init__(rect, pygame.Surface(rect.size, pygame.SRCALPHA), screen.ui_manager,
                         starting_height=1_000_000, visible=0)
        from druv import mix

        self.font = pygame.font.Font(mix.font_file(), max(px(18), 8))
        self.shown_until = 0.0
        self.text = None
        self.pending = []  # messages told on other threads, shown at the next frame

    def say(self, text):
        self.text = text
        surface = pygame.Surface(self.rect.size, pygame.SRCALPHA)
        surface.fill(BACKGROUND)
        room = self.rect.width - 2 * MARGIN
        line = fitted(self.font, readable(text), room)
        surface.blit(self.font.render(line, True, COLOUR), (MARGIN, (self.rect.height - self.font.get_height()) // 2))
        self.set_image(surface)
        self.shown_until = time.monotonic() + SECONDS
        self.show()

    def update(self, time_delta):
        super().update(time_delta)
        pending, self.pending = self.pending, []
        for text in pending:
            self.say(text)
        if self.visible and time.monotonic() > self.shown_until:
            self.hide()
            self.text = None
        if self.visible:
            self.stay_on_top()

    def stay_on_top(self):
        """Over every other element while it shows: pygame_gui stacks each
        window it opens over the top of the UI, the strip's layer included,
        so a dialog opened after the first message would hide the next."""
        group = self.ui_group
        layers = group.layers()
        if layers[-1] > self.layer or len(group.get_sprites_from_layer(self.layer)) > 1:
            self.change_layer(layers[-1] + 1)

    def can_hover(self):
        return False


def readable(text):
    """One line that a font can draw: control characters and lone
    surrogates as spaces, at most LONGEST characters."""
    text = str(text)[:LONGEST + 1]
    out = "".join(" " if unicodedata.category(c) in ("Cc", "Cs") else c for c in text)
    return out[:LONGEST] + ("…" if len(out) > LONGEST else "")


def fitted(font, text, width):
    """The text, cut and ended with "…" where it is wider than `width`."""
    if font.size(text)[0] <= width:
        return text
    while text and font.size(text + "…")[0] > width:
        text = text[:-1]
    return text + "…"


def strip(screen):
    """The screen's strip, made on first use."""
    manager = screen.ui_manager
    found = _strips.get(manager)
    if found is None or not found.alive():
        found = _strips[manager] = Strip(screen)
    return found


def tell(screen, text, label=None):
    """`text` printed (after `label` and a colon where given) and shown in
    the screen's strip; off-screen (a screen without a UI) printed only."""
    print(f"{label}: {text}" if label else text, flush=True)
    show(screen, text)


def show(screen, text):
    """`text` in the screen's strip. The UI is the UI thread's: shown from
    another thread, the strip shows the text at its next frame, once it
    exists; after pygame has quit, nothing shows."""
    manager = getattr(screen, "ui_manager", None)
    if manager is None or not pygame.display.get_init():
        return
    if threading.current_thread() is threading.main_thread():
        strip(screen).say(text)
    elif manager in _strips:
        _strips[manager].pending.append(text)


def door(screen):
    """What the library tells the user shows on `screen` as well as on the
    terminal, from now on (until another screen opens): its modules' print
    and 输出 bound to ones that print as before, then show the line."""
    import builtins

    from druv import animation, media, mix

    strip(screen)  # made here, on the UI thread: a worker's line waits in it for the next frame
    screen = weakref.ref(screen)

    def shown(line):
        if screen() is not None:
            show(screen(), line)

    def said(*args, sep=" ", end="\n", file=None, flush=False):
        builtins.print(*args, sep=sep, end=end, file=file, flush=flush)
        if file is None or file is sys.stdout:
            shown(sep.join(str(a) for a in args))

    def output(*args):
        media.输出(*args)
        shown(" ".join(str(a) for a in args))

    for module in (mix, animation):
        module.print, module.输出 = said, output
