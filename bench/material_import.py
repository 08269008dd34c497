"""Import of a material archive (ImageHandler.process_zip) against plain
psd-tools compositing of the same layers in Python, same run.

The material: a 2000 x 2000 PSD with 50 layers (a background, groups, one
hidden layer, shapes of 150 to 1000 pixels with textured gradients) in a
ZIP encrypted with a password; with --large the shapes are 1400 to 2000
pixels, so the layers' pictures come to several times the document. Ours
reads and decrypts the archive, composites every layer, writes the layer
cache and the 100-pixel preview. The baseline opens the PSD (already out of
the archive) with psd-tools and composites the same layers, keeping the
images as a cache must.

Each sample runs both sides in fresh processes, in alternating order; a
side reports the seconds of its work and its peak memory above what the
process held before (its own high-water mark), also per pixel of the
document. A second pair of lines takes the archive away:
process_psd_in_memory on the same PSD bytes as the baseline, which leaves
what the cache and the preview cost over compositing.

Then the refusals, each against the least the same input costs elsewhere:
an archive whose central directory declares a member of 2 GiB - 1 (against
zipfile listing it), and a 2000 x 2000 layer with Image.MAX_IMAGE_PIXELS
lowered to 1,000,000 (against psd-tools opening the PSD).

With --huge SIDE (9000 by default when given bare) it measures one big
document instead, once per side (each import may take gigabytes): a
SIDE x SIDE background and one layer as large, flat colours, a few hundred
KB zipped (with --noise the layer is random pixels instead, about 4 bytes a
pixel in the file). It reports the refusal under the default budget
(DRUV_MATERIAL_MAX_MEMORY, 2 GiB), the import with the budget raised, and
psd-tools' own floor for that layer: its float read (layer.numpy colour and
coverage), which any compositing of the layer holds whole; --whole adds
psd-tools compositing the layer in one piece (layer.composite(), what the
import did before its bands: about 100 bytes a pixel).

    python bench/material_import.py [--samples 7] [--layers 50] [--size 2000] [--large]
    python bench/material_import.py --huge [9000] [--noise] [--whole]
"""
import argparse
import contextlib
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
    work added to what the process held before it; `after` checks the result.
    The peak is the process's own high-water mark (VmHWM): ru_maxrss would
    also count this script's memory at the moment it started the process."""
    return setup + """
import time
def memory(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))
before = memory("VmRSS")
t = time.perf_counter()
""" + work + """
elapsed = time.perf_counter() - t
""" + after + """
print(elapsed, memory("VmHWM") - before)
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

# The baseline's process imports mix too (untimed), so both sides run with
# the same libraries loaded: they change how the allocator holds memory.
BASELINE = measured("""
import io
from psd_tools import PSDImage
import PIL.Image
import druv.mix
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


def make_material(folder, size, count, span=(150, 1000)):
    """The PSD and its archive, its shapes `span` pixels wide and high at
    2000 x 2000; made once per folder and shape."""
    stem = f"material-{size}-{count}-{span[0]}-{span[1]}"
    psd_path = os.path.join(folder, stem + ".psd")
    archive = os.path.join(folder, stem + ".zip")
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
        w, h = int(rng.randrange(*span) * scale), int(rng.randrange(*span) * scale)
        add(groups[i % len(groups)], f"图层{i}", max(w, 8), max(h, 8), visible=(i != 7))
    buffer = io.BytesIO()
    psd.save(buffer, encoding="utf-8")
    with open(psd_path, "wb") as f:
        f.write(buffer.getvalue())
    subprocess.run(["zip", "-q", "-P", PASSWORD, archive, os.path.basename(psd_path)], cwd=folder, check=True)
    return psd_path, archive


def make_bombs(folder):
    """An archive declaring a member of 2 GiB - 1 in its central directory,
    and a PSD of one 2000 x 2000 layer (in an archive, and bare)."""
    import io

    from PIL import Image
    from psd_tools import PSDImage

    big_psd = os.path.join(folder, "big-layer.psd")
    if not os.path.exists(big_psd):
        psd = PSDImage.new("RGBA", (2000, 2000))
        layer = psd.create_pixel_layer(Image.new("RGBA", (2000, 2000), (20, 200, 40, 255)), name="大")
        layer.name = "大"
        buffer = io.BytesIO()
        psd.save(buffer, encoding="utf-8")
        with open(big_psd, "wb") as f:
            f.write(buffer.getvalue())
    big_zip = os.path.join(folder, "big-layer.zip")
    if not os.path.exists(big_zip):
        subprocess.run(["zip", "-q", "-P", PASSWORD, big_zip, "big-layer.psd"], cwd=folder, check=True)
    declared = os.path.join(folder, "declares-2gib.zip")
    if not os.path.exists(declared):
        small = os.path.join(folder, "small.psd")
        psd = PSDImage.new("RGBA", (20, 20))
        psd.create_pixel_layer(Image.new("RGBA", (10, 10), (255, 0, 0, 255)), name="a")
        psd.save(small)
        subprocess.run(["zip", "-q", "-P", PASSWORD, declared, "small.psd"], cwd=folder, check=True)
        data = bytearray(open(declared, "rb").read())
        entry = data.index(b"PK\x01\x02")
        data[entry + 20:entry + 24] = ((2 << 30) - 1).to_bytes(4, "little")
        open(declared, "wb").write(data)
    return big_psd, big_zip, declared


REFUSED = measured("""
import os
os.environ["DRUV_MATERIAL_PASSWORD"] = {password!r}
import druv.mix as mix
mix.Image.MAX_IMAGE_PIXELS = {limit}
handler = mix.ImageHandler({folder!r})
""", """
done = handler.process_zip({png!r}, {archive!r}, "3")
""", """
assert done is None, "not refused"
""")

OPENED = measured("""
import io
from psd_tools import PSDImage
""", """
with open({psd!r}, "rb") as f:
    psd = PSDImage.open(io.BytesIO(f.read()))
""")

LISTED = measured("""
import zipfile
""", """
names = zipfile.ZipFile({archive!r}).namelist()
""")


def run(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=1800)
    if done.returncode != 0:
        sys.exit(done.stderr)
    seconds, peak = done.stdout.split()[-2:]
    return float(seconds), float(peak)


def paired(label, ours_code, base_code, samples, work, pixels=None, unit="s"):
    """Alternating fresh processes; prints the seconds and the peak memory
    (and, given the document's pixels, the peak per pixel)."""
    times, peaks = [], []
    for i in range(samples + 1):  # the first pair warms the file cache
        pkl = os.path.join(work, "pkl")
        for name in os.listdir(pkl) if os.path.isdir(pkl) else []:
            os.remove(os.path.join(pkl, name))  # each import starts without a cache
        if i % 2:
            theirs, ours = run(base_code), run(ours_code)
        else:
            ours, theirs = run(ours_code), run(base_code)
        if i:
            times.append((ours[0], theirs[0]))
            peaks.append((ours[1] / 1e6, theirs[1] / 1e6))
    report(f"{label}, time", times, unit=unit)
    memory = summarize(label, peaks)
    print(f"{_pad(label + ', peak MB', 44)} {memory.ours:10.1f} {memory.theirs:10.1f} MB"
          f" {memory.ratio:7.3f} [{memory.q1:.3f} – {memory.q3:.3f}] n={memory.pairs}", flush=True)
    if pixels:
        print(f"{_pad(label + ', peak bytes per pixel', 44)} {memory.ours * 1e6 / pixels:10.1f}"
              f" {memory.theirs * 1e6 / pixels:10.1f} B", flush=True)


FLOOR = measured("""
import io
from psd_tools import PSDImage
import druv.mix
with open({psd!r}, "rb") as f:
    psd = PSDImage.open(io.BytesIO(f.read()))
layer = [l for l in psd.descendants() if l.name != "背景"][0]
""", """
{work}
""")


def huge(folder, work, side, whole, noise):
    """One document of side x side, measured once per way (see the doc); the
    sides write into `work`."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    from helpers.psd import flat_psd  # the tests' writer of flat documents

    kind = "noise" if noise else "flat"
    psd_path = os.path.join(folder, f"{kind}-{side}.psd")
    archive = os.path.join(folder, f"{kind}-{side}.zip")
    if not os.path.exists(archive):
        with open(psd_path, "wb") as f:
            f.write(flat_psd(side, side, [("背景", (0, 0, side, side), (250, 245, 235, 255)),
                                          ("画", (0, 0, side, side), "noise" if noise else (20, 200, 40, 255))]))
        subprocess.run(["zip", "-q", "-P", PASSWORD, archive, os.path.basename(psd_path)], cwd=folder, check=True)
    pixels = side * side
    print(f"{side} x {side}: a background and one layer as large ({kind}); PSD {os.path.getsize(psd_path) / 1e6:.1f} MB, "
          f"archive {os.path.getsize(archive) / 1e3:.0f} KB; one fresh process each")
    png = os.path.join(work, "1.png")

    def line(label, seconds, peak):
        print(f"{_pad(label, 52)} {seconds:8.2f} s {peak / 1e6:9.0f} MB {peak / pixels:7.1f} B/px", flush=True)

    os.environ.pop("DRUV_MATERIAL_MAX_MEMORY", None)
    seconds, peak = run(measured("""
import os
os.environ["DRUV_MATERIAL_PASSWORD"] = {password!r}
import druv.mix as mix
handler = mix.ImageHandler({folder!r})
""", """
done = handler.process_zip({png!r}, {archive!r}, "1")
""").format(password=PASSWORD, folder=work, png=png, archive=archive))
    line("default budget (2 GiB): " + ("imported" if os.path.exists(png) else "refused"), seconds, peak)
    os.environ["DRUV_MATERIAL_MAX_MEMORY"] = str(1 << 40)
    line("imported, budget raised (process_zip)", *run(OURS.format(password=PASSWORD, folder=work, png=png,
                                                                   archive=archive)))
    del os.environ["DRUV_MATERIAL_MAX_MEMORY"]
    line("psd-tools' floor: the layer's float read", *run(FLOOR.format(
        psd=psd_path, work='c, s = layer.numpy("color"), layer.numpy("shape")')))
    if whole:
        line("psd-tools compositing the layer whole", *run(FLOOR.format(psd=psd_path, work="image = layer.composite()")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--huge", type=int, nargs="?", const=9000, default=None, metavar="SIDE")
    parser.add_argument("--whole", action="store_true", help="with --huge: psd-tools' composite() of the whole layer")
    parser.add_argument("--noise", action="store_true", help="with --huge: a layer of random pixels")
    parser.add_argument("--samples", type=int, default=7)
    parser.add_argument("--layers", type=int, default=50)
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--large", action="store_true", help="shapes of 1400 to 2000 pixels")
    parser.add_argument("--folder", default=None, help="keeps the material between runs")
    args = parser.parse_args()

    # the material stays in a --folder; what the sides write goes with the run
    with contextlib.ExitStack() as temporary:
        folder = args.folder or temporary.enter_context(tempfile.TemporaryDirectory(prefix="druv-bench-"))
        os.makedirs(folder, exist_ok=True)
        work = temporary.enter_context(tempfile.TemporaryDirectory(prefix="druv-bench-out-", dir=folder))
        return measure(args, folder, work)


def measure(args, folder, work):
    if args.huge:
        huge(folder, work, args.huge, args.whole, args.noise)
        return 0
    span = (1400, 2000) if args.large else (150, 1000)
    psd_path, archive = make_material(folder, args.size, args.layers, span)
    mb = os.path.getsize(archive) / 1e6
    print(f"material archive: {args.size} x {args.size}, {args.layers} layers of {span[0]} to {span[1]} pixels, "
          f"{mb:.1f} MB; {args.samples} pairs of fresh processes")
    ours_code = OURS.format(password=PASSWORD, folder=work, png=os.path.join(work, "1.png"), archive=archive)
    psd_code = OURS_PSD.format(folder=work, png=os.path.join(work, "2.png"), psd=psd_path)
    base_code = BASELINE.format(psd=psd_path)

    header("ours", "psd-tools")
    pixels = args.size * args.size
    paired("process_zip (archive)", ours_code, base_code, args.samples, work, pixels)
    paired("process_psd_in_memory (PSD)", psd_code, base_code, args.samples, work, pixels)

    big_psd, big_zip, declared = make_bombs(folder)
    png = os.path.join(work, "3.png")
    header("refused", "baseline")
    paired("declared 2 GiB (zipfile lists)",
           REFUSED.format(password=PASSWORD, limit=None, folder=work, png=png, archive=declared),
           LISTED.format(archive=declared), args.samples, work, unit="ms")
    paired("2000² layer, limit 1e6 (psd-tools opens)",
           REFUSED.format(password=PASSWORD, limit=1_000_000, folder=work, png=png, archive=big_zip),
           OPENED.format(psd=big_psd), args.samples, work, unit="ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
