"""Canvas icons per frame, against the same library calls written in Python.

A frame is what the layer sprites do with their playback icons: 更新内容
with the playback time, then 系统绘制 onto the screen. 20 icons: 8 PNG, 8
animated GIF, 4 playing one 720p H.264 video (each icon its own reader).
The baseline is 图标's two methods written in Python on the same base class
(游戏组件), making the same cv2 / NumPy / Pillow / pygame calls; each side
has its own readers and plays the same times, in alternating order. The
host runs at 30 frames a second, the video at 25.

Also: µs per 报告当下 against the same record built in Python, and µs per
frame of drawing an open 18-row menu (右键菜单.绘制) and a 4-row state panel
(图标状态.绘制) against the same pygame calls in Python.

    python bench/icon_frame.py [--frames N]

Goal: both ratios ≤ 1.0.
"""
import argparse
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile

import headless

headless.prepare()  # before pygame: no window, no sound device
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import cv2  # noqa: E402
import numpy  # noqa: E402
import pygame  # noqa: E402
from PIL import Image, ImageSequence  # noqa: E402

import druv.animation as an  # noqa: E402
from harness import compare, header  # noqa: E402
from host.board import Canvas  # noqa: E402

HOST_FPS = 30


# -- media ----------------------------------------------------------------------------


def make_media(folder):
    png = os.path.join(folder, "p.png")
    Image.new("RGBA", (160, 120), (200, 60, 60, 255)).save(png)
    gif = os.path.join(folder, "g.gif")
    frames = [Image.new("RGB", (160, 120), (k * 30, 90, 200 - k * 20)) for k in range(8)]
    frames[0].save(gif, save_all=True, append_images=frames[1:], duration=100, loop=0)
    video = os.path.join(folder, "v.mp4")
    if shutil.which("ffmpeg"):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25",
                        "-t", "4", "-c:v", "libx264", "-pix_fmt", "yuv420p", video], check=True)
    else:
        video = os.path.join(folder, "v.avi")
        writer = cv2.VideoWriter(video, cv2.VideoWriter_fourcc(*"MJPG"), 25, (1280, 720))
        for k in range(100):
            writer.write(numpy.full((720, 1280, 3), k * 2, numpy.uint8))
        writer.release()
    return png, gif, video


# -- the baseline: the two methods and the record in Python ----------------------------------


class PyIcon(an.游戏组件):
    """The icon's playback fields, opened the way 处理文件 opens them."""

    def __init__(self, icon, path):
        super().__init__(图层=icon.origin_image)
        self.画板, self.type, self.模式 = icon.画板, icon.type, icon.模式
        self.x, self.y = icon.x, icon.y
        if self.type == "video":
            self.video_cap = cv2.VideoCapture(path)
            self.video_frame_num = int(self.video_cap.get(cv2.CAP_PROP_FRAME_COUNT))
            self.video_fps = self.video_cap.get(cv2.CAP_PROP_FPS)
        elif self.type == "gif":
            self.gif_cap = Image.open(path)
            self.gif_frames = ImageSequence.Iterator(self.gif_cap)

    def 更新内容(self, 开始时间=0, current_time=0):
        if self.type == "video":
            frame_count = int(current_time * self.video_fps)
            if frame_count > self.video_frame_num:
                return False
            self.video_cap.set(cv2.CAP_PROP_POS_FRAMES, frame_count)
            ret, frame = self.video_cap.read()
            if not ret:
                return False
            frame_rgb = cv2.cvtColor(frame, cv2.COLOR_BGR2RGB)
            transposed_image = numpy.transpose(frame_rgb, (1, 0, 2))
            self.origin_image = self.image = pygame.surfarray.make_surface(transposed_image)
            return True
        if self.type == "gif":
            if self.gif_frames is None:
                return True
            index = min(self.gif_cap.n_frames - 1, int(current_time * 10))
            self.origin_image = self.image = self.画板.屏幕.pillow_to_image(self.gif_frames[index])
            return True
        return True

    def 系统绘制(self, 屏幕):
        if self.模式 and self.模式 != "正常":
            屏幕.粘贴(self, self.矩形, mode=self.模式)
        else:
            屏幕.粘贴(self, self.矩形)


class PyRecordIcon(an.游戏组件):
    """An icon's record fields with 报告当下 in Python."""

    def __init__(self, icon):
        super().__init__(图层=icon.image)
        for k, v in vars(icon).items():
            if k not in ("image", "origin_image"):
                setattr(self, k, v)

    @property
    def 文件(self):
        return an.转相对路径(self._文件)

    @property
    def 旋转角度(self):
        return self.rotate_angle

    def 报告当下(self, 缩放备份=True):
        conv = self.画板.屏幕.实际画板转标准数据
        if self.rotate_pivot and type(self.rotate_pivot) is tuple:
            pivot = (conv(self.rotate_pivot[0]), conv(self.rotate_pivot[1]))
        elif self.rotate_pivot:
            pivot = (conv(self.rotate_pivot.获取(0)), conv(self.rotate_pivot.获取(1)))
        else:
            pivot = ""
        if self.相对坐标:
            offset = (conv(self.相对坐标[0]), conv(self.相对坐标[1]))
            a, b, c, d = self.画板.获取组合矩形(self)
            box = (conv(a), conv(b), conv(c), conv(d))
        else:
            offset = box = None
        r = self.矩形
        left, top, width, height = conv(r.左), conv(r.上), conv(r.宽), conv(r.高)
        scale, group_scale = conv(self.scale_ratio), conv(self.大盘缩放比例)
        ox, oy, marked = conv(self.origin_x), conv(self.origin_y), conv(self.原始缩放比例)
        record = an.字典({
            "编号": self.编号, "文件": self.文件, "横坐标": left, "纵坐标": top, "origin_x": ox, "origin_y": oy,
            "宽度": width, "高度": height, "模式": self.模式, "循环": self.循环, "缩放比例": scale,
            "旋转中心": pivot, "相对坐标": offset, "原始缩放比例": marked, "大盘矩形": box,
            "旋转角度": self.旋转角度 if self.旋转角度 else 0, "锁": self.锁, "循环次数": self.循环次数,
            "大盘旋转角度": self.大盘旋转角度, "大盘缩放比例": group_scale, "别名": self.别名, "info": self.info,
        })
        if 缩放备份:
            record.填写("缩放备份", self.缩放备份)
        if self.文本:
            record.填写("文本", json.dumps(self.文本))
        for key in ("字体大小", "文本颜色", "字体"):
            if getattr(self, key):
                record.填写(key, getattr(self, key))
        return record


class PyMenu:
    """右键菜单.绘制 in Python, over the same attributes."""

    def __init__(self, menu):
        vars(self).update(vars(menu))

    def 绘制(self, 屏幕):
        self.菜单表面.fill((200, 200, 200))
        self.菜单表面.blit(self.字体.render(self.图标别名, True, (0, 0, 0)), (5, 5))
        for i, option in enumerate(self.选项列表):
            option_y = i * self.项高度 + self.标题高度
            mouse_pos = pygame.mouse.get_pos()
            if (self.start_x <= mouse_pos[0] <= self.start_x + self.菜单宽度
                    and self.manu_y + option_y <= mouse_pos[1] <= self.manu_y + option_y + self.项高度):
                self.菜单表面.fill((150, 150, 150), (0, option_y, self.菜单宽度, self.项高度))
            self.菜单表面.blit(self.字体.render(option, True, (0, 0, 0)), (5, option_y + 5))
        屏幕.screen.blit(self.菜单表面, self.位置)


class PyPanel:
    """图标状态.绘制 with its placement in Python, over the same attributes."""

    def __init__(self, panel):
        vars(self).update(vars(panel))

    def 横坐标(self):
        x = max(self.图标.横坐标 - self.菜单宽度, 0)
        w = self.图标.画板.实际画布宽度
        return w - self.菜单宽度 if x + self.菜单宽度 > w else x

    def 纵坐标(self):
        y = max(self.图标.纵坐标, 0)
        h = self.图标.画板.实际画布高度
        return h - self.菜单高度 if y + self.菜单高度 > h else y

    def 绘制(self, 屏幕):
        self.菜单表面.fill((200, 200, 200))
        x, y = self.横坐标(), self.纵坐标()
        for i, option in enumerate(self.选项列表):
            option_y = i * self.项高度
            if self.选中项 is not None and self.选中项 == i:
                self.菜单表面.fill((90, 90, 90), (0, option_y, self.菜单宽度, self.项高度))
            else:
                mouse_pos = pygame.mouse.get_pos()
                if x <= mouse_pos[0] <= x + self.菜单宽度 and y + option_y <= mouse_pos[1] <= y + option_y + self.项高度:
                    self.菜单表面.fill((150, 150, 150), (0, option_y, self.菜单宽度, self.项高度))
            self.菜单表面.blit(self.字体.render(option, True, (0, 0, 0)), (5, option_y + 5))
        屏幕.screen.blit(self.菜单表面, (x, y))


# -- the run ---------------------------------------------------------------------------------


def frame(icons, screen, times):
    t = next(times) / HOST_FPS
    for icon in icons:
        if icon.更新内容(0, t):
            icon.系统绘制(screen)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=90, help="frames (samples); the video lasts 4 s")
    args = parser.parse_args()
    screen = headless.offscreen()
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        canvas = Canvas(screen, folder)
        png, gif, video = make_media(folder)
        kinds = [png] * 8 + [gif] * 8 + [video] * 4
        ours = [an.图标(an.字典({"文件": p}), canvas, 系统=True, 横坐标=40 * k, 纵坐标=30 * k)
                for k, p in enumerate(kinds)]
        theirs = [PyIcon(icon, p) for icon, p in zip(ours, kinds)]
        header("druv", "python")
        for label, pick in [("20 icons (8 PNG, 8 GIF, 4 video)", slice(None)), ("8 GIF", slice(8, 16)),
                            ("4 videos (720p H.264)", slice(16, 20))]:
            # every sample plays the next frame time; the video stays within its 4 s
            a_times, b_times = itertools.cycle(range(110)), itertools.cycle(range(110))
            compare(f"更新内容 + 系统绘制, {label}, per frame",
                    lambda: frame(ours[pick], screen, a_times), lambda: frame(theirs[pick], screen, b_times),
                    number=1, samples=args.frames, warmup=6, unit="ms")

        icon = an.图标(an.字典({"文件": png}), canvas, 横坐标=10, 纵坐标=20, info={"name": "n"})
        icon.rotate_pivot, icon.相对坐标, icon.文本 = (30, 40), (5.0, 6.0), "文字"
        canvas.获取组合矩形 = lambda 图标: (0, 0, 100, 100)  # a box the host has at hand: the icon's work is measured
        twin = PyRecordIcon(icon)
        assert icon.报告当下() == twin.报告当下()
        compare("报告当下, a grouped, pivoted text icon", ("i.报告当下()", {"i": icon}), ("i.报告当下()", {"i": twin}))
        icon.rotate_pivot = icon.相对坐标 = icon.文本 = None
        twin.rotate_pivot = twin.相对坐标 = twin.文本 = None
        compare("报告当下, a plain picture icon", ("i.报告当下()", {"i": icon}), ("i.报告当下()", {"i": twin}))

        canvas.实际画布宽度, canvas.实际画布高度 = 1920, 1080
        menu = an.右键菜单((300, 200), [f"命令{k}" for k in range(18)], "图层", 1)
        panel = an.图标状态(icon, ["0", "1", "2", "当前"], 1)
        compare("右键菜单.绘制, 18 rows", ("m.绘制(s)", {"m": menu, "s": screen}),
                ("m.绘制(s)", {"m": PyMenu(menu), "s": screen}))
        compare("图标状态.绘制, 4 rows", ("p.绘制(s)", {"p": panel, "s": screen}),
                ("p.绘制(s)", {"p": PyPanel(panel), "s": screen}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
