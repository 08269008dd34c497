"""The demos as journeys see them: a World for each demo with steps or
checks of its own (the storyboard session, the files, the icons, the
timeline), the rest driven through what their UI shows alone; WORLDS by the
name the command line takes."""
import json
import os
import re
import tempfile
from pathlib import Path

import pygame
from helpers.media_files import decoded_frames
from journey_engine import QUIT_FRAMES, Failure, World, idle
from journey_ui import stack
from ui_driving import post_button, post_click, post_key, post_motion, post_wheel


class SessionWorld(World):
    """The storyboard session as in a window (it plays on in real time and
    starts over), on a small storyboard, its work folder a temporary one."""

    FPS = 10  # a pass of the storyboard is some 36 frames
    ROLES = "角色：甲\n别名：阿甲\n音色：cmn\n语速：1.3\n"
    SHOTS = ("序号：1\n角色：阿甲\n文案：早上好。\n背景：街道\n动作：开始_1，走_1，停_1\n\n"
             "序号：2\n角色：甲\n文案：我们走吧<s>出发！\n物品：书\n背景：街道\n动作：站_1，跳_2\n")
    NAMES = ["片段", "旧", "第二个 b", "x.mp4", "新"]  # 旧.mp4 is the user's own
    ITEMS = ["书", "太阳", "", "苹果，书", "猫"]
    WEIGHTS = {**World.WEIGHTS, "timeline": 10, "export": 6, "configure": 5}

    def prepare(self):
        story = self.sandbox / "story"
        story.mkdir(exist_ok=True)  # a sandbox a killed journey used, run again
        (story / "角色.txt").write_text(self.ROLES, encoding="utf-8")
        (story / "分镜.txt").write_text(self.SHOTS, encoding="utf-8")
        self.own[self.sandbox / "旧.mp4"] = b"the user's own"
        (self.sandbox / "子文件夹").mkdir(exist_ok=True)
        self.story = story
        self.edits = {}  # shot number: (items, backdrops) as last confirmed
        self.exports, self.heard, self.written = [], 0, set()

    def run(self):
        import host
        from storyboard_session.design import DESIGN
        from storyboard_session.launch import Scratch, ending
        from storyboard_session.session import Session

        from druv import mix

        host.prepare(True)
        with host.material_service(), Scratch() as scratch:
            screen = host.open_screen("journey", DESIGN, at=(40, 30))
            session = Session(screen, str(self.story), scratch.path, self.FPS, None, None, False, keep=False)
            scratch.kept = session.playback.kept
            # the session as in a window, its frames run as fast as they come
            session.loop = host.Loop(screen, session, fps=self.FPS, headless=True, tour=self.journey)
            self.attach(session)
            self.loop = session.loop
            with ending(session):
                session.loop.run()
            mix.结束游戏()

    # -- what a user can do

    def names(self):
        s = self.demo
        out = {f"bar.{label}": button.clip for label, button in s.bar.buttons.items()}
        for who, facade in (("打开", s.bar.opener), ("保存", s.bar.saver)):
            if facade is not None and facade.active:
                dialog = facade.clip
                for part, name in (("OK", "ok_button"), ("取消", "cancel_button"), ("关闭", "close_window_button"),
                                   ("文件名", "file_name")):
                    out[f"{who}.{part}"] = getattr(dialog, name, None)
        if s.bar.question is not None and s.bar.question.open:
            out.update({"替换?.替换": s.bar.question.dialog.confirm_button, "替换?.取消": s.bar.question.dialog.cancel_button})
        if s.bar.boxes:
            config, generation = s.bar.boxes
            out.update({"素材配置.物品": config.物品输入框.clip, "素材配置.背景": config.背景输入框.clip,
                        "素材配置.确定": config.完成按钮.clip, "素材配置.取消": config.取消按钮.clip,
                        "素材生成.取消": generation.取消按钮.clip})
        return out

    def offers(self, rng):
        name = rng.choice(self.NAMES)
        items = rng.choice(self.ITEMS)
        return {
            **super().offers(rng),
            # 导出视频, a name typed into the save dialog, OK
            "export": (True, lambda: [{"do": "click", "target": "bar.导出视频"},
                                      {"do": "type", "target": "保存.文件名", "text": name, "clear": True},
                                      {"do": "click", "target": "保存.OK"}]),
            # 素材配置, the shot's items typed, 确定
            "configure": (True, lambda: [{"do": "click", "target": "bar.素材配置"},
                                         {"do": "type", "target": "素材配置.物品", "text": items, "clear": True},
                                         {"do": "click", "target": "素材配置.确定"}]),
        }

    def timeline(self):
        return self.demo.storyboard.timeline

    def do_until(self, phase):
        """Waits (as a user watching the progress bar) for the session's
        phase, or up to QUIT_FRAMES frames."""
        for _ in range(QUIT_FRAMES):
            if self.demo.playback.phase == phase:
                return
            yield
        raise Failure(f"the session never reached {phase}")

    def quit_pending(self):
        return self.demo.playback.finishing or self.demo.done

    # -- what must hold

    def before_click(self, label, element):
        super().before_click(label, element)
        s, mark = self.demo, len(self.said.lines)
        if label == "保存.OK":
            dialog = s.bar.saver.clip
            name = dialog.file_name.get_text()
            path = os.path.join(dialog.current_directory_path, name if name.lower().endswith(".mp4") else name + ".mp4")
            self.expected.append(lambda: self.export_answered(mark, name, path))
        elif label == "替换?.替换":
            path = s.bar.question.path
            self.replaced.add(Path(os.path.realpath(path)))
            self.expected.append(lambda: self.export_answered(mark, "", path))
        elif label == "素材配置.确定":
            box = s.bar.boxes[0]
            number = box.信息.获取("序号") if box.信息 is not None else None
            texts = (box.物品输入框.获取文本(), box.背景输入框.获取文本())
            self.expected.append(lambda: self.confirmed(number, texts))

    BUSY = ("视频正在录制（", "视频正在编码", "分镜还在朗读", "会话已结束")

    def openers(self):
        s = self.demo
        boxes = s.bar.boxes or (None, None)
        return {"bar.播放/暂停": None, "bar.打开素材": s.bar.opener, "bar.导出视频": s.bar.saver, "bar.素材配置": boxes[0],
                "bar.素材生成": boxes[1], "bar.云库与图层": None}

    def blocked(self):
        return self.demo.bar.question is not None and self.demo.bar.question.open

    def answers(self):
        """What is open, the pause, the line on the stage."""
        s = self.demo
        return [stack(self.screen, s.panels()), s.playback.paused, s.notice.until]

    def export_answered(self, mark, name, path):
        """After OK in the save dialog (or 替换): the export starts, the
        question opens, or a line says why not."""
        s = self.demo
        lines = self.said.since(mark)
        if any(line.startswith(self.BUSY) or line.endswith("请输入要保存的文件名称！") for line in lines):
            return
        if s.bar.question is not None and s.bar.question.open:
            return
        if f"导出到：{os.path.abspath(path)}" in lines or f"导出到：{path}" in lines:
            return
        if s.bar.saver is not None and s.bar.saver.active:
            return  # the dialog is still open: the click did not land
        raise Failure(f"the export named {name or path!r} neither started nor said why: {lines[-6:]}")

    def confirmed(self, number, texts):
        if not self.demo.bar.boxes[0].可见 and number is not None:
            self.edits[number] = texts

    def check_frame(self):
        super().check_frame()
        s = self.demo
        if s is None:
            return
        if s.playback.recordings > 1 or len(s.playback.frame_folders) > 1:
            raise Failure(f"{s.playback.recordings} videos under way at once")
        if s.playback.recorder is not None and s.playback.recorder.captured > s.playback.record_frames():
            raise Failure(f"a recording holds {s.playback.recorder.captured} frames of a pass of {s.playback.record_frames()}")
        # the folders in use first: an encode ending on its task meanwhile
        # removes its folder before it lets go of it, never the other way
        in_use = set(s.playback.frame_folders)
        folders = {str(p) for p in Path(tempfile.gettempdir()).glob("druv-frames-*")}
        if not folders <= in_use:
            raise Failure(f"frame folders left over: {sorted(folders - in_use)}")

    def check_step(self):
        super().check_step()
        self.follow_exports()
        s = self.demo
        if self.edits and s.storyboard.shots:
            with open(os.path.join(s.folder, "storyboard.json"), encoding="utf-8") as f:
                saved = {shot["序号"]: (shot["物品"], shot["背景"]) for shot in json.load(f)["分镜"]}
            for number, texts in self.edits.items():
                if saved.get(number) != texts:
                    raise Failure(f"分镜{number}: confirmed {texts}, storyboard.json holds {saved.get(number)}")

    def follow_exports(self):
        """The exports the session has said so far (导出到, how many frames,
        written or not); each video written is checked as soon as it is
        said to be, before another export can write the same name again."""
        lines = self.said.since(self.heard)
        self.heard += len(lines)
        for line in lines:
            if line.startswith("导出到："):
                self.exports.append({"path": line[len("导出到："):], "frames": None, "end": None})
                continue
            export = self.exports[-1] if self.exports else None
            if export is None or export["end"] is not None:
                continue
            if m := re.match(r"视频：(\d+) 帧", line):
                export["frames"] = int(m[1])
            elif m := re.match(r"视频只录了分镜的 (\d+)/\d+ 帧", line):
                export["frames"] = int(m[1])
            elif line == f"视频：{export['path']}":
                export["end"] = "written"
                got = decoded_frames(export["path"])
                if got != export["frames"]:
                    raise Failure(f"{export['path']}: {got} frames decode, the session said {export['frames']}")
                self.written.add(Path(export["path"]))
            elif line.startswith("视频未生成"):
                export["end"] = "not written"

    def check_exit(self):
        """Every export the user named ends in a video that decodes with the
        frames the session said, or in a line saying why not."""
        self.follow_exports()
        for export in self.exports:
            if export["end"] is None:
                raise Failure(f"the export to {export['path']} never ended")
        super().check_exit()

    def kept(self):
        return self.written


BROKEN = "坏.png"  # an empty file: no picture


class FilesWorld(World):
    """Pictures opened by double click; the frame saved where the user
    chose, over a file there only once the user chose to replace it."""

    entry = ("--files",)
    demo_class = ("demo_files", "FilesDemo")
    NAMES = ["画面.png", "a.png", "晨光.png", "b.jpg", "旧.png", "无后缀", "../逃出.png", "   ", "子文件夹"]

    def prepare(self):
        self.own[self.sandbox / "旧.png"] = b"the user's own"
        (self.sandbox / "子文件夹").mkdir()
        self.saved = set()
        # among the demo's pictures, one the library refuses to load
        import demo_files

        make, clear = demo_files.make_folder, demo_files.clear_folder

        def make_folder(folder):
            make(folder)
            (Path(folder) / BROKEN).write_bytes(b"")

        def clear_folder(folder):
            (Path(folder) / BROKEN).unlink(missing_ok=True)
            clear(folder)

        demo_files.make_folder, demo_files.clear_folder = make_folder, clear_folder

    def names(self):
        d = self.demo
        out = {"打开图片": d.open_button.clip, "选择导出目录": d.save_button.clip}
        if d.opener is not None and d.opener.active:
            out["打开.关闭"] = d.opener.clip.close_window_button
        if d.saver is not None and d.saver.active:
            dialog = d.saver.clip
            out.update({"保存.OK": dialog.ok_button, "保存.文件名": dialog.file_name, "保存.取消": dialog.cancel_button,
                        "保存.关闭": dialog.close_window_button})
        if d.question is not None and d.question.open:
            out["替换?.替换"] = d.question.dialog.confirm_button
        return out

    def offers(self, rng):
        name = rng.choice(self.NAMES)
        return {"export": (True, lambda: [{"do": "click", "target": "选择导出目录"},
                                          {"do": "type", "target": "保存.文件名", "text": name, "clear": True},
                                          {"do": "click", "target": "保存.OK"}])}

    def before_click(self, label, element):
        super().before_click(label, element)
        d, mark = self.demo, len(self.said.lines)
        if label == "保存.OK":
            dialog = d.saver.clip
            name = dialog.file_name.get_text()
            if not os.path.splitext(name)[1]:
                name += ".png"  # a name without a suffix is saved as the default kind
            folder = os.path.abspath(dialog.current_directory_path)
            path = os.path.abspath(os.path.join(folder, name))
            self.expected.append(lambda: self.saved_or_asked(mark, path, folder))
        elif label == "替换?.替换":
            path = d.question.path
            self.replaced.add(Path(os.path.realpath(path)))
            self.expected.append(lambda: self.saved_or_asked(mark, path, os.path.dirname(path)))

    def openers(self):
        return {"打开图片": self.demo.opener, "选择导出目录": self.demo.saver}

    def blocked(self):
        return self.demo.question is not None and self.demo.question.open

    def saved_or_asked(self, mark, path, folder=None):
        d = self.demo
        lines = self.said.since(mark)
        if f"已保存: {path}" in lines:
            if os.path.dirname(path) != folder:
                raise Failure(f"saved {path}, outside the folder the dialog showed ({folder})")
            self.saved.add(Path(path))
            return
        refused = ("请输入要保存的文件名称！", "保存失败：")
        if (d.question is not None and d.question.open) or any(r in line for line in lines for r in refused):
            return
        if d.saver is not None and d.saver.active:
            return  # the click did not land
        raise Failure(f"the save to {path} neither landed nor asked: {lines[-6:]}")

    def check_exit(self):
        for path in self.saved:
            if not path.exists():
                raise Failure(f"{path}, saved by the user, is gone after the exit")
        super().check_exit()

    def kept(self):
        return self.saved


class IconsWorld(World):
    """Canvas icons: a double click opens an icon's menu, its rows run, a
    drag moves it, the wheel scales it, the arrows nudge it."""

    entry = ("--icons",)
    demo_class = ("demo_icons", "IconDemo")
    WEIGHTS = {**World.WEIGHTS, "icon": 12, "menu": 12, "state": 6}

    def offers(self, rng):
        d = self.demo
        icon = d.active
        menu = icon is not None and icon.当前菜单
        states = icon is not None and icon.图标状态选项
        return {
            "icon": (bool(d.editable), lambda: [{"do": "icon", "which": rng.randrange(len(d.editable)),
                                     "how": rng.choice(["double", "double", "drag", "wheel", "key"])}]),
            "menu": (menu, lambda: [{"do": "menu", "row": rng.randrange(len(icon.按钮列表))}]),
            "state": (states, lambda: [{"do": "state", "row": rng.randrange(len(icon.图标状态选项.选项列表))}]),
        }

    def do_icon(self, which, how):
        if not self.demo.editable:  # the menu's 删除 took them off the canvas
            self.note("no icon")
            return
        icon = self.demo.editable[which % len(self.demo.editable)]
        x, y = icon.中心
        if how == "double":
            yield from idle(10)  # apart from the last selection: the icon tells a double one by pygame's clock
            post_click((x, y))
            post_click((x, y))
        elif how == "drag":
            post_button(pygame.MOUSEBUTTONDOWN, (x, y))
            post_motion((x + 30, y + 10), rel=(30, 10))
            post_button(pygame.MOUSEBUTTONUP, (x + 30, y + 10))
        elif how == "wheel":
            post_wheel(1)
        else:
            post_key(pygame.K_RIGHT)
        yield from idle(3)

    def do_menu(self, row):
        icon = self.demo.active
        menu = icon and icon.当前菜单
        if not menu or row >= len(icon.按钮列表):
            self.note("no menu")
            return
        post_click((menu.start_x + 20, menu.option_start_y + row * menu.项高度 + menu.项高度 // 2))
        yield from idle(3)

    def do_state(self, row):
        icon = self.demo.active
        panel = icon and icon.图标状态选项
        if not panel:
            self.note("no state panel")
            return
        post_click((panel.横坐标() + 20, panel.纵坐标() + row * panel.项高度 + 15))
        yield from idle(3)


class TimelineWorld(World):
    entry = ("--timeline",)
    demo_class = ("demo_timeline", "TimelineDemo")
    WEIGHTS = {**World.WEIGHTS, "timeline": 25}

    def timeline(self):
        return self.demo.timeline


class PlainWorld(World):
    """A demo driven through what its UI shows alone."""

    def __init__(self, sandbox, said, entry, demo_class, **weights):
        super().__init__(sandbox, said)
        self.entry, self.demo_class = entry, demo_class
        self.WEIGHTS = {**World.WEIGHTS, **weights}


def plain(entry, demo_class, **weights):
    return lambda sandbox, said: PlainWorld(sandbox, said, entry, demo_class, **weights)


WORLDS = {
    "session": SessionWorld,
    "files": FilesWorld,
    "icons": IconsWorld,
    "timeline": TimelineWorld,
    "basics": plain(("--basics",), ("demo_basics", "Basics")),
    "layers": plain(("--layers",), ("demo_layers", "ShotDemo")),
    "boxes": plain(("--boxes",), ("demo_boxes", "BoxesDemo")),
    "cloud": plain(("--cloud",), ("demo_cloud", "CloudDemo")),
    # the library is the demo's one window: closed, nothing is left to do
    "cloud-library": plain(("--cloud-library",), ("host.library", "LibraryDemo"), esc=1, wait=10),
    "archives": plain(("--archives",), ("demo_archives", "ArchiveDemo")),
}

