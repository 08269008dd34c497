"""A category of 20 materials downloaded and imported by CloudDialog,
against the same requests and psd-tools steps in plain Python, same run.

The loopback service serves one category of 20 material archives (a PSD of
800 x 800 with 8 textured layers each, in a password-protected ZIP). Ours:
CloudDialog.select_category, whose workers list the category, stream every
archive to disk and unpack it (ImageHandler.process_zip: the preview PNG and
the layer cache). The baseline, on a worker thread as well: the listing
request, each archive streamed to disk with requests, read from the ZIP,
opened with psd-tools, every layer composited, the preview composited,
scaled and saved, and the layers pickled.

In both, the main thread runs the host's frames meanwhile (event poll, UI
update and draw at 60 frames a second) and times each one: the UI thread's
frame time while downloading, which must stay under 16 ms. The frames in
which the dialog applies a queue record (the category's list arriving, the
batch's refresh at its end) rebuild the columns' rows and are reported apart.
A few frames are run before the pick, so pygame_gui's first drawing of the
dialog is not counted.

Each sample runs both sides in fresh processes, in alternating order.

    python bench/cloud_downloads.py [--samples 5] [--materials 20]

Prints wall seconds for both with the median paired ratio (goal ≤ 1.0), and
the frame times of ours (median, 95th percentile, worst).
"""
import argparse
import io
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))  # the service, the host
from harness import header, report  # noqa: E402

PASSWORD = "bench-pw"

# the host loop shared by both sides: frames until done(), each one timed
HOST = """
import json, os, sys, threading, time
os.environ["SDL_VIDEODRIVER"] = "dummy"
os.environ["SDL_AUDIODRIVER"] = "dummy"
os.environ["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
os.environ["DRUV_MATERIAL_PASSWORD"] = {password!r}
import pygame
import druv.mix as mix
from host.board import Board
pygame.init()
screen = mix.游戏屏幕(1280, 720)
folder = {folder!r}
ids = {ids!r}

dialog = mix.CloudDialog(pygame.Rect(0, 0, 1000, 600), screen.ui_manager, column_num=3, url="bench-material",
                         type=0, current_directory=folder, 画板=Board(screen))

def frames(done):  # (seconds, whether the frame applied a queue record) per frame
    clock, times = pygame.time.Clock(), []
    while not done():
        applying = not dialog.event_queue.empty()
        t = time.perf_counter()
        screen.事件()
        screen.填充((30, 34, 46))
        screen.刷新()
        times.append((time.perf_counter() - t, applying))
        clock.tick(60)
    return times

for _ in range(5):  # the dialog's first drawing
    screen.事件()
    screen.刷新()

def previews():
    return all(os.path.exists(os.path.join(folder, f"{{i}}.png")) for i in ids)
"""

OURS = HOST + """
import contextlib, io
sys.stdout = io.StringIO()  # the workers' progress lines
workers = threading.active_count()
start = time.perf_counter()
dialog.select_category(1)
times = frames(lambda: previews() and threading.active_count() == workers and dialog.event_queue.empty())
elapsed = time.perf_counter() - start
assert len(dialog.file_list) == len(ids)
sys.stdout = sys.__stdout__
print(json.dumps([elapsed, times]))
"""

BASELINE = HOST + """
import io, pickle, zipfile
import requests
from psd_tools import PSDImage
from PIL import Image

def work():
    reply = requests.post(os.environ["DRUV_SERVER_URL"] + "bench-material/",
                          json={{"movie_id": None, "category_id": 1, "type": 0}}, timeout=30)
    reply.raise_for_status()
    os.makedirs(os.path.join(folder, "_"), exist_ok=True)
    os.makedirs(os.path.join(folder, "pkl"), exist_ok=True)
    for record in reply.json():
        target = os.path.join(folder, "_", f"{{record['id']}}.zip")
        with requests.get(record["file"], stream=True, timeout=30) as r:
            r.raise_for_status()
            with open(target, "wb") as f:
                for chunk in r.iter_content(chunk_size=8192):
                    f.write(chunk)
        with zipfile.ZipFile(target) as archive:
            archive.setpassword({password!r}.encode())
            psd = PSDImage.open(io.BytesIO(archive.read("material.psd")))
        layers = {{}}
        for layer in psd.descendants():
            if not layer.is_group() and layer.name != "背景":
                layers.setdefault(layer.parent.name if layer.parent is not psd else "根目录", []).append(
                    {{"name": layer.name, "image": layer.composite(), "visible": True, "bbox": layer.bbox}})
        preview = psd.composite()
        preview = preview.resize((max(1, preview.width * 100 // preview.height), 100), Image.LANCZOS)
        preview.save(os.path.join(folder, f"{{record['id']}}.png"))
        with open(os.path.join(folder, "pkl", f"{{record['id']}}.pkl"), "wb") as f:
            pickle.dump(layers, f)

worker = threading.Thread(target=work, daemon=True)
start = time.perf_counter()
worker.start()
times = frames(lambda: not worker.is_alive())
elapsed = time.perf_counter() - start
assert previews()
print(json.dumps([elapsed, times]))
"""


def make_material(seed, size=800, count=8):
    """A PSD (bytes): a background and `count` textured ellipses, half of
    them in a group."""
    import numpy
    from PIL import Image, ImageDraw
    from psd_tools import PSDImage

    rng = random.Random(seed)
    noise = numpy.random.default_rng(seed)
    psd = PSDImage.new("RGBA", (size, size))
    background = psd.create_pixel_layer(Image.new("RGBA", (size, size), (250, 245, 235, 255)), name="背景")
    background.name = "背景"
    group = psd.create_group(name="身体")
    group.name = "身体"
    for i in range(count):
        w, h = rng.randrange(150, 400), rng.randrange(150, 400)
        y, x = numpy.mgrid[0:h, 0:w]
        rgba = numpy.zeros((h, w, 4), numpy.uint8)
        rgba[..., 0] = 255 * x // (w - 1)
        rgba[..., 1] = 255 * y // (h - 1)
        rgba[..., 2] = rng.randrange(256)
        rgba[..., :3] = numpy.clip(rgba[..., :3] + noise.integers(-6, 7, (h, w, 3)), 0, 255)
        image = Image.fromarray(rgba, "RGBA")
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).ellipse((0, 0, w - 1, h - 1), fill=255)
        image.putalpha(mask)
        parent = group if i % 2 else psd
        layer = parent.create_pixel_layer(image, name=f"图层{i}", top=rng.randrange(0, size - h),
                                          left=rng.randrange(0, size - w))
        layer.name = f"图层{i}"
    out = io.BytesIO()
    psd.save(out, encoding="utf-8")
    return out.getvalue()


def make_library(root, count):
    from material_archives import write_encrypted_zip

    files = os.path.join(root, "files")
    os.makedirs(files, exist_ok=True)
    records = []
    for i in range(count):
        id = 1000 + i
        write_encrypted_zip(os.path.join(files, f"{id}.zip"), {"material.psd": make_material(i)}, PASSWORD)
        records.append({"id": id, "name": f"素材{i}", "file": f"{{files}}/{id}.zip", "category_id": 1})
    data = {"libraries": {"bench-material": {"categories": [{"id": 1, "name": "全部"}], "records": records}}}
    with open(os.path.join(root, "service.json"), "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)
    return [r["id"] for r in records]


def run(code, service_url):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), DRUV_SERVER_URL=service_url)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=1800)
    if done.returncode != 0:
        sys.exit(done.stderr)
    elapsed, times = json.loads(done.stdout.splitlines()[-1])
    return elapsed, times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=5)
    parser.add_argument("--materials", type=int, default=20)
    args = parser.parse_args()

    from cloud_service import CloudService

    pairs, frames = [], []  # frames: (seconds, applied a record) of ours
    with tempfile.TemporaryDirectory(prefix="druv-bench-cloud-", ignore_cleanup_errors=True) as root:
        ids = make_library(root, args.materials)
        mb = sum(os.path.getsize(os.path.join(root, "files", f"{i}.zip")) for i in ids) / 1e6
        print(f"{args.materials} material archives, {mb:.1f} MB; {args.samples} pairs of fresh processes")
        with CloudService(root) as service:
            for i in range(args.samples + 1):  # the first pair warms the caches
                sides = {}
                for side in (("ours", "theirs") if i % 2 == 0 else ("theirs", "ours")):
                    with tempfile.TemporaryDirectory(prefix=f"druv-bench-{side}-", dir=root) as folder:
                        code = (OURS if side == "ours" else BASELINE).format(password=PASSWORD, folder=folder,
                                                                               ids=ids)
                        sides[side] = run(code, service.url)
                if i:
                    pairs.append((sides["ours"][0], sides["theirs"][0]))
                    frames += sides["ours"][1]
    header("CloudDialog", "Python")
    report(f"{args.materials} materials listed, fetched, imported", pairs, unit="s")
    for label, kept in (("UI frames while downloading", False), ("UI frames that apply a record", True)):
        ms = sorted(t * 1000 for t, applied in frames if applied == kept)
        p95 = ms[min(len(ms) - 1, int(0.95 * len(ms)))]
        print(f"{label} (ours): median {statistics.median(ms):.2f} ms, 95% {p95:.2f} ms, "
              f"worst {ms[-1]:.2f} ms over {len(ms)} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
