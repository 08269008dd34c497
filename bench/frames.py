"""Frame times of what a user does, headless: for each journey the worst
frame and the 95th percentile, against what a window at 60 frames a second
needs (no frame over 100 ms, 95 % within 16.7 ms). A frame is one step of
the host's loop (events, update, drawing, the frame shown); a user's action
is followed by idle frames, as at 60 frames a second between two keys.

- paste: the icons' coordinate dialog, 500 characters pasted into its X
  field and 500 more, Return, Backspace, a selection of 20 rows made with
  Shift+Up and deleted; then each field of the shot box pasted into.
- files: the open dialog on a folder of 2,000 pictures, its scroll bar
  dragged from top to bottom and back, a step a frame.
- archives: the archive demo from the call that builds it until the import
  shows (its first frame holds what the build took: the window is black
  until then).
- session: the storyboard session's first 240 frames (its construction
  counted in the first): the narration, then the storyboard's first frames,
  the first of which is the one a Tk window waited on.

    python bench/frames.py [paste files archives session] [--idle 10] [--runs 3]
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402

import host  # noqa: E402

FRAME_GOAL, WORST_GOAL = 1 / 60, 0.1
PASTED = ("今天是个好日子我们出发吧，山川湖海。" * 28)[:500]


class Timed(host.Demo):
    """A demo whose frames run a list of actions, each followed by `idle`
    frames."""

    background = host.LIGHT_BACKGROUND

    def __init__(self, actions, idle):
        self.actions, self.idle, self.frame = list(actions), idle, 0

    def update(self):
        if self.frame % (self.idle + 1) == 0:
            if not self.actions:
                self.done = True
                return
            self.actions.pop(0)()
        self.frame += 1


def frames_of(loop, first=0.0):
    """Runs the loop to its end -> the seconds of each frame; `first` is
    added to the first (what was done before it, in its place)."""
    times = []
    while True:
        started = time.perf_counter()
        if not loop.step():
            break
        times.append(time.perf_counter() - started)
        loop.pace()
    if times:
        times[0] += first
    return times


def key(code, mod=0, text=""):
    pygame.event.post(pygame.event.Event(pygame.KEYDOWN, key=code, mod=mod, unicode=text, scancode=0))
    pygame.event.post(pygame.event.Event(pygame.KEYUP, key=code, mod=mod, unicode=text, scancode=0))


def click(element):
    host.press(element)


def paste(idle):
    from host.board import Board

    from druv import animation, mix

    screen = host.open_screen()
    board = Board(screen, *host.DESIGN)
    dialog = animation.坐标输入框(board, lambda *a: None, 0, 0, 居中=True)
    box = mix.分镜配置框(board, lambda *a: None, 居中=True)
    ctrl_v = lambda: key(pygame.K_v, pygame.KMOD_CTRL, "v")  # noqa: E731
    actions = [dialog.展现, lambda: click(dialog.X输入.clip), ctrl_v, ctrl_v,
               lambda: key(pygame.K_RETURN, 0, "\r"), lambda: key(pygame.K_BACKSPACE),
               *[lambda: key(pygame.K_UP, pygame.KMOD_SHIFT)] * 20, lambda: key(pygame.K_BACKSPACE),
               dialog.隐藏, box.展现]
    for field in ("物品输入框", "背景输入框"):
        actions += [lambda f=field: click(getattr(box, f).clip), ctrl_v, ctrl_v]
    pygame.scrap.put_text(PASTED)
    return frames_of(host.Loop(screen, Timed(actions, idle)))


PICTURES = {}  # count: the folder of that many pictures, made once a run


def pictures(count):
    from PIL import Image

    if count not in PICTURES:
        PICTURES[count] = folder = tempfile.TemporaryDirectory(prefix="druv-frames-")
        # photos of a camera's smaller sizes, each its own
        base = Image.linear_gradient("L").resize((640, 480)).convert("RGB")
        for n in range(count):
            base.rotate(n % 360).save(os.path.join(folder.name, f"{n:05d}.png"), compress_level=1)
    return PICTURES[count].name


def files(idle, count=2000):
    from druv import mix

    folder = pictures(count)
    mix.clear_thumbnail_cache()
    screen = host.open_screen()
    dialog = mix.CustomFileDialog(pygame.Rect(20, 5, 620, 590), screen.ui_manager, initial_file_path=folder)
    bar = dialog.file_selection_list.scroll_bar
    steps = 60
    # where the pointer drags the slider each frame (the bar reads the
    # pointer, which the dummy display does not move)
    path = [k / steps for k in range(steps + 1)]
    actions = [lambda at=at: bar.set_scroll_from_start_percentage(at) for at in path + path[::-1]]
    times = frames_of(host.Loop(screen, Timed(actions, 0)))
    dialog.kill()
    return times


def archives(idle):
    import demo_archives

    with tempfile.TemporaryDirectory(prefix="druv-frames-") as folder:
        screen = host.open_screen()
        started = time.perf_counter()
        demo = demo_archives.ArchiveDemo(screen, folder)
        built = time.perf_counter() - started
        loop = host.Loop(screen, demo, frames=1, headless=True, paced=True, tour=demo.tour(1))
        return frames_of(loop, first=built)


def session(idle, frames=240):
    from storyboard_session.session import Session

    with host.material_service(), tempfile.TemporaryDirectory(prefix="druv-frames-") as folder:
        screen = host.open_screen(size=(host.DESIGN[0] + 200, host.DESIGN[1]))
        started = time.perf_counter()
        demo = Session(screen, os.path.join(os.path.dirname(host.__file__), "..", "storyboard"), folder, 30, None,
                       None, False, keep=False)
        built = time.perf_counter() - started
        loop = host.Loop(screen, demo, frames=frames, headless=True, paced=True)
        return frames_of(loop, first=built)


JOURNEYS = {"paste": paste, "files": files, "archives": archives, "session": session}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("journeys", nargs="*", choices=[*JOURNEYS, []], default=list(JOURNEYS))
    parser.add_argument("--idle", type=int, default=10, help="idle frames after each action (default: 10)")
    parser.add_argument("--runs", type=int, default=3,
                        help="runs of each journey; each figure is the median over them (default: 3)")
    args = parser.parse_args()
    from druv import mix

    mix.开始游戏()
    print(f"{'journey':10} {'frames':>7} {'worst':>10} {'95 %':>10} {'median':>10}   goal: worst ≤ 100 ms, "
          f"95 % ≤ 16.7 ms; medians of {args.runs} runs")
    for name in args.journeys or JOURNEYS:
        runs = [JOURNEYS[name](args.idle) for _ in range(args.runs)]
        worst = statistics.median(max(times) for times in runs)
        p95 = statistics.median(statistics.quantiles(times, n=20, method="inclusive")[-1] for times in runs)
        middle = statistics.median(statistics.median(times) for times in runs)
        ok = worst <= WORST_GOAL and p95 <= FRAME_GOAL
        print(f"{name:10} {len(runs[0]):7d} {worst * 1e3:8.1f}ms {p95 * 1e3:8.1f}ms {middle * 1e3:8.1f}ms   "
              f"{'met' if ok else 'NOT MET'}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
