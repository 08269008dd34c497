"""Import time of druv.animation against importing its dependencies alone.

Each sample is one fresh interpreter run with ``-X importtime``: it imports
the dependencies, then druv.animation, and the two are read from the same
process's import report (the dependencies' cumulative time, and
druv.animation's cumulative time, which holds both module bodies and
anything they import that the dependencies did not). Pairing within one
process keeps the noise of process start-up and disk caches out of the
ratio (deps + druv) / deps.

    python bench/bench_import.py [--samples N]
"""
import argparse
import os
import statistics
import subprocess
import sys

from harness import header, report

DEPENDENCIES = """
import os, zipfile, io, traceback, pickle, threading, queue, typing, collections, pathlib
from urllib.parse import urlparse
import numpy, requests, psd_tools, cv2
from PIL import Image
import pygame, pygame.locals, pygame_gui
from pygame_gui.elements import UIPanel
import druv.media
"""
MARK = "druv-bench-start"
CODE = f"import sys; sys.stderr.write({MARK!r} + chr(10)); sys.stderr.flush()\n" + DEPENDENCIES + "import druv.animation\n"


def one_sample():
    """(deps + druv seconds, deps seconds) from one interpreter."""
    env = {**os.environ, "PYGAME_HIDE_SUPPORT_PROMPT": "1"}
    out = subprocess.run([sys.executable, "-X", "importtime", "-c", CODE], capture_output=True, text=True,
                         check=True, env=env)
    lines = out.stderr.splitlines()
    deps = ours = 0
    for line in lines[lines.index(MARK) + 1:]:
        if not line.startswith("import time:") or "|" not in line:
            continue
        _, cumulative, name = line.split("|")
        if cumulative.strip() == "cumulative" or name.startswith("  "):
            continue  # the header, or a nested import (counted in its parent)
        if name.strip() == "druv.animation":
            ours = int(cumulative) * 1e-6
        else:
            deps += int(cumulative) * 1e-6
    if not ours:
        raise RuntimeError("druv.animation missing from the import report")
    return deps + ours, deps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=25)
    args = parser.parse_args()
    for _ in range(2):  # warm-up: file caches
        one_sample()
    pairs = [one_sample() for _ in range(args.samples)]
    header("with druv", "deps")
    report("import: dependencies, then druv.animation", pairs)
    own = statistics.median(a - b for a, b in pairs)
    print(f"druv.animation itself: {own * 1e3:.1f} ms (median over the samples)")


if __name__ == "__main__":
    main()
