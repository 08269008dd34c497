"""Cloud demo: the loading overlay sweeps while the material library's
categories load from the cloud service; a category's state button then loads
its materials, with thumbnails, into a second state-button list.

With --library it shows the host's cloud library window (云库管理器)
instead: categories and materials from the service, downloaded and unpacked
in the background; a material's button opens its layers in the layer
manager, and the composite of the chosen layers comes back as an icon on the
host's canvas.

Without DRUV_SERVER_URL the loopback stand-in of the service
(cloud_service.py) is started on 127.0.0.1 with a sample library, its
replies held back a little so the sweep shows:

    python examples/demo_cloud.py
    python examples/demo_cloud.py --frames 120 --out cloud.png   # headless, scripted tour
    python examples/demo_cloud.py --library                      # the library window

Every list event and reply is printed.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
from host import press  # noqa: E402
from host.library import LibraryDemo  # noqa: E402

DESIGN = host.DESIGN
AREA = (80, 60, 1120, 600)  # the demo's panel: x, y, width, height in design units


class CloudDemo(host.Demo):
    """The demo's panel, its two lists and the loading overlay over them.

    It is the overlay's parent: the overlay reads 横坐标, 纵坐标, 宽度 and
    高度 from it."""

    background = host.LIGHT_BACKGROUND

    def __init__(self, screen, board, folder):
        import pygame

        from druv import mix

        self.mix, self.screen, self.folder = mix, screen, folder
        self.横坐标, self.纵坐标, self.宽度, self.高度 = AREA
        self.panel = mix.游戏面板(screen, *AREA, 层级=2)
        mix.游戏标签(screen, "云端素材库：分类（左）与素材（右）", self.panel, 20, 10, 600, 40)
        px = screen.标准数据转实际画板
        self.categories = mix.StateButtonList(pygame.Rect(px(20), px(60), px(360), px(500)), screen.ui_manager,
                                              container=self.panel.clip, scale=screen.适配比例)
        self.categories.button_action = self.open_category
        self.materials = mix.StateButtonList(pygame.Rect(px(400), px(60), px(700), px(500)), screen.ui_manager,
                                             container=self.panel.clip, current_directory=folder,
                                             thumb_by_id=True, scale=screen.适配比例)
        self.materials.button_action = self.toggle_favourite
        self.loading = mix.异步加载器(board, 父容器=self)
        self.loading.开始加载("list-material-category/", {"movie_id": None, "type": 0}, self.show_categories)

    # -- replies, on the UI thread through 更新

    def show_categories(self, reply):
        if not reply:
            print("分类: 加载失败", flush=True)
            return
        self.categories.set_state_item_list([(c["name"], c["id"]) for c in reply])
        print("分类:", ", ".join(c["name"] for c in reply), flush=True)

    def show_materials(self, records):
        if not records:
            print("素材: 加载失败", flush=True)
            return
        self.materials.set_state_item_list([(r["name"], r["id"]) for r in records], ["收藏"] * len(records))
        print("素材:", ", ".join(r["name"] for r in records), flush=True)

    # -- state buttons

    def open_category(self, category_id, state):
        self.loading.开始加载(None, None, self.show_materials, self.fetch_category, category_id)
        return "已打开"

    def toggle_favourite(self, material_id, state):
        new = "已收藏" if state == "收藏" else "收藏"
        print(f"收藏: {material_id} → {new}", flush=True)
        return new

    # -- the overlay's function job, on its worker

    def fetch_category(self, category_id):
        """The category's materials, with the picture assets fetched into the
        thumbnail folder (named by id, as the list looks them up)."""
        import requests

        records = self.mix.make_request("list-material/", {"movie_id": None, "category_id": category_id,
                                                           "type": 0})
        for record in records or []:
            url = record.get("file") or ""
            target = os.path.join(self.folder, f"{record['id']}.png")
            if url.endswith(".png") and not os.path.exists(target):
                reply = requests.get(url, timeout=10)
                reply.raise_for_status()
                with open(target + ".part", "wb") as f:
                    f.write(reply.content)
                os.replace(target + ".part", target)
        return records

    # -- the frame

    def update(self):
        self.loading.更新()

    def tour(self, frames):
        """Steps of a headless run, each waiting for what it needs."""
        return host.Tour([
            lambda: self.categories.item_list and press(self.categories.item_list[0]["action_button"]),
            lambda: len(self.materials.item_list) > 1 and press(self.materials.item_list[1]["action_button"]),
            lambda: self.materials.item_list[1]["button_state"] == "已收藏",
        ], patient=True)


def run(frames=None, out=None, library=False, headless=None):
    with tempfile.TemporaryDirectory(prefix="druv-cloud-demo-") as folder:
        if library:
            return host.run_served(lambda screen: LibraryDemo(screen, folder), "druv 云端素材库", frames, out,
                                   headless)
        return host.run_served(lambda screen: CloudDemo(screen, host.Board(screen, *DESIGN), folder), "druv 云端素材演示",
                               frames, out, headless)


def main(argv=None):
    args = host.options.parse(__doc__, argv, flags=[("library", "the cloud library window, its layer manager and icons")])
    return run(args.frames, args.out, args.library, args.headless)


if __name__ == "__main__":
    sys.exit(main())
