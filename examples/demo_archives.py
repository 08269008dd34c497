"""Material archive demo: ImageHandler turns a password-protected ZIP holding
a PSD into a preview PNG and a layer cache, on a background task behind the
loading overlay (its sweep and its line say the import is under way), and
the host shows the preview and every cached layer with its folder.

The archive is made here (the sample material of the loopback cloud
service), encrypted with DRUV_MATERIAL_PASSWORD, or with a password of the
demo's own when that is not set.

    python examples/demo_archives.py
    python examples/demo_archives.py --frames 60 --out archives.png   # headless, scripted
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402

FILE_ID = "101"
PROMPT = "正在导入素材…"


class ArchiveDemo(host.Demo):
    """The import and what it made. It is the loading overlay's parent: the
    overlay reads 横坐标, 纵坐标, 宽度 and 高度 from it (the whole window)."""

    background = host.LIGHT_BACKGROUND
    横坐标, 纵坐标 = 0, 0
    宽度, 高度 = host.DESIGN

    def __init__(self, screen, folder):
        from material_archives import PASSWORD_SETTING, make_material_psd, write_encrypted_zip

        from druv import mix

        if not os.environ.get(PASSWORD_SETTING):  # set, or the demo's own
            os.environ[PASSWORD_SETTING] = "demo-pw8"
        self.mix, self.screen, self.folder = mix, screen, folder
        archive = os.path.join(folder, f"{FILE_ID}.zip")
        password = os.environ[PASSWORD_SETTING]
        self.handler = mix.ImageHandler(folder)
        self.preview_path = os.path.join(folder, f"{FILE_ID}.png")
        self.imported = False
        self.shown = []  # the pygame_gui images and labels

        def download_and_import():
            # the archive stands for a download: made behind the overlay too,
            # not before the window's first frame
            write_encrypted_zip(archive, {"material/猫咪.psd": make_material_psd((480, 640))}, password)
            return self.handler.process_zip(self.preview_path, archive, FILE_ID)

        # what the cloud dialog's download worker does, off the UI thread
        self.loading = mix.异步加载器(host.Board(screen, *host.DESIGN), 提示文本=PROMPT, 父容器=self)
        self.loading.开始加载(None, None, self.finished, download_and_import)
        print(PROMPT, flush=True)

    def update(self):
        """The overlay's sweep, and its result once it has come."""
        self.loading.更新()

    def finished(self, path):
        """The import's result: the preview's path, or None."""
        self.imported = True
        if path is None:
            host.tell(self.screen, "导入失败")
        else:
            self.show(path)

    def picture(self, surface, x, y, text):
        """The surface at (x, y) in design units, with its label above it."""
        import pygame
        from pygame_gui.elements import UIImage

        to_pixels = self.screen.标准数据转实际画板
        surface = pygame.transform.smoothscale_by(surface, self.screen.适配比例)
        rect = pygame.Rect((to_pixels(x), to_pixels(y)), surface.get_size())
        self.shown.append(UIImage(rect, surface, self.screen.ui_manager))
        self.shown.append(self.mix.游戏标签(self.screen, text, 横坐标=x, 纵坐标=y - 36, 宽度=260, 高度=30))

    def show(self, path):
        import pygame

        preview = pygame.image.load(os.fsencode(path)).convert_alpha()  # SDL takes any name as bytes
        self.picture(pygame.transform.smoothscale_by(preview, 2), 40, 80, "预览 (100 px 高, 放大 2 倍)")
        x = 340
        for folder, records in self.handler.get_layer_folder_structure(FILE_ID).items():
            for record in records:
                image = record["image"]
                layer = pygame.image.frombytes(image.tobytes(), image.size, image.mode).convert_alpha()
                layer = pygame.transform.smoothscale_by(layer, 0.5)
                self.picture(layer, x, 300, f"{folder} / {record['name']}")
                x += max(layer.get_width(), 120) + 40
        self.handler.print_folder_structure(FILE_ID)

    def tour(self, frames):
        """A headless run goes on past its frames until the import is shown."""
        return host.Tour([lambda: self.imported], patient=True)


def run(frames=None, out=None, headless=None):
    made = []

    def build(screen):
        made.append(ArchiveDemo(screen, folder))
        return made[-1]

    with tempfile.TemporaryDirectory(prefix="druv-archive-demo-") as folder:
        try:
            return host.run(build, "druv 素材包导入演示", frames=frames, out=out, headless=headless, paced=True)
        finally:
            # a demo closed while its import runs: the import writes into the
            # folder, so it ends before the folder is removed
            for demo in made:
                worker = getattr(demo.loading, "请求线程", None)
                if worker is not None:
                    worker.join()


def main(argv=None):
    args = host.options.parse(__doc__, argv)
    return run(args.frames, args.out, args.headless)


if __name__ == "__main__":
    sys.exit(main())
