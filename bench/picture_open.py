"""Opening pictures into a component (游戏组件(path)) against pygame's own
loading of the same files, `pygame.image.load(path).convert_alpha()`, same
run: a 4000 x 3000 JPEG (a photo's noise over a gradient) and 100 small
PNGs (64 x 64 to 320 x 240, RGBA, the kind of pictures a storyboard places).
Ours judges and decodes each file in the picture door's worker process and
makes the surface from its shared memory; the worker is started by the
first picture (the warm-up samples), whose cost is printed apart.

    python bench/picture_open.py [--samples 21]
"""
import argparse
import os
import random
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import compare, header  # noqa: E402

SMALL = [(64, 64), (128, 128), (160, 120), (200, 150), (256, 256), (320, 240)]


def photo(path, size):
    noise = Image.effect_noise(size, 40).convert("RGB")
    gradient = Image.linear_gradient("L").resize(size).convert("RGB")
    Image.blend(noise, gradient, 0.5).save(path, quality=90)


def small_pngs(folder, count=100):
    rng = random.Random(1)
    paths = []
    for i in range(count):
        size = rng.choice(SMALL)
        grey = Image.effect_noise(size, 30)
        ramp = Image.linear_gradient("L").resize(size)
        picture = Image.merge("RGBA", (grey, ramp, Image.new("L", size, rng.randrange(256)),
                                       ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT)))
        w, h = size
        ImageDraw.Draw(picture).ellipse((w // 4, h // 4, 3 * w // 4, 3 * h // 4), fill=(200, 40, 40, 255))
        path = os.path.join(folder, f"small{i}.png")
        picture.save(path)
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=21)
    args = parser.parse_args()
    pygame.init()
    pygame.display.set_mode((64, 64))
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        jpeg = os.path.join(folder, "photo.jpg")
        photo(jpeg, (4000, 3000))
        pngs = small_pngs(folder)
        started = time.perf_counter()
        mix.游戏组件(pngs[0])
        print(f"the first picture of the process: {(time.perf_counter() - started) * 1e3:.1f} ms")
        header("游戏组件", "pygame")
        compare("4000 × 3000 JPEG", lambda: mix.游戏组件(jpeg), lambda: pygame.image.load(jpeg).convert_alpha(),
                number=1, samples=args.samples, unit="ms")
        compare("100 small PNGs", lambda: [mix.游戏组件(p) for p in pngs],
                lambda: [pygame.image.load(p).convert_alpha() for p in pngs], number=1, samples=args.samples,
                unit="ms")


if __name__ == "__main__":
    main()
