"""Import time of druv.animation against importing its dependencies alone.

Each side runs in a fresh interpreter, several times; the medians are
compared. The extra time is what the two module bodies themselves cost."""
import statistics
import subprocess
import sys

DEPENDENCIES = """
import os, zipfile, io, traceback, pickle, threading, queue, typing, collections, pathlib
from urllib.parse import urlparse
import numpy, requests, psd_tools, cv2
from PIL import Image
import pygame, pygame.locals, pygame_gui
from pygame_gui.elements import UIPanel
import druv.media
"""
OURS = "import druv.animation"
TIMER = "import time; t = time.perf_counter(); {code}; print(time.perf_counter() - t)"


def run(code, repeat):
    times = []
    for _ in range(repeat):
        out = subprocess.run(
            [sys.executable, "-c", TIMER.format(code="; ".join(line for line in code.splitlines() if line.strip()))],
            capture_output=True,
            text=True,
            check=True,
            env={"PYGAME_HIDE_SUPPORT_PROMPT": "1", **__import__("os").environ},
        )
        times.append(float(out.stdout.strip().splitlines()[-1]))
    return statistics.median(times)


def main(repeat=7):
    base = run(DEPENDENCIES, repeat)
    ours = run(DEPENDENCIES + "\n" + OURS, repeat)
    print(f"dependencies alone : {base * 1000:8.1f} ms")
    print(f"with druv.animation: {ours * 1000:8.1f} ms")
    print(f"module bodies      : {(ours - base) * 1000:8.1f} ms")
    print(f"ratio              : {ours / base:8.3f}")


if __name__ == "__main__":
    main()
