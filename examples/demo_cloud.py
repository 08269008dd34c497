"""Cloud demo: the loading overlay sweeps while the material library's
categories load from the cloud service; a category's state button then loads
its materials, with thumbnails, into a second state-button list.

Without DRUV_SERVER_URL the loopback stand-in of the service
(druv.cloud_service) is started on 127.0.0.1 with a sample library, its
replies held back a little so the sweep shows:

    python examples/demo_cloud.py
    python examples/demo_cloud.py --frames 120 --out cloud.png   # headless, scripted tour

Every list event and reply is printed.
"""
import argparse
import contextlib
import os
import sys
import tempfile
import time

from demo_dialogs import Board  # the host's canvas object, as much as the overlay uses

DESIGN = (1280, 720)
BACKGROUND = (30, 34, 46)
AREA = (80, 60, 1120, 600)  # the demo's panel: x, y, width, height in design units


class CloudDemo:
    """The demo's panel, its two lists and the loading overlay over them.

    It is the overlay's parent: the overlay reads 横坐标, 纵坐标, 宽度 and
    高度 from it."""

    def __init__(self, mix, screen, board, folder):
        import pygame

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

    def tour(self):
        """Steps of a headless run, each waiting for what it needs."""
        return [
            lambda: self.categories.item_list and press(self.categories.item_list[0]["action_button"]),
            lambda: len(self.materials.item_list) > 1 and press(self.materials.item_list[1]["action_button"]),
            lambda: self.materials.item_list[1]["button_state"] == "已收藏",
        ]


def press(element):
    """A left click at the element's centre; returns True (the step is done)."""
    import pygame

    pos = element.rect.center
    pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONDOWN, pos=pos, button=1))
    pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONUP, pos=pos, button=1))
    return True


@contextlib.contextmanager
def cloud_service(delay):
    """The service the media client talks to: DRUV_SERVER_URL's, or the
    loopback stand-in started here."""
    if os.environ.get("DRUV_SERVER_URL"):
        yield
        return
    from druv.cloud_service import CloudService

    with CloudService(delay=delay) as service:
        os.environ["DRUV_SERVER_URL"] = service.url
        try:
            yield
        finally:
            del os.environ["DRUV_SERVER_URL"]


def run_host(build, title, frames=None, out=None, fps=60):
    """The host loop around a demo made by build(mix, screen), which has
    update() and tour(). With a frame count the run is headless and scripted;
    it goes on past the count (at most 20 s) until the tour is done."""
    if frames is not None:
        os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    import pygame

    from druv import mix

    with cloud_service(delay=0.3 if frames is not None else 1.2):
        mix.开始游戏()
        screen = mix.游戏屏幕(*DESIGN)
        screen.设置标题(title)
        demo = build(mix, screen)
        steps = demo.tour() if frames is not None else []
        clock, count, deadline = pygame.time.Clock(), 0, time.monotonic() + 20
        while frames is None or count < frames or (steps and time.monotonic() < deadline):
            for event in screen.事件():
                if event.类型 == pygame.QUIT:
                    frames = count
            if steps and steps[0]():
                steps.pop(0)
            demo.update()
            screen.填充(BACKGROUND)
            screen.刷新()
            clock.tick(fps)
            count += 1
        if out:
            pygame.image.save(screen.screen, out)
        print(f"{count} frames", flush=True)
        mix.结束游戏()
    return 0


def run(frames=None, out=None):
    with tempfile.TemporaryDirectory(prefix="druv-cloud-demo-") as folder:
        return run_host(lambda mix, screen: CloudDemo(mix, screen, Board(screen, *DESIGN), folder),
                        "druv 云端素材演示", frames, out)


def command_line(run, description, argv=None):
    """A demo's command line: --frames and --out, handed to run(frames, out)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--frames", type=int, help="run headless for this many frames, on a scripted tour")
    parser.add_argument("--out", help="save the last frame to this PNG file")
    args = parser.parse_args(argv)
    return run(args.frames, args.out)


def main(argv=None):
    return command_line(run, __doc__.splitlines()[0], argv)


if __name__ == "__main__":
    sys.exit(main())
