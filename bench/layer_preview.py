"""Toggle-to-preview latency of LayerManagerPanel for 10, 50 and 200 shown
layers, against the same steps written in Python, same run.

One toggle: a layer of the selected folder switched off or on again (the
union box stays the same), the folder's row label recounted, the preview
filled, every shown layer composed into it, fitted and centred, and the
preview handed to its UIImage. Layers are 120 to 260 pixels, textured,
spread over a 1600 x 1200 document, so the preview scales them down. The
baseline converts each layer from its Pillow image and scales it at every
refresh, as a plain Python panel does; ours converts once per material and
keeps the scaled copies while the preview scale holds.

    python bench/layer_preview.py

Prints µs per toggle for both and the median paired ratio (goal ≤ 1.0, and
ours under one frame, 16 ms, at 50 layers).
"""
import base64
import contextlib
import io
import random
import sys
import tempfile
from types import SimpleNamespace

import headless

headless.prepare()  # before pygame: no window, no sound device

import numpy  # noqa: E402
import pygame  # noqa: E402
from PIL import Image  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import compare, header  # noqa: E402

DOCUMENT = (1600, 1200)


def structure(count, seed=3):
    rng = random.Random(seed)
    noise = numpy.random.default_rng(seed)
    records = []
    for i in range(count):
        w, h = rng.randrange(120, 260), rng.randrange(120, 260)
        rgba = noise.integers(0, 256, (h, w, 4), numpy.uint8)
        rgba[..., 3] = 200
        x, y = rng.randrange(0, DOCUMENT[0] - w), rng.randrange(0, DOCUMENT[1] - h)
        records.append({"name": f"图层{i}", "image": Image.fromarray(rgba, "RGBA"), "visible": True,
                        "bbox": SimpleNamespace(x1=x, y1=y, x2=x + w, y2=y + h)})
    # the corners pin the union box, so toggling a middle layer keeps the scale
    records[0]["bbox"] = SimpleNamespace(x1=0, y1=0, x2=records[0]["image"].width, y2=records[0]["image"].height)
    last = records[-1]["image"]
    records[-1]["bbox"] = SimpleNamespace(x1=DOCUMENT[0] - last.width, y1=DOCUMENT[1] - last.height,
                                          x2=DOCUMENT[0], y2=DOCUMENT[1])
    return {"根目录": records}


class Cache:
    def __init__(self, folders):
        self.folders = folders

    def _load_folder_structure_cache(self, file_id):
        return self.folders


def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("utf-8")


class PyPreview:
    """The toggle and preview steps in Python, on a preview of its own."""

    def __init__(self, panel, manager):
        self.panel = panel
        self.surface = pygame.Surface(panel.preview_surface.get_size())
        self.image = pygame_gui_image(panel.preview_rect, self.surface, manager)
        self.visibility = dict(panel.layer_visibility)

    def layer_id(self, folder, record, index):
        return f"{b64(folder)}_{b64(record['name'].strip())}_{index}"

    def toggle(self, layer_id, old_state):
        self.visibility[layer_id] = old_state == "+"
        folders = self.panel.folder_structure
        for folder in folders:  # the selected folder's row label
            count = sum(1 for i, r in enumerate(folders[folder]) if self.visibility.get(self.layer_id(folder, r, i)))
            _ = f"{folder} (开启{count}层)" if count else folder
        self.surface.fill((240, 240, 240))
        shown = [r for folder, records in folders.items() for i, r in enumerate(records)
                 if self.visibility.get(self.layer_id(folder, r, i), False)]
        x0 = min(r["bbox"].x1 for r in shown)
        y0 = min(r["bbox"].y1 for r in shown)
        width = max(r["bbox"].x2 for r in shown) - x0
        height = max(r["bbox"].y2 for r in shown) - y0
        pw, ph = self.surface.get_size()
        scale = min(pw / width, ph / height, 1.0)
        ox, oy = (pw - width * scale) / 2, (ph - height * scale) / 2
        for r in shown:
            image = r["image"]
            layer = pygame.image.frombytes(image.tobytes(), image.size, image.mode)
            if scale != 1.0:
                layer = pygame.transform.smoothscale(layer, (int(image.width * scale), int(image.height * scale)))
            self.surface.blit(layer, (ox + (r["bbox"].x1 - x0) * scale, oy + (r["bbox"].y1 - y0) * scale))
        self.image.set_image(self.surface)
        return "关闭" if old_state == "+" else "+"


def pygame_gui_image(rect, surface, manager):
    from pygame_gui.elements import UIImage

    return UIImage(rect, surface, manager)


def toggler(toggle, layer_id):
    state = ["关闭"]

    def step():
        state[0] = toggle(layer_id, state[0])

    return step


def main():
    pygame.init()
    screen = mix.游戏屏幕(1280, 720)
    manager = screen.ui_manager
    with tempfile.TemporaryDirectory(prefix="druv-bench-layers-") as folder:
        board = SimpleNamespace(屏幕=screen, 画布激活=True, 上报日志=print)
        dialog = mix.CloudDialog(pygame.Rect(0, 0, 420, 500), manager, category=False, current_directory=folder,
                                 画板=board)
        header("LayerManagerPanel", "Python")
        for count in (10, 50, 200):
            panel = mix.LayerManagerPanel(manager=manager, current_directory=folder, callback=None,
                                          rect=dialog.relative_rect, container=dialog)
            panel.image_handler = Cache(structure(count))
            with contextlib.redirect_stdout(io.StringIO()):  # its "new name" line
                panel.load_folder_structure("1", "bench")
            panel._set_all_visibility(True)
            middle = panel.layer_list_panel.item_list[count // 2]["object_id"]
            theirs = PyPreview(panel, manager)
            result = compare(f"toggle to preview, {count} layers", toggler(panel._on_layer_visibility_changed, middle),
                             toggler(theirs.toggle, middle), number=4, samples=21, unit="ms")
            if count == 50:
                print(f"{'':44} ours {result.ours * 1000:.2f} ms per toggle at 50 layers (one frame: 16 ms)")
            panel.kill()
            theirs.image.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
