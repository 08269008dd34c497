"""The screen in a process of its own: test_drawing.py and test_screen.py
start a scenario here in a fresh interpreter (SDL_VIDEODRIVER=dummy), where
the screen is the first the process opens and where a capture that crashes
ends only this process.

    python screen_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what it found, as JSON (helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import threading
import types

from helpers.processes import scenario_main


def open_screen():
    from druv import mix

    mix.开始游戏()
    return mix.游戏屏幕(800, 600)


def captures(rects):
    """capture_to_pillow of each [x, y, width, height], given as a rect-like
    object -> for each, the ValueError's message or "captured"."""
    s = open_screen()
    said = []
    for x, y, w, h in rects:
        try:
            s.capture_to_pillow(types.SimpleNamespace(x=x, y=y, width=w, height=h))
            said.append("captured")
        except ValueError as e:
            said.append(str(e))
    return said


def capture_while_blitting(blits):
    """A worker capturing the whole screen over and over while this thread
    blits a tile onto the screen `blits` times -> the pygame errors the
    blits met."""
    import pygame

    s = open_screen()
    done, failures = threading.Event(), []

    def capture():
        while not done.is_set():
            s.capture_to_pillow(pygame.Rect(0, 0, 800, 600))

    worker = threading.Thread(target=capture, daemon=True)
    worker.start()
    tile = pygame.Surface((10, 10))
    for i in range(blits):
        try:
            s.screen.blit(tile, (i % 700, 0))
        except pygame.error as e:
            failures.append(str(e))
    done.set()
    worker.join(10)
    return failures


def offscreen(width, height):
    """An offscreen 游戏屏幕 (系统=True) of that design -> whether a display
    surface exists after it, and its size."""
    import pygame
    import druv.mix as mix

    mix.开始游戏()
    s = mix.游戏屏幕(width, height, 系统=True)
    return {"display surface": pygame.display.get_surface() is not None, "size": [s.宽, s.高]}


if __name__ == "__main__":
    scenario_main(captures, capture_while_blitting, offscreen)
