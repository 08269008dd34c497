"""Layer sprite demo: a storyboard shot of three layers played back frame by
frame by 图层精灵.

The host lays the shot out on its canvas as an editor would: three icons
(图标) placed for each action key, with animation states on two of them (the
sun rises in steps, the car hops), and the flag grouped with the car. Each key's
icon records (图标.报告) are handed to one layer sprite per layer through
检测是否终结, with the key's length from 计算时间权重. Playback then calls
渲染到屏幕 for every sprite each frame; the sprites make their own playback
icons. The flag is placed from its moving group, the others through the
host's 调整新图标初始状态.

    python examples/demo_layers.py                        # a window, in real time
    python examples/demo_layers.py --frames 90 --out layers.png   # headless
    python examples/demo_layers.py --frames 90 --video layers.mp4 # H.264 through render_video

A headless run spreads the whole shot over the frames it is given.
"""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
import pygame  # noqa: E402

SKY, GROUND = (120, 180, 230), (90, 150, 80)
SHOT_SECONDS = 6.0
KEYS = ["开场_1", "出发_2", "抵达_1"]  # the first key places; the others share the shot 2 : 1
HEADLESS_FRAMES = 90


def _modules():
    from druv import animation, mix

    return mix, animation


# -- pictures (made here, so the demo needs no files of its own) ----------------------------


def make_pictures(folder):
    from PIL import Image, ImageDraw

    paths = {}
    sun = Image.new("RGBA", (160, 160), (0, 0, 0, 0))
    d = ImageDraw.Draw(sun)
    for k in range(12):
        a = k * math.pi / 6
        d.line([(80 + 45 * math.cos(a), 80 + 45 * math.sin(a)), (80 + 76 * math.cos(a), 80 + 76 * math.sin(a))],
               fill=(250, 200, 40, 255), width=8)
    d.ellipse((36, 36, 124, 124), fill=(255, 220, 60, 255))
    paths["sun"] = os.path.join(folder, "sun.png")
    sun.save(paths["sun"])

    car = Image.new("RGBA", (220, 110), (0, 0, 0, 0))
    d = ImageDraw.Draw(car)
    d.rounded_rectangle((10, 35, 210, 85), 14, fill=(210, 50, 50, 255))
    d.polygon([(55, 35), (80, 5), (150, 5), (175, 35)], fill=(230, 90, 80, 255))
    for x in (55, 165):
        d.ellipse((x - 22, 66, x + 22, 108), fill=(40, 40, 40, 255))
    paths["car"] = os.path.join(folder, "car.png")
    car.save(paths["car"])

    flag = Image.new("RGBA", (70, 90), (0, 0, 0, 0))
    d = ImageDraw.Draw(flag)
    d.rectangle((4, 0, 9, 90), fill=(80, 60, 40, 255))
    d.polygon([(9, 4), (68, 18), (9, 34)], fill=(40, 90, 220, 255))
    paths["flag"] = os.path.join(folder, "flag.png")
    flag.save(paths["flag"])
    return paths


# -- the shot as the editor leaves it --------------------------------------------------------


class Layout:
    """Three canvas icons placed key by key; each key's records are taken
    as the editor takes them (图标.报告)."""

    def __init__(self, canvas, paths):
        _, an = _modules()
        self.an, self.canvas = an, canvas

        def icon(kind, number):
            return an.图标(an.字典({"文件": paths[kind]}), canvas, 编号=number, 系统=True)

        self.sun, self.car, self.flag = icon("sun", 1), icon("car", 2), icon("flag", 3)
        self.icons = [self.sun, self.car, self.flag]
        canvas.组合图标 = [self.car, self.flag]

    def place(self, icon, x, y, scale=1.0, angle=0):
        """The icon's unturned box at design (x, y), scaled, then turned
        about its centre."""
        canvas = self.canvas.屏幕.标准数据转实际画板
        icon.缩放(scale, 初始=True, 系统=True)
        icon.origin_x, icon.origin_y = canvas(x), canvas(y)
        icon.旋转(angle, 初始=True, 系统=True)

    def car_at(self, x):
        self.place(self.car, x, 470)
        self.place(self.flag, x + 120, 390)

    def states(self, icon, looks):
        """Stored states: each look put on the icon and reported, in order;
        the icon then goes back to its own look."""
        live = icon.报告当下(缩放备份=False)
        for look in looks:
            look()
            icon.状态列表.添加(icon.报告当下(缩放备份=False))
        self.canvas.调整新图标初始状态(live, icon)

    def records(self):
        """{action key: the key's records, one per layer}"""
        keys = {}
        # 开场: dawn, the car waits on the left with its flag
        self.place(self.sun, 160, 280, 0.6)
        self.car_at(40)
        self.mark_group()
        keys[KEYS[0]] = self.take()
        # 出发: the sun rises in two states, turning; the car drives off
        self.place(self.sun, 560, 60, 1.0, 90)
        self.states(self.sun, [lambda: self.place(self.sun, 160, 280, 0.6),
                               lambda: self.place(self.sun, 300, 180, 0.8, 45)])
        self.car_at(500)
        keys[KEYS[1]] = self.take()
        self.sun.状态列表 = self.an.列表()
        # 抵达: noon; the car hops on to the right in two states, its flag
        # carried with the group
        self.place(self.sun, 1000, 40, 0.9, 180)
        self.car_at(960)
        self.states(self.car, [lambda: self.place(self.car, 650, 430, 1.0, -8),
                               lambda: self.place(self.car, 800, 470)])
        keys[KEYS[2]] = self.take()
        return keys

    def mark_group(self):
        for member in self.canvas.组合图标:
            self.canvas.标记相对坐标(member)

    def take(self):
        return self.an.列表([icon.报告() for icon in self.icons])


# -- playback ----------------------------------------------------------------------------------


def shape(an, canvas, first, keys, files):
    """One sprite per layer, each key handed to every sprite in play order."""
    weights, total = an.计算时间权重(an.列表(KEYS))
    sprites = [an.图层精灵(画板=canvas, 图标字典=record, 编号=record["编号"], 文件=files[record["编号"]])
               for record in first]
    for key in KEYS:
        length = round(SHOT_SECONDS * weights[key] / total, 6)  # no float noise in the sprites' times
        print(f"{key}：{length:.1f} 秒", flush=True)
        for sprite in sprites:
            sprite.检测是否终结(key, keys[key], length)
    return sprites


def draw_backdrop(screen):
    screen.填充(SKY)
    w, h = int(screen.宽), int(screen.高)
    ground = int(h * 0.78)
    pygame.draw.rect(screen.screen, GROUND, (0, ground, w, h - ground))


class ShotDemo(host.Demo):
    """The shot laid out, shaped and played: in real time in a window, over
    `frames` frames headless; with a `video`, one pass of it recorded."""

    def __init__(self, screen, folder, frames, fps, headless, video=None):
        mix, an = _modules()
        self.screen, self.fps, self.headless = screen, fps, headless
        self.shot_frames = frames if headless else int(SHOT_SECONDS * fps)
        canvas = host.Canvas(screen, folder, *host.DESIGN)
        paths = make_pictures(folder)
        layout = Layout(canvas, paths)
        keys = layout.records()
        files = {icon.编号: path for icon, path in zip(layout.icons, (paths["sun"], paths["car"], paths["flag"]))}
        self.sprites = shape(an, canvas, keys[KEYS[0]], keys, files)
        print(f"时间片段：{[len(s.时间序列) for s in self.sprites]}", flush=True)
        self.playback = an.列表()  # the icons the sprites draw through
        self.recorder = host.Recorder(screen, video)
        self.video = video

    def draw(self, frame):
        # a headless run spreads the shot over its frames; a window plays in real time
        if self.headless:
            t = SHOT_SECONDS * frame / max(self.shot_frames - 1, 1)
        else:
            t = (frame % self.shot_frames) / self.fps
        draw_backdrop(self.screen)
        for sprite in self.sprites:
            sprite.渲染到屏幕(t, self.screen, self.playback)

    def after_frame(self, frame):
        if frame < self.shot_frames:  # the video holds one pass of the shot
            self.recorder.capture()

    def finish(self, frames):
        for sprite in self.sprites:
            print(sprite, flush=True)
        print(f"播放图标：{len(self.playback)}", flush=True)
        written = self.recorder.finish(self.fps)
        if written is not None:
            print(f"视频：{self.video}" if written else "视频未生成", flush=True)
        self.status = 1 if written is False else 0


def run(frames=None, out=None, video=None, fps=30, headless=None):
    """Plays the shot: in real time in a window, or headless spread over
    `frames` frames (headless whenever frames are given, unless told;
    HEADLESS_FRAMES when not)."""
    frames, headless = host.frame_count(frames, headless, HEADLESS_FRAMES)
    with tempfile.TemporaryDirectory(prefix="druv-layers-") as folder:
        return host.run(lambda screen: ShotDemo(screen, folder, frames, fps, headless, video), "druv 图层精灵演示",
                        frames=frames, out=out, fps=fps, headless=headless)


def main(argv=None):
    args = host.options.parse(__doc__, argv, video=True)
    return run(args.frames, args.out, args.video, headless=args.headless)


if __name__ == "__main__":
    sys.exit(main())
