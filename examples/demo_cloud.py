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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
from host import press  # noqa: E402
from host.notices import tell  # noqa: E402
from host.library import LibraryDemo  # noqa: E402

DESIGN = host.DESIGN
AREA = (80, 60, 1120, 600)  # the demo's panel: x, y, width, height in design units
PICTURE_MAX_BYTES = 8 << 20  # a material's picture, downloaded for its thumbnail
PICTURE_SECONDS = 20  # the whole download of one


def listing(reply, where):
    """What the library's own lists take of a listing reply -> (the rows,
    None), or (None, why) for a reply that is no list: a failed request. A
    row that is no record with a name and an id is left out, and the rows
    left out are counted in one line."""
    if reply is None:
        return None, None  # the request failed, and said why where it failed
    if not isinstance(reply, list):
        return None, f"{where}：回复是 {type(reply).__name__}，不是记录列表"
    rows = [row for row in reply if isinstance(row, dict) and "name" in row and row.get("id") is not None]
    if len(rows) < len(reply):
        print(f"已跳过不完整的记录：{len(reply) - len(rows)} 条（{where}）", flush=True)
    return rows, None


def file_name(record):
    """The record's thumbnail file, named by its id as the list looks it up;
    None for an id that would name a file elsewhere."""
    name = f"{record['id']}.png"
    return name if os.path.basename(name) == name and "\0" not in name else None


class CloudDemo(host.Demo):
    """The demo's panel, its two lists and the loading overlay over them.

    It is the overlay's parent: the overlay reads 横坐标, 纵坐标, 宽度 and
    高度 from it."""

    background = host.LIGHT_BACKGROUND
    failed = False  # a listing the service refused: the tour stops waiting for it
    CATEGORIES = ("list-material-category/", {"movie_id": None, "type": 0})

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
        # shown while the categories failed: a click loads them again
        self.retry = mix.游戏按钮(screen, self.load_categories, "重新加载分类", self.panel, 20, 70, 200, 50)
        self.retry.clip.hide()
        self.opening = None  # the category whose materials are being loaded
        self.loading = mix.异步加载器(board, 父容器=self)
        self.load_categories()

    def load_categories(self):
        self.retry.clip.hide()
        self.loading.开始加载(*self.CATEGORIES, self.show_categories)

    # -- replies, on the UI thread through 更新

    def why(self, said=None):
        """Why the overlay's last job failed: what the reply was, or the
        request's reason."""
        return said or self.loading.请求错误 or "没有回复"

    def show_categories(self, reply):
        categories, said = listing(reply, self.CATEGORIES[0])
        if not categories:
            self.failed = True
            why = self.why(said) if categories is None else "素材库里没有分类"
            tell(self.screen, f"分类: 加载失败：{why}（点「重新加载分类」再试）")
            self.retry.clip.show()
            return
        self.categories.set_state_item_list([(str(c["name"]), c["id"]) for c in categories])
        print("分类:", ", ".join(str(c["name"]) for c in categories), flush=True)

    def show_materials(self, fetched):
        """`fetched`: fetch_category's (category id, records kept of the
        reply or None, names of those whose picture failed, why there are
        none), or None for a request that failed. A failed load leaves the
        shown category's rows, and its button, as they were."""
        category_id, records, failed, said = fetched or (self.opening, None, [], None)
        if not records:
            self.failed = True
            names = [row["text"] for row in self.categories.item_list if row["object_id"] == category_id]
            which = f"分类「{names[0]}」" if names else "这个分类"
            why = "没有素材" if records is not None else f"{self.why(said)}（再点它的「打开」重试）"
            tell(self.screen, f"素材: 加载失败：{which}：{why}")
            return
        self.materials.set_state_item_list([(str(r["name"]), r["id"]) for r in records], ["收藏"] * len(records))
        self.mark_open(category_id)
        print("素材:", ", ".join(str(r["name"]) for r in records), flush=True)
        if failed:
            tell(self.screen, "图片下载失败：" + "、".join(failed))

    # -- state buttons

    def open_category(self, category_id, state):
        """The button reads 已打开 once the category's rows are shown."""
        self.opening = category_id
        self.loading.开始加载(None, None, self.show_materials, self.fetch_category, category_id)

    def mark_open(self, category_id):
        """已打开 on the button of the category whose rows are shown, 打开 on
        the others."""
        for row in self.categories.item_list:
            row["button_state"] = "已打开" if row["object_id"] == category_id else "打开"
            if row.get("action_button") is not None:
                row["action_button"].set_text(row["button_state"])

    def toggle_favourite(self, material_id, state):
        new = "已收藏" if state == "收藏" else "收藏"
        print(f"收藏: {material_id} → {new}", flush=True)
        return new

    # -- the overlay's function job, on its worker

    def fetch_category(self, category_id):
        """The category's materials, with the picture assets fetched into the
        thumbnail folder (named by id, as the list looks them up): (the
        category id, the records, the names of those whose picture failed,
        None), or (the category id, None, [], why) for a reply that is no
        listing. A request that fails raises, so that the overlay says why and
        keeps the reason (请求错误). A material whose picture fails is listed
        without it."""
        client = self.mix.union_cast_handler()
        reply = client.cast_movie(postfix="list-material/", data={"movie_id": None, "category_id": category_id,
                                                                  "type": 0})
        records, said = listing(reply, "list-material/")
        if records is None:
            return category_id, None, [], said
        failed = []
        for record in records:
            url, name = record.get("file"), file_name(record)
            if isinstance(url, str) and url.endswith(".png") and name:
                target = os.path.join(self.folder, name)
                if not os.path.exists(target):
                    try:
                        download(url, target)
                    except (OSError, ValueError) as error:  # requests' errors are OSErrors
                        print(f"图片下载失败：{record['name']}：{error}", flush=True)
                        failed.append(str(record["name"]))
        return category_id, records, failed, None

    # -- the frame

    def update(self):
        self.loading.更新()

    def tour(self, frames):
        """Steps of a headless run, each waiting for what it needs."""
        return host.Tour([
            lambda: self.failed or (self.categories.item_list and press(self.categories.item_list[0]["action_button"])),
            lambda: self.failed or (len(self.materials.item_list) > 1
                                    and press(self.materials.item_list[1]["action_button"])),
            lambda: self.failed or self.materials.item_list[1]["button_state"] == "已收藏",
        ], patient=True)


def download(url, target):
    """The file at `url` into `target`, written beside it first: at most
    PICTURE_MAX_BYTES, within PICTURE_SECONDS."""
    import requests

    deadline = time.monotonic() + PICTURE_SECONDS
    data = bytearray()
    with requests.get(url, timeout=10, stream=True) as reply:
        reply.raise_for_status()
        for chunk in reply.iter_content(1 << 16):
            data += chunk
            if len(data) > PICTURE_MAX_BYTES or time.monotonic() > deadline:
                raise ValueError(f"{url}: larger than {PICTURE_MAX_BYTES} bytes or slower than {PICTURE_SECONDS} s")
    with open(target + ".part", "wb") as f:
        f.write(data)
    os.replace(target + ".part", target)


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
