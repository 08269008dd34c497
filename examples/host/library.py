"""The host's cloud library window (云库管理器) over its canvas: categories
and materials from the service, downloaded and unpacked in the background;
a material's button opens its layers in the layer manager, and the
composite of the chosen layers comes back as an icon on the canvas. The
cloud demo shows it alone (--library); the storyboard session opens it from
its button bar.
"""
import os
import re
import urllib.parse

from .board import Canvas
from .loop import DESIGN, LIGHT_BACKGROUND, Demo, Tour, press
from .notices import name_files, tell


class LibraryCanvas(Canvas):
    """The host's canvas object for the library and the icons it inserts,
    with a download folder."""

    def __init__(self, screen, folder):
        super().__init__(screen, os.path.join(folder, "canvas"), *DESIGN, 开发者模式=True)
        self.缩略图文件夹 = os.path.join(folder, "thumbs")
        os.makedirs(self.缩略图文件夹, exist_ok=True)


class LibraryDemo(Demo):
    """The cloud library window over the host's canvas. A material's button
    opens its layers; the inserted composite becomes an icon and the library
    closes."""

    background = LIGHT_BACKGROUND

    def __init__(self, screen, folder, canvas=None, shown=True, rect=None, layer=1):
        """`canvas`: a host canvas that already has a download folder (a
        LibraryCanvas); `shown`: open the library at once; `rect`: where it
        shows (a 游戏矩形 in design units; at the left by default); `layer`:
        the UI layer it starts at (over the host's widgets it covers)."""
        from druv import animation, mix

        self.mix, self.animation = mix, animation
        self.canvas = canvas or LibraryCanvas(screen, folder)
        self.icons = []
        # wide enough for a material's picture, its name and its 打开图层
        # side by side; the layer manager opens over it, three times as wide
        # as far as the window holds it
        self.library = mix.云库管理器(self.canvas, 列数=1, 显示矩形=rect or mix.游戏矩形(40, 660, 40, 580),
                                    隐藏矩形=mix.游戏矩形(40, 660, 900, 1440), url="list-material",
                                    项目点击事件=self.open_layers, 处理结果回调=self.insert, 按钮文案="打开图层",
                                    层级=layer)
        if shown:
            self.library.展现()
        name_files(screen, self.named)

    def named(self, line):
        """A line of the library's with the files of its download folder (a
        material's picture, archive or layer cache, named by its id) named
        as the user knows them: by the material's name."""
        folder = self.canvas.缩略图文件夹
        if folder not in line:
            return line
        names = {str(r.get("id")): r.get("name") for r in getattr(self.library.clip, "file_list", None) or ()
                 if isinstance(r, dict)}

        def name(found):
            stem = found.group(1)
            return f"「{names[stem]}」" if names.get(stem) is not None else f"「{stem}」"

        return re.sub(re.escape(folder) + r"/(?:_/|pkl/)?([^/\s,，'\"]+?)(?:\.(?:png|zip|pkl|failed))+", name, line)

    # -- the library's callbacks, on the UI thread

    def open_layers(self, file_id, preview, record):
        """A material's button: archives open in the layer manager once
        their preview (the mark of an unpacked download) is there. One whose
        download or unpacking failed is fetched again by the click, and the
        window says so (and, through the library, why a retry fails)."""
        name = record["name"] if record else file_id
        folder = self.canvas.缩略图文件夹
        if not os.path.exists(os.path.join(folder, "pkl", f"{file_id}.pkl")) or not os.path.exists(preview or ""):
            url = record.get("file") if record else None
            if not (isinstance(url, str) and urllib.parse.urlparse(url).path.lower().endswith(".zip")):
                tell(self.canvas.屏幕, f"没有图层：{name}：它不是素材包，没有图层")
                return
            self.library.clip.download_files_async([record])
            tell(self.canvas.屏幕, f"没有图层：{name}：素材包没有下载或解包成功，正在重新下载（好了再点「打开图层」）")
            return
        print(f"打开图层: {name}", flush=True)
        self.library.启动动作定制器(str(file_id), name)

    def insert(self, path, file_id, visibility, name, change_pose):
        shown = sum(1 for v in visibility.values() if v)
        icon = self.animation.图标(self.animation.字典({"文件": path}), self.canvas, 横坐标=700, 纵坐标=160,
                                 编号=len(self.icons) + 1)
        self.icons.append(icon)
        self.canvas.图标列表 = list(self.icons)
        print(f"插入图标: {name}，{shown} 个图层，{icon.宽} x {icon.高}", flush=True)
        self.library.关闭()

    # -- closing

    def close_layers(self):
        """The layer manager hidden, the library under it in view again; the
        canvas takes the user's input again, as after an insert."""
        self.library.clip.layer_manager.hide()
        self.canvas.画布激活 = True

    def close(self):
        """The library closed, with its layer manager."""
        manager = self.library.clip.layer_manager
        if manager is not None and manager.visible:
            self.close_layers()
        self.library.关闭()

    def panels(self):
        """The library and its layer manager where they are open (Demo.panels)."""
        if not self.library.visible:
            return []
        dialog = self.library.clip
        out = [(dialog, self.close)]
        if dialog.layer_manager is not None and dialog.layer_manager.visible:
            out.append((dialog.layer_manager, self.close_layers))
        return out

    # -- the frame

    def update(self):
        self.library.更新()

    def draw(self, frame=None):
        for icon in self.icons:
            icon.绘制()

    def tour(self, frames):
        """Steps of a headless run: open the cat's layers, show them all,
        insert."""
        dialog = self.library.clip

        settled = [0]

        def open_material():
            """Once the downloads have ended and the columns have stayed
            as they are for a few frames, so the tour clicks the row as it
            will stay."""
            folder = self.canvas.缩略图文件夹
            ready = all(os.path.exists(os.path.join(folder, f"{i}.png")) for i in (101, 102, 103))
            settled[0] = settled[0] + 1 if ready and dialog.event_queue.empty() else 0
            rows = [row for column in dialog.file_selection_lists for row in column.item_list]
            row = next((r for r in rows if r["object_id"] == 101 and r.get("action_button")), None)
            return settled[0] > 10 and row is not None and press(row["action_button"])

        def picker():
            return dialog.layer_manager is not None and dialog.layer_manager.visible and dialog.layer_manager

        return Tour([
            open_material,
            lambda: picker() and picker().layer_list_panel.item_list and press(picker().show_all_button),
            lambda: picker() and any(picker().layer_visibility.values()) and press(picker().insert_button),
            lambda: bool(self.icons),
        ], patient=True)
