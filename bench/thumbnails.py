"""Thumbnails (get_thumbnail) against the least the same picture costs
elsewhere, same run.

- A 16000 x 16000 PNG (a quarter of a megabyte on disk) gets no thumbnail,
  decided from its header: against Pillow reading that header. Its peak
  memory is measured in a fresh process (ours, and pygame decoding it
  straight away, as a loader that does not read its size first would).
- An ordinary picture, a cache miss: against the bare pygame calls a
  thumbnail makes (load, convert_alpha, smoothscale, a card to blit on),
  which leaves what sizing it from its header first adds.
- Large pictures within the limit, a cache miss in a fresh process: a
  9400 x 9400 PNG and a 6000 x 4000 JPEG, which ours scales by Pillow from a
  reduced decode (the JPEG at 1/8 of its size; a PNG has no such decode and
  is read whole, in its own 8-bit mode), against pygame loading them as the
  cache did before: time and peak memory.

    python bench/thumbnails.py [--side 16000]
"""
import argparse
import contextlib
import io
import os
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
import zlib

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402
from PIL import Image  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402


def huge_png(path, side):
    """A grayscale PNG of side x side black pixels, written row by row."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    squeeze, row = zlib.compressobj(9), bytes(side + 1)
    body = b"".join(squeeze.compress(row) for _ in range(side)) + squeeze.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", body) + chunk(b"IEND", b""))


PEAK = """
import os, time
os.environ["SDL_VIDEODRIVER"] = "dummy"
import pygame
import druv.mix as mix
pygame.display.init()
pygame.display.set_mode((64, 64))
def memory(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))
before = memory("VmRSS")
t = time.perf_counter()
{work}
print(time.perf_counter() - t, memory("VmHWM") - before)
"""


def fresh(work):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", PEAK.format(work=textwrap.dedent(work))], env=env,
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit(done.stderr)
    seconds, peak = done.stdout.split()[-2:]
    return float(seconds), float(peak)


def bare_thumbnail(path, height):
    picture = pygame.image.load(path).convert_alpha()
    w, h = picture.get_size()
    box = (int(w * height / h), height)
    card = pygame.Surface(box, pygame.SRCALPHA)
    card.fill((240, 240, 240))
    card.blit(pygame.transform.smoothscale(picture, box), (0, 0))
    return card


def cold(make):
    """A measurement of `make()` with the thumbnail cache emptied first
    (untimed)."""

    def run():
        mix.clear_thumbnail_cache()
        start = time.perf_counter()
        make()
        return time.perf_counter() - start

    return Measured(run)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", type=int, default=16000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="druv-bench-thumbs-") as folder:
        huge = os.path.join(folder, "huge.png")
        huge_png(huge, args.side)
        photo = os.path.join(folder, "photo.png")
        surface = pygame.Surface((1200, 800))
        for y in range(0, 800, 8):
            surface.fill(((y * 3) % 256, 120, 200 - y // 4), pygame.Rect(0, y, 1200, 8))
        pygame.image.save(surface, photo)
        print(f"a {args.side} x {args.side} PNG of {os.path.getsize(huge) / 1e3:.0f} KB; a 1200 x 800 PNG")

        pygame.display.init()
        pygame.display.set_mode((64, 64))
        mix.clear_thumbnail_cache()

        def header_size():
            try:
                with Image.open(huge) as image:
                    return image.size
            except Image.DecompressionBombError:  # Pillow refuses more than twice its limit itself
                return None

        header("ours", "baseline")
        with contextlib.redirect_stdout(io.StringIO()):  # ours prints its failure line each time
            result = compare("refused from its header (Pillow's header)",
                             lambda: mix.get_thumbnail(huge, 60), header_size, samples=21, quiet=True)
        print(result.line("µs"), flush=True)

        compare("a 1200 x 800 picture, cache miss (bare pygame)",
                cold(lambda: mix.get_thumbnail(photo, 60)), cold(lambda: bare_thumbnail(photo, 60)),
                samples=41, unit="ms")

        ours = fresh(f"mix.get_thumbnail({huge!r}, 60)")
        theirs = fresh(f"pygame.image.load({huge!r}).convert_alpha()")
        print(f"fresh process, {args.side}²: ours {ours[0] * 1e3:.1f} ms, peak {ours[1] / 1e6:.1f} MB; "
              f"pygame decoding it {theirs[0] * 1e3:.0f} ms, peak {theirs[1] / 1e6:.0f} MB")

        large_png = os.path.join(folder, "large.png")
        huge_png(large_png, 9400)
        jpeg = os.path.join(folder, "large.jpg")
        photo_like = Image.linear_gradient("L").resize((6000, 4000)).convert("RGB")
        photo_like.save(jpeg, quality=90)
        del photo_like
        for label, path in (("9400² PNG", large_png), ("6000 x 4000 JPEG", jpeg)):
            ours = fresh(f"mix.get_thumbnail({path!r}, 60)")
            theirs = fresh(f"pygame.transform.smoothscale(pygame.image.load({path!r}).convert_alpha(), (60, 60))")
            print(f"fresh process, {label}: ours {ours[0] * 1e3:.0f} ms, peak {ours[1] / 1e6:.0f} MB; "
                  f"pygame loading it {theirs[0] * 1e3:.0f} ms, peak {theirs[1] / 1e6:.0f} MB", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
