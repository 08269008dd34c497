"""What every benchmark sets before pygame loads (prepare), and the
off-screen screen of the frame benchmarks.

    import headless
    headless.prepare()  # before pygame
    screen = headless.offscreen()
"""
import os
import sys


def prepare():
    """SDL's dummy video and audio drivers (no window, no sound device),
    pygame's greeting off (a variable the user set wins), and the examples
    folder on the import path (the host's stand-ins, the loopback cloud
    service)."""
    os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))


def offscreen(width=1920, height=1080):
    """pygame started, with a 64 x 64 display (the icons convert their
    pictures to its format), and an off-screen 游戏屏幕 of width x height
    drawn at that size."""
    import pygame

    from druv import animation

    pygame.init()
    pygame.display.set_mode((64, 64))
    return animation.游戏屏幕(width, height, 系统=True)
