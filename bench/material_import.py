"""Import of a material archive (ImageHandler.process_zip) against plain
psd-tools compositing of the same layers in Python, same run.

The material: a 2000 x 2000 PSD with 50 layers (a background, groups, one
hidden layer, shapes of 150 to 1000 pixels with textured gradients) in a
ZIP encrypted with a password. Ours reads and decrypts the archive, composites
every layer, writes the layer cache and the 100-pixel preview. The baseline
opens the PSD (already out of the archive) with psd-tools and composites the
same 49 layers, keeping the images as a cache must.

Each sample runs both sides in fresh processes, in alternating order; a
side reports the seconds of its work and its peak memory above what the
process held before (ru_maxrss). A second pair of lines takes the archive
away: process_psd_in_memory on the same PSD bytes as the baseline, which
leaves what the cache and the preview cost over compositing.

    python bench/material_import.py [--samples 7] [--layers 50] [--size 2000]
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import _pad, header, report, summarize  # noqa: E402

PASSWORD = "bench-pw"


def measured(setup, work, after=""):
    """A side's script: `setup`, then `work` timed, with the peak memory the
    work added to what the process held before it; `after` checks the result."""
    return setup + """
import os, resource, time
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
before = rss()
t = time.perf_counter()
""" + work + """
elapsed = time.perf_counter() - t
""" + after + """
print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 - before)
"""


OURS = measured("""
import os
os.environ["DRUV_MATERIAL_PASSWORD"] = {password!r}
import druv.mix as mix
handler = mix.ImageHandler({folder!r})
""", """
done = handler.process_zip({png!r}, {archive!r}, "1")
""", """
assert done == {png!r}, "import failed"
""")

# The PSD part alone: the same PSD bytes the baseline reads, through
# process_psd_in_memory (cache and preview, no archive).
OURS_PSD = measured("""
import io
import druv.mix as mix
handler = mix.ImageHandler({folder!r})
""", """
with open({psd!r}, "rb") as f:
    done = handler.process_psd_in_memory(io.BytesIO(f.read()), {png!r}, "2")
""", """
assert done == {png!r}, "import failed"
""")

BASELINE = measured("""
import io
from psd_tools import PSDImage
import PIL.Image
""", """
with open({psd!r}, "rb") as f:
    psd = PSDImage.open(io.BytesIO(f.read()))
images = []
for layer in psd.descendants():
    if layer.is_group():
        layer.visible = True
    elif layer.name != "背景":
        layer.visible = True
        images.append(layer.composite())
""")


def make_material(folder, size, count):
    """The PSD and its archive; made once per folder."""
    psd_path = os.path.join(folder, "material.psd")
    archive = os.path.join(folder, "material.zip")
    if os.path.exists(archive):
        return psd_path, archive
    import io

    import numpy
    from PIL import Image, ImageDraw
    from psd_tools import PSDImage

    rng = random.Random(12)
    noise = numpy.random.default_rng(12)
    psd = PSDImage.new("RGBA", (size, size))

    def shape(w, h):
        y, x = numpy.mgrid[0:h, 0:w]
        rgba = numpy.empty((h, w, 4), numpy.uint8)
        rgba[..., 0] = 255 * x // max(w - 1, 1)
        rgba[..., 1] = 255 * y // max(h - 1, 1)
        rgba[..., 2] = rng.randrange(256)
        rgba[..., 3] = 0
        # brush texture: artwork does not compress like flat colour
        rgba[..., :3] = numpy.clip(rgba[..., :3] + noise.integers(-6, 7, (h, w, 3)), 0, 255)
        image = Image.fromarray(rgba, "RGBA")
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).ellipse((0, 0, w - 1, h - 1), fill=255)
        image.putalpha(mask)
        return image

    def add(parent, name, w, h, visible=True):
        left, top = rng.randrange(-100, size - w // 2), rng.randrange(-100, size - h // 2)
        layer = parent.create_pixel_layer(shape(w, h), name=name, top=top, left=left)
        layer.name = name
        layer.visible = visible

    background = psd.create_pixel_layer(Image.new("RGBA", (size, size), (250, 245, 235, 255)), name="背景")
    background.name = "背景"
    groups = [psd]
    for g in range(4):
        group = psd.create_group(name=f"组{g}")
        group.name = f"组{g}"
        groups.append(group)
    scale = size / 2000
    for i in range(count - 1):
        w, h = int(rng.randrange(150, 1000) * scale), int(rng.randrange(150, 1000) * scale)
        add(groups[i % len(groups)], f"图层{i}", max(w, 8), max(h, 8), visible=(i != 7))
    buffer = io.BytesIO()
    psd.save(buffer, encoding="utf-8")
    with open(psd_path, "wb") as f:
        f.write(buffer.getvalue())
    subprocess.run(["zip", "-q", "-P", PASSWORD, archive, "material.psd"], cwd=folder, check=True)
    return psd_path, archive


def run(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=1800)
    if done.returncode != 0:
        sys.exit(done.stderr)
    seconds, peak = done.stdout.split()[-2:]
    return float(seconds), float(peak)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=7)
    parser.add_argument("--layers", type=int, default=50)
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--folder", default=None, help="keeps the material between runs")
    args = parser.parse_args()

    folder = args.folder or tempfile.mkdtemp(prefix="druv-bench-")
    os.makedirs(folder, exist_ok=True)
    psd_path, archive = make_material(folder, args.size, args.layers)
    mb = os.path.getsize(archive) / 1e6
    print(f"material archive: {args.size} x {args.size}, {args.layers} layers, {mb:.1f} MB; "
          f"{args.samples} pairs of fresh processes")
    work = tempfile.mkdtemp(prefix="druv-bench-out-", dir=folder)
    ours_code = OURS.format(password=PASSWORD, folder=work, png=os.path.join(work, "1.png"), archive=archive)
    psd_code = OURS_PSD.format(folder=work, png=os.path.join(work, "2.png"), psd=psd_path)
    base_code = BASELINE.format(psd=psd_path)

    header("ours", "psd-tools")
    for label, code in [("process_zip (archive)", ours_code), ("process_psd_in_memory (PSD)", psd_code)]:
        times, peaks = [], []
        for i in range(args.samples + 1):  # the first pair warms the file cache
            pkl = os.path.join(work, "pkl")
            for name in os.listdir(pkl) if os.path.isdir(pkl) else []:
                os.remove(os.path.join(pkl, name))  # each import starts without a cache
            if i % 2:
                theirs, ours = run(base_code), run(code)
            else:
                ours, theirs = run(code), run(base_code)
            if i:
                times.append((ours[0], theirs[0]))
                peaks.append((ours[1] / 1e6, theirs[1] / 1e6))
        report(f"{label}, seconds", times, unit="s")
        memory = summarize(label, peaks)
        print(f"{_pad(label + ', peak MB', 44)} {memory.ours:10.1f} {memory.theirs:10.1f} MB"
              f" {memory.ratio:7.3f} [{memory.q1:.3f} – {memory.q3:.3f}] n={memory.pairs}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
