"""One frame of 游戏屏幕 against the same library calls written in Python.

A frame: the event poll with 20 pending events, 50 components pasted in
mode 0, 5 pasted with a blend mode, then the frame step. The baseline makes
the same pygame / pygame_gui / Pillow calls in plain Python (a Python event
wrapper, a blit per component, the visible-part blend path), on the same
screen and UI manager, in the same run, interleaved with ours.

    python bench/screen_frame.py [--frames N]

Prints µs per frame for both and the median paired ratio (goal: ≤ 1.0).
"""
import argparse
import itertools
import os
import sys
import time

import headless

headless.prepare()  # before pygame: no window, no sound device
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # idle BLAS threads only add noise

import pygame  # noqa: E402
import pygame_gui  # noqa: E402
from PIL import Image  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402

DESIGN = (1600, 900)
EVENTS = 20
PLAIN = 50
BLENDED = 5
MODE = "multiply"


class PyEvent:
    """游戏事件's constructor, in Python."""

    def __init__(self, event):
        self.event = event
        self.列表选中 = pygame_gui.UI_SELECTION_LIST_NEW_SELECTION
        self.列表双击选中 = pygame_gui.UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION
        self.弹窗关闭 = pygame_gui.UI_WINDOW_CLOSE
        self.文件选中 = pygame_gui.UI_FILE_DIALOG_PATH_PICKED


def python_blend(screen, image, rect, mode):
    """The blend path in Python: the image's own size at the rectangle's
    top-left, only the visible part through Pillow."""
    w, h = image.get_size()
    rect = pygame.Rect(rect.x, rect.y, w, h)
    visible = rect.clip(screen.get_rect())
    if not visible.w or not visible.h:
        return
    sx, sy = visible.x - rect.x, visible.y - rect.y
    bg = Image.frombytes("RGBA", visible.size, pygame.image.tobytes(screen.subsurface(visible), "RGBA"))
    part = image.subsurface((sx, sy, visible.w, visible.h))
    fg = Image.frombytes("RGBA", visible.size, pygame.image.tobytes(part, "RGBA"))
    out = mix.apply_blend_mode(bg, fg, mode)
    if out.mode != "RGBA":
        out = out.convert("RGBA")
    screen.blit(pygame.image.frombytes(out.tobytes(), out.size, "RGBA"), visible)


def python_frame(screen, manager, clock, plain, blended):
    events = []
    for event in pygame.event.get():
        events.append(PyEvent(event))
        manager.process_events(event)
    for image, rect in plain:
        screen.blit(image, rect)
    for image, rect in blended:
        python_blend(screen, image, rect, MODE)
    manager.update(clock.tick() / 1000.0)
    manager.draw_ui(screen)
    pygame.display.update()
    return events


def druv_frame(s, plain, blended):
    events = s.事件()
    for component, rect in plain:
        s.粘贴(component, rect)
    for component, rect in blended:
        s.粘贴(component, rect, MODE)
    s.刷新()
    return events


def post_events(i):
    for k in range(EVENTS):
        if k % 4 == 3:
            pygame.event.post(pygame.event.Event(pygame.KEYDOWN, key=pygame.K_a, mod=0, unicode="a", scancode=4))
        else:
            x, y = (37 * (i + k)) % 1500, (53 * (i + k)) % 850
            pygame.event.post(pygame.event.Event(pygame.MOUSEMOTION, pos=(x, y), rel=(1, 1), buttons=(0, 0, 0)))


def picture(w, h, seed):
    surface = pygame.Surface((w, h), pygame.SRCALPHA)
    surface.fill(((seed * 40) % 256, (seed * 90) % 256, (seed * 150) % 256, 255))
    pygame.draw.circle(surface, (255, 255, 255, 128), (w // 2, h // 2), min(w, h) // 3)
    return surface


def with_desktop(width, height):
    """Makes pygame report a desktop of this size (the dummy driver reports
    the size of the last window, or 1024 x 768)."""
    real = pygame.display.Info

    class Info:
        def __init__(self):
            self._real = real()
            self.current_w, self.current_h = width, height

        def __getattr__(self, name):
            return getattr(self._real, name)

    pygame.display.Info = Info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=300)
    args = parser.parse_args()

    mix.开始游戏()
    with_desktop(1920, 1080)  # the design fits: fit ratio 1
    s = mix.游戏屏幕(*DESIGN)
    screen, manager = s.screen, s.ui_manager
    # some UI for the manager to update and draw
    panel = pygame_gui.elements.UIPanel(pygame.Rect(1200, 0, 400, 900), manager=manager)
    for i in range(6):
        pygame_gui.elements.UIButton(pygame.Rect(20, 20 + 60 * i, 200, 40), f"按钮 {i}", manager=manager,
                                     container=panel)
    pygame_gui.elements.UILabel(pygame.Rect(20, 400, 300, 30), "标签", manager=manager, container=panel)

    plain, plain_py, blended, blended_py = [], [], [], []
    for i in range(PLAIN):
        c = mix.游戏组件(图层=picture(64, 64, i))
        x, y = (i % 10) * 120, (i // 10) * 150
        r = mix.游戏矩形(x, x + 64, y, y + 64)
        plain.append((c, r))
        plain_py.append((c.image, r.to_rect()))
    for i in range(BLENDED):
        c = mix.游戏组件(图层=picture(128, 128, 100 + i))
        x, y = 200 * i - 64, 500 + 40 * i  # the first one half off the left edge
        r = mix.游戏矩形(x, x + 128, y, y + 128)
        blended.append((c, r))
        blended_py.append((c.image, r.to_rect()))

    clock = pygame.time.Clock()
    ours_frames, their_frames = itertools.count(), itertools.count()  # the same events on both sides

    def ours():
        post_events(next(ours_frames))  # untimed: the events the frame will poll
        t = time.perf_counter()
        druv_frame(s, plain, blended)
        return time.perf_counter() - t

    def theirs():
        post_events(next(their_frames))
        t = time.perf_counter()
        python_frame(screen, manager, clock, plain_py, blended_py)
        return time.perf_counter() - t

    print(f"frame: {EVENTS} events, {PLAIN} plain pastes, {BLENDED} blend pastes, UI update and draw (goal ≤ 1.0)")
    header("druv", "python")
    compare("µs per frame", Measured(ours), Measured(theirs), samples=args.frames, warmup=20)
    return 0


if __name__ == "__main__":
    sys.exit(main())
