"""What the user acts on over the stage: the button bar and what it opens
(the file dialogs, the shot configuration and material generation boxes,
the cloud library with its layer manager), what of those is open (for Esc,
which closes the topmost), and the pictures the user put on the canvas."""
import math
import os

import pygame
from host import ask_to_replace, keep_in_view, save_path
from host.library import LibraryDemo
from host.notices import not_opened
from host.options import VIDEO_SUFFIXES

from .design import BUTTON_BAR, DESIGN, DIALOG_MARGIN, LIBRARY_LAYER
from .layout import place


def video_path(folder, name):
    """(the path, None) of the video the save dialog names: a file of the
    folder it shows, of a video kind (.mp4 added to a name without a
    suffix), taken and refused as every save dialog of the demos takes
    them (save_path); or (None, why not), said before a whole pass is
    recorded for a video that could not be written, a folder the user
    may not write into included."""
    path, why = save_path(folder, name, VIDEO_SUFFIXES, ".mp4")
    if why is None and not os.access(os.path.dirname(path), os.W_OK | os.X_OK):
        return None, f"保存失败：不能写入这个文件夹：{os.path.dirname(path)}"
    return path, why


# what the export dialog lists besides folders: the videos a name may replace
LISTED_VIDEOS = VIDEO_SUFFIXES + tuple(suffix.upper() for suffix in VIDEO_SUFFIXES)


def videos_only(dialog):
    """The save dialog lists folders and videos, in every folder it goes
    to: not the session's own files of the work folder it opens in (its
    lock, its records), which no video is saved over."""
    dialog.allowed_suffixes = set(LISTED_VIDEOS)
    dialog.update_current_file_list()
    dialog.file_selection_list.set_item_list(dialog.current_file_list)


class ButtonBar:
    """The session's button bar and everything it opens. It reaches the rest
    of the session through the storyboard (the shot playing now, its edits)
    and the playback (its pause, whether an export may start, the export
    and the videos it made)."""

    def __init__(self, screen, canvas, folder, export_folder, notice, storyboard, playback):
        """`folder`: the session's work folder; `export_folder`: where the
        save dialog opens."""
        from druv import animation, mix

        self.mix, self.an = mix, animation
        self.screen, self.canvas, self.folder, self.export_folder = screen, canvas, folder, export_folder
        self.notice, self.storyboard, self.playback = notice, storyboard, playback
        self.opener = self.saver = None  # the open and save dialogs (文件管理器, 文件保存器) while open
        self.question = None  # replace or cancel, before a video goes over a file already there
        self.boxes = None  # (分镜配置框, 素材生成框), made when first asked for
        self.library = None  # the cloud library (LibraryDemo), made when first asked for
        self.extra = []  # pictures the user put on the canvas
        x, y, w, h = BUTTON_BAR
        self.panel = mix.游戏面板(screen, x, y, w, h, 层级=2)
        actions = [("播放/暂停", playback.toggle), ("打开素材", self.open_picture), ("导出视频", self.choose_export),
                   ("素材配置", self.configure_shot), ("素材生成", self.generate_materials)]
        actions.append(("云库与图层", self.open_library))  # a material's 打开图层 opens the layer manager
        width = (w - 20) // len(actions)
        self.buttons = {label: mix.游戏按钮(screen, action, label, self.panel, 10 + k * width, 10, width - 10, h - 20)
                        for k, (label, action) in enumerate(actions)}

    def dialog_rect(self):
        """(x, y, width, height) in design units of a file dialog: at the
        window's right edge, at least as large as the dialog's own minimum
        (600 x 580 pixels), so the left of the stage stays in view."""
        ratio = self.screen.适配比例
        width, height = max(620, math.ceil(600 / ratio)), max(560, math.ceil(580 / ratio))
        return DESIGN[0] - DIALOG_MARGIN - width, 10, width, min(height, DESIGN[1] - 20)

    def open_picture(self):
        """The open dialog, in the folder of the session's pictures (or of
        the last picture put on the canvas)."""
        if self.opener is not None:
            self.opener.关闭()
        start = os.path.dirname(self.extra[-1].文件) if self.extra else os.path.join(self.folder, "素材")
        self.opener = self.mix.文件管理器(self.canvas, start if os.path.isdir(start) else self.folder,
                                       self.mix.图片文件后缀, self.add_picture, *self.dialog_rect())

    def add_picture(self, path):
        """A picked picture becomes an icon on the canvas, over the left of
        the stage (the dialogs open on the right). One that does not open
        (not a picture, gone since it was listed) is said on the stage, as
        the files demo says it; the dialog closes either way."""
        self.close_dialog(self.opener)
        try:
            icon = self.an.图标(self.an.字典({"文件": path}), self.canvas, 编号=1000 + len(self.extra), 系统=True)
        except (pygame.error, OSError, ValueError) as exc:  # refused by the library's door, or gone
            self.notice.show(not_opened(path, exc))
            return
        place(icon, 60 + 40 * (len(self.extra) % 5), 160, min(1.0, 240 / max(icon.origin_image.get_height(), 1)))
        self.extra.append(icon)
        print(f"素材：{path}", flush=True)

    def choose_export(self):
        """导出视频: the save dialog, unless a video is under way already
        (then only a line on the stage says so)."""
        why = self.playback.busy()
        if why is not None:
            self.notice.show(why)
            return
        if self.saver is not None:
            self.saver.关闭()
        if self.question is not None:
            self.question.close()
        self.saver = self.mix.文件保存器(self.canvas, self.export_folder, self.export_to, *self.dialog_rect())
        videos_only(self.saver.clip)

    def export_to(self, folder, name):
        """The dialog's OK: the video goes there, once a file already there
        that this session did not write has been let go."""
        path, refused = video_path(folder, name)
        self.close_dialog(self.saver)
        why = self.playback.busy() or refused
        if why is not None:  # a video started while the dialog was open, or a name that cannot be written
            self.notice.show(why)
            return

        def export():
            self.question = None
            self.playback.start_export(path)

        self.question = ask_to_replace(self.screen, path, export, made=self.playback.made)

    def ensure_boxes(self):
        if self.boxes is None:
            self.boxes = (self.mix.分镜配置框(self.canvas, self.storyboard.configured, 居中=True),
                          self.mix.素材生成框(self.canvas, self.tasks_chosen, 居中=True))
        return self.boxes

    def configure_shot(self):
        """素材配置: the box with the shot playing now; while the shots are
        still narrated or laid out there is no shot to play, and a line
        says so."""
        if not self.storyboard.shots:
            self.notice.show(f"{self.storyboard.not_ready()}才能配置素材")
            return
        shot = self.storyboard.shot_at(self.playback.play_time())
        box = self.ensure_boxes()[0]
        box.信息 = shot.record
        box.展现(shot.record.获取("物品") or "", shot.record.获取("背景") or "")

    def generate_materials(self):
        self.ensure_boxes()[1].展现()

    def tasks_chosen(self, tasks, *info):
        print(f"生成任务：{list(tasks)}", flush=True)

    def open_library(self):
        """云库与图层: opens the library, or closes it when it is open."""
        if self.library is not None and self.library.library.visible:
            self.library.close()
            return
        if self.library is None:
            # at the window's right edge as wide as the file dialogs: its
            # column then holds a material's picture, its name and its
            # 打开图层 button side by side, whatever the window's size
            x, _, width, _ = self.dialog_rect()
            shown = self.mix.游戏矩形(x, x + width, 20, 560)
            self.library = LibraryDemo(self.screen, self.folder, canvas=self.canvas, shown=False,
                                       rect=shown, layer=LIBRARY_LAYER)
        self.library.library.展现()

    def close_dialog(self, facade):
        facade.关闭()
        if facade is self.opener:
            self.opener = None
        if facade is self.saver:
            self.saver = None

    def close_question(self):
        self.question.close()
        self.question = None

    def panels(self):
        """What the user has open over the stage: (its UI element, how it
        closes) for each file dialog, box, the library and its layer
        manager."""
        out = [(f.clip, lambda f=f: self.close_dialog(f)) for f in (self.opener, self.saver)
               if f is not None and f.active and f.clip.alive()]
        if self.question is not None and self.question.open:
            out.append((self.question.dialog, self.close_question))
        out += [(box.面板.clip, box.隐藏) for box in self.boxes or () if box.可见]
        if self.library is not None:
            out += self.library.panels()
        return out

    def handle(self, event):
        """One event of the frame; True when it was the question's answer
        (nothing else is to have it)."""
        if self.question is not None and self.question.handle(event):
            return True
        if event.类型 == event.文件选中:
            for facade in (self.opener, self.saver):
                if facade is not None:  # each takes only its own dialog's pick
                    facade.文件选中(event)
        return False

    def update(self):
        keep_in_view(self.screen)  # a dialog dragged off the window comes back into reach
        for box in self.boxes or ():
            if hasattr(box, "更新"):
                box.更新()
        if self.library is not None:
            self.library.update()

    def draw_on_stage(self):
        """What the user put on the canvas: the pictures, and what the
        layer manager inserted."""
        for icon in self.extra:
            icon.绘制()
        if self.library is not None:
            self.library.draw()

    def close(self):
        """The file dialogs and the question closed at the session's end."""
        for facade in (self.opener, self.saver):
            if facade is not None:
                facade.关闭()
        if self.question is not None:
            self.question.close()
