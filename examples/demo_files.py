"""File dialogs demo: pictures opened through 文件管理器 by double click and
placed on the canvas, and an export folder chosen through 文件保存器, where
the frame is then saved (over a file already there only once the user
chose to replace it).

The demo makes its own temporary folder of pictures (with a sub-folder the
headless tour saves into); the save dialog starts in the folder the demo was
started from. A frame saved anywhere stays after the demo ends, in its
temporary folder too: at exit the demo removes only what it made there.
The host hands every pick event of its frame to both facades; each acts only
on its own dialog's picks.

    python examples/demo_files.py
    python examples/demo_files.py --frames 120 --out files.png   # headless, scripted tour
"""
import contextlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
import pygame  # noqa: E402
from host import press  # noqa: E402
from host.notices import not_opened  # noqa: E402

BACKGROUND = (30, 34, 44)
PICTURES = {"晨光.png": (240, 180, 60), "湖水.JPG": (60, 140, 220), "森林.png": (60, 170, 90)}
NOTE = "说明.txt"
EXPORTS = "导出"
# Opened pictures land in a grid of squares of PICTURE_BOX design units (or
# smaller, where less room is left) filling the window right of the open
# dialog, column by column, then again from the first; each is scaled into
# its square.
PICTURE_BOX = 130
GAP = 10
SAVE_SUFFIXES = (".png", ".jpg", ".jpeg", ".bmp", ".tga")  # what pygame writes, by the name's suffix


def make_folder(folder):
    """A few pictures, a note that the picture list leaves out, and a
    sub-folder to export into."""
    from PIL import Image, ImageDraw

    for i, (name, colour) in enumerate(PICTURES.items()):
        picture = Image.new("RGB", (240, 160), colour)
        ImageDraw.Draw(picture).ellipse((40 + 30 * i, 30, 150 + 30 * i, 130), fill=(250, 250, 250))
        picture.save(os.path.join(folder, name), format="PNG" if name.lower().endswith(".png") else "JPEG")
    with open(os.path.join(folder, NOTE), "w", encoding="utf-8") as f:
        f.write("not a picture\n")
    os.mkdir(os.path.join(folder, EXPORTS))


def clear_folder(folder):
    """What make_folder made, removed; a folder goes only once empty, so a
    file saved into it stays where the user put it."""
    for name in (*PICTURES, NOTE):
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(folder, name))
    for path in (os.path.join(folder, EXPORTS), folder):
        with contextlib.suppress(OSError):
            os.rmdir(path)


class FilesDemo(host.Demo):
    background = BACKGROUND

    def __init__(self, screen, folder, export_folder=None):
        """`folder`: the pictures to open; `export_folder`: where the save
        dialog starts (the folder the demo was started from by default)."""
        from druv import mix

        self.mix, self.screen, self.folder = mix, screen, folder
        self.export_folder = export_folder or os.getcwd()
        self.board = host.Board(screen)
        self.placed = []  # the opened pictures, as components on the canvas
        self.opener = None
        self.saver = None
        self.exported = None
        self.question = None  # replace or cancel, for a name already taken
        self.saved = []  # the pictures this run saved: saved over again without a question
        self.panel = mix.游戏面板(screen, 20, 20, 240, 170, 层级=1)
        self.open_button = mix.游戏按钮(screen, self.open_pictures, "打开图片", self.panel, 20, 20, 200, 60)
        self.save_button = mix.游戏按钮(screen, self.choose_export, "选择导出目录", self.panel, 20, 90, 200, 60)

    # -- the host's buttons and callbacks

    def open_pictures(self):
        self.opener = self.showing(self.opener, lambda: self.mix.文件管理器(
            self.board, self.folder, self.mix.图片文件后缀, self.opened, 横坐标=300, 纵坐标=20, 宽度=640, 高度=640))

    def choose_export(self):
        self.saver = self.showing(self.saver, lambda: self.mix.文件保存器(
            self.board, self.export_folder, self.export_to, 横坐标=300, 纵坐标=20, 宽度=640, 高度=640))

    def showing(self, facade, make):
        """A button's dialog in front: the one open brought forward, or a
        new one (make()) where it was closed. A dialog closed by its own
        buttons (取消, the close button, OK with no name) leaves its facade
        active, waiting for the host's 关闭, which it gets here."""
        if facade is not None and facade.active and facade.clip.alive():
            self.screen.ui_manager.get_window_stack().move_window_to_front(facade.clip)
            return facade
        if facade is not None:
            facade.关闭()
        return make()

    def slot(self, k):
        """(left, top, side) in pixels of the square the k-th picture opened
        goes into: right of the open dialog, inside the window."""
        px = self.screen.标准数据转实际画板
        window, gap = self.screen.screen.get_rect(), px(GAP)
        left = self.opener.clip.rect.right + gap if self.opener is not None else gap
        room = pygame.Rect(left, gap, window.right - gap - left, window.height - 2 * gap)
        if room.width < px(PICTURE_BOX) // 2:  # a dialog as wide as the window: over it, then
            room = window.inflate(-2 * gap, -2 * gap)
        side = max(1, min(px(PICTURE_BOX), room.width, room.height))
        rows = max(1, (room.height + gap) // (side + gap))
        columns = max(1, (room.width + gap) // (side + gap))
        column, row = divmod(k % (rows * columns), rows)
        return room.x + column * (side + gap), room.y + row * (side + gap), side

    def opened(self, path):
        """The picture on the canvas, in the next square, at half its size
        or less (whatever its size, it stays inside the window)."""
        try:
            picture = self.mix.游戏组件(path)
        except (pygame.error, OSError) as exc:  # refused by the library, or gone since it was listed
            host.tell(self.screen, not_opened(path, exc))
            return
        width, height = picture.宽, picture.高
        x, y, side = self.slot(len(self.placed))
        picture.缩放(min(0.5 * self.screen.适配比例, side / max(width, 1), side / max(height, 1)))
        picture.移动(x, y)
        self.placed.append(picture)
        print("打开:", os.path.basename(path), flush=True)

    def export_to(self, folder, name):
        path, why = host.save_path(folder, name, SAVE_SUFFIXES, ".png")
        if why is not None:
            host.tell(self.screen, why)
            return

        def save():
            self.exported = path
            print("导出:", path, flush=True)

        self.question = host.ask_to_replace(self.screen, path, save, made=self.saved)

    def panels(self):
        open_ = [(f.clip, f.关闭) for f in (self.opener, self.saver) if f is not None and f.active and f.clip.alive()]
        if self.question is not None and self.question.open:
            open_.append((self.question.dialog, self.question.close))
        return open_

    def handle(self, event, taken):
        if self.question is not None and self.question.handle(event):
            return
        if event.类型 == event.文件选中:
            for facade in (self.opener, self.saver):
                if facade is not None:
                    facade.文件选中(event)

    def update(self):
        host.keep_in_view(self.screen)  # a dialog dragged off the window comes back into reach

    def draw(self, frame):
        for picture in self.placed:
            self.screen.粘贴(picture, picture.矩形)

    def after_frame(self, frame):
        if self.exported:  # the frame just shown, saved where the user chose
            path, self.exported = self.exported, None
            try:
                self.screen.导出().保存(path)
            except (pygame.error, OSError) as exc:  # the folder went, or a file took its place
                host.tell(self.screen, f"保存失败：{exc}")
                return
            self.saved.append(path)
            print("已保存:", path, flush=True)

    # -- headless tour

    def tour(self, frames):
        """Steps of a headless run; each returns True when done, or False to
        be tried again next frame. The run goes on past its frames (for 20 s
        of its own time at most) until they are done."""

        def row(facade, name):
            for record in facade.clip.file_selection_list.item_list:
                if record["text"] == name and record["button_element"] is not None:
                    return record["button_element"]
            return None

        def click(element):
            return element is not None and press(element)

        def type_folder(path):  # into the dialog's path line, then Enter, as a user goes to a folder
            line = self.saver.clip.file_path_text_line
            line.focus()
            line.set_text(path)
            pygame.event.post(pygame.event.Event(pygame.KEYDOWN, key=pygame.K_RETURN, mod=0, unicode="\r",
                                                 scancode=40))
            return True

        return host.Tour([
            lambda: press(self.open_button.clip),
            lambda: self.opener is not None,
            lambda: click(row(self.opener, "晨光.png")),
            lambda: click(row(self.opener, "晨光.png")),  # the second click: a double click
            lambda: len(self.placed) == 1,
            lambda: click(row(self.opener, "湖水.JPG")),
            lambda: click(row(self.opener, "湖水.JPG")),
            lambda: len(self.placed) == 2,
            lambda: self.opener.关闭() or True,
            lambda: press(self.save_button.clip),
            lambda: self.saver is not None,
            lambda: type_folder(os.path.join(self.folder, EXPORTS)),  # the tour leaves the user's folder alone
            lambda: self.saver.clip.current_directory_path.endswith(EXPORTS),
            lambda: self.saver.clip.file_name.set_text("画面.png") or True,
            lambda: press(self.saver.clip.ok_button),
            lambda: not self.saver.active,
        ], patient=True)


def run(frames=None, out=None, headless=None):
    """The demo on its folder of pictures; see host.run."""
    folder = tempfile.mkdtemp(prefix="druv-files-demo-")
    try:
        make_folder(folder)
        return host.run(lambda screen: FilesDemo(screen, folder), "druv 文件对话框演示",
                        frames=frames, out=out, headless=headless, paced=True)
    finally:
        clear_folder(folder)


def main(argv=None):
    args = host.options.parse(__doc__, argv)
    return run(args.frames, args.out, args.headless)


if __name__ == "__main__":
    sys.exit(main())
