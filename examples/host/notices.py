"""What the system and the host tell the user, shown in the window as well as
printed: the latest lines in a strip at the window's bottom right, over
everything else, each for a few seconds.

    tell(screen, "相邻片段不是同一段声音")         # printed as it is
    tell(screen, "正常处理图层...", label="日志")   # printed as "日志: 正常处理图层..."

One strip a screen, whoever tells it: the canvas objects (Board's
设置信息看板 and 上报日志), the timeline, the library, the demos. The
library's own lines come through the one door a host has to them (door):
druv.mix and druv.animation print them, or hand them to the media module's
输出, looking either name up in their module at each call. Of those, the
lines that only follow the library's work (a download started, a task
done, a debug dump) and the bare labels its traces follow stay on the
terminal: shown, they would push a line that says what went wrong out of
the strip before it could be read.

A line stays SECONDS from when it shows, the newest at the bottom. The
strip holds LINES of them; a line past those pushes the oldest out once
that one has shown READ seconds, and before that only past MOST lines (a
worker's several lines of one frame all show), so none is replaced before
it could be read, and the newest always shows.
"""
import os
import sys
import threading
import time
import unicodedata
import weakref

import pygame
from pygame_gui.elements import UIImage

SECONDS = 5  # how long a line stays
READ = 2  # how long a line shows before a newer one may push it out
LINES = 4  # lines shown at once
MOST = 8  # lines shown at once while none may go yet
SIZE = (640, 34)  # a line of the strip, in design units
MARGIN = 10
LONGEST = 200  # characters of a message that are drawn
BACKGROUND = (12, 14, 20, 225)
COLOUR = (250, 220, 120)

# What the library prints only to follow its work: a download or a task
# started or done, progress, debug dumps (a reply as it came, a layer's
# new name). The terminal has them; the window has what the user acts on.
PROGRESS = ("data ", "_load_category_in_thread ", "new name ", "正在执行: ", "任务完成！", "开始下载: ", "处理完成: ",
            "✓ 成功生成PNG", "  - ", "视频渲染进度", "正在渲染视频", "视频已保存为", "从缓存加载: ", "正在优化图片文件",
            "正在给分镜", "所有缓存已清空", "file_id ", "文件夹 ", "📁")

class _Kept:
    """A screen's UI manager → a value of the screen's own, kept on the
    manager so that it goes with it. (A WeakKeyDictionary cannot: the strip,
    a UI element, holds its manager, and a namer its demo's screen, so the
    manager would never go.)"""

    def __init__(self, name):
        self.name = f"_host_{name}"

    def get(self, manager, default=None):
        return getattr(manager, self.name, default) if manager is not None else default

    def __setitem__(self, manager, value):
        setattr(manager, self.name, value)

    def setdefault(self, manager, value):
        found = self.get(manager)
        if found is None:
            self[manager] = found = value
        return found


_strips = _Kept("strip")  # a screen's UI manager → its strip
_namers = _Kept("namers")  # a screen's UI manager → what names its files for the user


# The library's lines that come one for each file of a folder being listed
# (a thumbnail that does not load): those told within BURST seconds of the
# first show as one line that counts them and names the first, instead of
# one line each pushing the others out.
BURSTS = ("无法加载图片",)
BURST = 2.0


class Strip(UIImage):
    """The strip: a picture over the UI that the pointer passes through."""

    def __init__(self, screen):
        px = screen.标准数据转实际画板
        window_w, window_h = screen.screen.get_size()
        self.row = px(SIZE[1])
        width, height = min(px(SIZE[0]), window_w - 2 * MARGIN), min(MOST * self.row, window_h - 2 * MARGIN)
        rect = pygame.Rect(window_w - width - MARGIN, window_h - height - MARGIN, width, height)
        super().__init__(rect, pygame.Surface(rect.size, pygame.SRCALPHA), screen.ui_manager,
                         starting_height=1_000_000, visible=0)
        from druv import mix

        self.font = pygame.font.Font(mix.font_file(), max(px(18), 8))
        self.shown = []  # [text, since, until] of the lines on show, oldest first
        self.pending = []  # messages told on other threads, shown at the next frame
        self.burst = None  # [its label, the first line, how many, the line on show, since] of a burst

    @property
    def text(self):
        """The newest line on show, or None."""
        return self.shown[-1][0] if self.shown else None

    @property
    def lines(self):
        """The lines on show, oldest first."""
        return [text for text, _, _ in self.shown]

    def say(self, text):
        text, now = readable(text), time.monotonic()
        text = self.counted(text, now)
        self.shown = [line for line in self.shown if line[0] != text]  # told again: it moves to the bottom
        self.shown.append([text, now, now + SECONDS])
        self.trim(now)
        self.draw_lines()

    def counted(self, text, now):
        """`text`, or the one line of the burst it belongs to (BURSTS),
        which replaces the burst's line on show."""
        label = next((b for b in BURSTS if text.startswith(b)), None)
        burst = self.burst
        if label is None or burst is None or burst[0] != label or now - burst[4] > BURST:
            self.burst = [label, text, 1, text, now] if label else None
            return text
        burst[2] += 1
        first = burst[1][len(label):].lstrip(":： ")
        line = readable(f"{label}：共 {burst[2]} 个，第一个：{first}")
        self.shown = [shown for shown in self.shown if shown[0] != burst[3]]
        burst[3] = line
        return line

    def trim(self, now):
        """The lines past LINES that have shown READ seconds go, oldest
        first, and any past MOST; True when one went."""
        before = len(self.shown)
        while len(self.shown) > LINES and (now - self.shown[0][1] >= READ or len(self.shown) > MOST):
            self.shown.pop(0)
        return len(self.shown) < before

    def draw_lines(self):
        surface = pygame.Surface(self.rect.size, pygame.SRCALPHA)
        room = self.rect.width - 2 * MARGIN
        for k, (text, _, _) in enumerate(reversed(self.shown)):
            top = self.rect.height - (k + 1) * self.row
            if top < 0:
                break
            surface.fill(BACKGROUND, pygame.Rect(0, top, self.rect.width, self.row))
            line = fitted(self.font, text, room)
            surface.blit(self.font.render(line, True, COLOUR), (MARGIN, top + (self.row - self.font.get_height()) // 2))
        self.set_image(surface)
        if self.shown:
            self.show()
        else:
            self.hide()

    def update(self, time_delta):
        super().update(time_delta)
        pending, self.pending = self.pending, []
        for text in pending:
            self.say(text)
        now = time.monotonic()
        kept = [line for line in self.shown if line[2] > now]
        if len(kept) < len(self.shown):
            self.shown = kept
            self.trim(now)
            self.draw_lines()
        elif self.trim(now):
            self.draw_lines()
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


BREAKS = "：，；、。 ）)"  # a line may end after these


def broken(font, text, width):
    """`text` in lines that the pygame `font` draws no wider than `width`:
    each as long as fits, ended after a break mark where there is one near
    its end."""
    lines, rest = [], str(text)
    while rest:
        if font.size(rest)[0] <= width:
            lines.append(rest)
            break
        end = 1
        while end < len(rest) and font.size(rest[:end + 1])[0] <= width:
            end += 1
        # after the last break mark in the line's second half, else where it is full
        cut = max((k + 1 for k in range(end // 2, end) if rest[k] in BREAKS), default=end)
        lines.append(rest[:cut].rstrip())
        rest = rest[cut:].lstrip()
    return lines or [""]


def not_opened(path, exc):
    """The line that says the file `path` did not open as a picture, its
    reason one a person reads: an empty file or one gone is said so, not
    in the words of the decoder that met it."""
    name = os.fsdecode(os.path.basename(path)).encode("utf-8", "backslashreplace").decode("utf-8")
    try:
        size = os.stat(path).st_size
    except OSError:
        size = None
    why = "文件不见了" if size is None else "文件是空的" if size == 0 else exc
    return f"打开失败：{name}：{why}"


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
    elif (found := _strips.get(manager)) is not None:
        found.pending.append(text)


def for_the_user(line):
    """Whether a line the library printed is one for the window: not a
    line that only follows its work (PROGRESS), nor a bare label ending in
    a colon, whose trace follows on standard error."""
    stripped = line.rstrip()
    return bool(stripped) and not line.startswith(PROGRESS) and not stripped.endswith(("：", ":"))


def name_files(screen, namer):
    """From now on, the library's lines on `screen` pass through
    namer(line) first: a host names there what a line names by its file
    (a download named by its id in a temporary folder) as the user knows
    it (the material's name)."""
    _namers.setdefault(screen.ui_manager, []).append(namer)


def named(screen, line):
    """`line` as the screen's strip shows it: with what name_files named."""
    for namer in _namers.get(getattr(screen, "ui_manager", None), ()):
        line = namer(line)
    return line


def door(screen):
    """What the library tells the user shows on `screen` as well as on the
    terminal, from now on (until another screen opens): its modules' print
    and 输出 bound to ones that print as before, then show the line."""
    import builtins

    from druv import animation, media, mix

    strip(screen)  # made here, on the UI thread: a worker's line waits in it for the next frame
    screen = weakref.ref(screen)

    def shown(line):
        here = screen()
        if here is not None and for_the_user(line):
            show(here, named(here, line))

    def said(*args, sep=" ", end="\n", file=None, flush=False):
        builtins.print(*args, sep=sep, end=end, file=file, flush=flush)
        if file is None or file is sys.stdout:
            shown(sep.join(str(a) for a in args))

    def output(*args):
        media.输出(*args)
        shown(" ".join(str(a) for a in args))

    for module in (mix, animation):
        module.print, module.输出 = said, output
