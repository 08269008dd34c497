"""µs per blend paste (游戏屏幕.paste_image with a blend mode) against the
same pygame / Pillow calls written in Python, same run.

Images of 256 × 256 and 1920 × 1080 on a 1920 × 1080 screen, fully visible
and 90 % off-screen (only a tenth of the columns on the screen). Only the
visible part goes through Pillow, in both.

    python bench/blend_paste.py [--mode multiply]
"""
import argparse
import math
import os
import sys

import headless

headless.prepare()  # before pygame: no window, no sound device
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import druv.mix as mix  # noqa: E402
from harness import compare, header  # noqa: E402
from screen_frame import picture, python_blend, with_desktop  # noqa: E402

SCREEN = (1920, 1080)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="multiply")
    args = parser.parse_args()

    mix.开始游戏()
    with_desktop(2560, 1440)  # a 1920 x 1080 window at fit ratio 1
    s = mix.游戏屏幕(*SCREEN)
    s.填充((90, 120, 150))
    print(f"blend paste ({args.mode}) on a {SCREEN[0]} x {SCREEN[1]} screen, µs per paste (median)")
    header("druv", "python")
    for w, h in [(256, 256), (1920, 1080)]:
        image = picture(w, h, 7)
        for label, visible_cols in [("100 %", w), ("10 %", math.ceil(w / 10))]:
            x = SCREEN[0] - visible_cols if visible_cols < w else 0
            rect = mix.游戏矩形(x, x + w, 0, h)
            compare(f"{w} x {h}, {label} visible",
                    lambda: s.paste_image(image, rect, args.mode),
                    lambda: python_blend(s.screen, image, rect.to_rect(), args.mode))
    return 0


if __name__ == "__main__":
    sys.exit(main())
