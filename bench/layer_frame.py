"""Layer sprites per frame (图层精灵.渲染到屏幕), against the same steps in Python.

50 layers of 100 timed segments each are played on a 1920 x 1080 off-screen
游戏屏幕: 40 layers play states (20 keys of 4 states and the record), 10 are
members of a moving, turning group (100 single-segment keys); every layer
turns and scales as it moves. Both sides play the same segments through
their own icons and the same host canvas, which puts a record on its icon
(缩放, 旋转, 移动 as the program) as a host does. The baseline is 渲染到屏幕
written plainly in Python: every segment's record read each frame, the
geometry in NumPy with media's rotate_vector, the icon looked up in the list.

A third part measures the frame against its floor, the pixel work it cannot
do without: one smoothscale of each drawn picture's source, its rotation
where the frame turned it, and its blit (recorded from the same frame of a
twin set of sprites, then replayed bare). The floor drops each picture as
soon as it is drawn; two last lines measure what keeping them until the
next frame costs the floor itself: every picture it made, and only the
drawn one, which is what an icon keeps (a turned icon lets its scaled
picture go at the turn), and the frame against that floor.

A fourth part plays the frames where one segment ends as the next starts
(both active) against the ordinary frame before each, on the same sprites.
A fifth plays the frame against the same frame whose icons scale their
source afresh at every call (the turn scaling it again, as it did before
it took the picture its scaling made).

    python bench/layer_frame.py [--frames N] [--floor | --boundaries | --afresh]

Goal: ≥ 60 frames a second at 100 layers, ≥ 1.5 × the Python rate, a frame
time that grows linearly from 10 to 200 layers, and ≤ 1.3 × the floor at
50, 100 and 200 layers; a frame where segments meet ≤ 1.2 × the frame
before it. A second line counts the host's part out (its
调整新图标初始状态 does nothing): the sprites' own work.
"""
import argparse
import copy
import itertools
import os
import random
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy  # noqa: E402
import pygame  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402

import druv.animation as an  # noqa: E402
from harness import Measured, compare, header  # noqa: E402
from host.board import Canvas  # noqa: E402  (a record's look put on its icon, as a host does it)

FPS = 60
SEGMENTS = 100
KEY_LENGTH = 0.5  # seconds; 20 keys of 5 slices, or 100 keys of 0.1 s, last 10 s


class IdleCanvas(Canvas):
    """A host that leaves its icons as they are: what remains is the
    sprites' own work, finding, placing and drawing."""

    def 调整新图标初始状态(self, 记录, 图标, 系统=False, **设置):
        pass


# -- the storyboard ---------------------------------------------------------------------------


def make_pictures(folder, count=6):
    paths = []
    for k in range(count):
        w, h = 96 + 16 * k, 72 + 8 * k
        picture = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        ImageDraw.Draw(picture).rounded_rectangle((2, 2, w - 3, h - 3), 12, fill=(40 * k, 160, 255 - 30 * k, 255))
        path = os.path.join(folder, f"layer{k}.png")
        picture.save(path)
        paths.append(an.转相对路径(path))  # as icon records name their files
    return paths


def record(number, file, rng, **values):
    r = {"编号": number, "文件": file, "横坐标": rng.uniform(0, 1700), "纵坐标": rng.uniform(0, 950),
         "宽度": 120.0, "高度": 90.0, "缩放比例": rng.uniform(0.6, 1.6), "旋转中心": "",
         "旋转角度": rng.uniform(-180, 180), "相对坐标": None, "原始缩放比例": 1.0, "大盘矩形": None,
         "大盘旋转角度": 0, "大盘缩放比例": 1.0, "循环次数": 1}
    r["origin_x"], r["origin_y"] = r["横坐标"], r["纵坐标"]
    r.update(values)
    return an.字典(r)


def group_values(rng, k):
    left, top = 200 + 60 * k + rng.uniform(-20, 20), 150 + 30 * k
    return {"大盘矩形": (left, top, top + 500, left + 700), "大盘旋转角度": 9.0 * k, "大盘缩放比例": 1.0,
            "相对坐标": (rng.uniform(-200, 200), rng.uniform(-150, 150)), "旋转角度": 9.0 * k}


def make_sprites(canvas, files, layers, seed=14):
    """`layers` sprites; four in five play states, the rest ride a group."""
    rng = random.Random(seed)
    sprites = []
    for n in range(layers):
        file = files[n % len(files)]
        grouped = n % 5 == 4
        values = (lambda k: group_values(rng, k)) if grouped else (lambda k: {})
        s = an.图层精灵(画板=canvas, 编号=n, 文件=file, 图标字典=record(n, file, rng, **values(0)))
        if grouped:
            for k in range(SEGMENTS):
                s.塑造(f"{k}_1", record(n, file, rng, **values(k + 1)), KEY_LENGTH / 5)
        else:
            for k in range(SEGMENTS // 5):
                states = an.列表([record(n, file, rng) for _ in range(4)])
                s.塑造(f"{k}_1", record(n, file, rng, 状态列表=states), KEY_LENGTH)
        assert len(s.时间序列) == SEGMENTS
        sprites.append(s)
    return sprites


# -- the baseline: 渲染到屏幕 in Python ------------------------------------------------------


class PySprite:
    """A sprite's playback in Python, over its own copy of the segments."""

    def __init__(self, sprite):
        self.画板 = sprite.画板
        self.经过处理 = sprite.经过处理
        self.精灵起始时间 = sprite.精灵起始时间
        self.origin_size = sprite.origin_size
        self.时间序列 = copy.deepcopy(list(sprite.时间序列))

    def calc_center(self, 时间进度, 开始横坐标, 开始宽度, 开始纵坐标, 开始高度, 结束横坐标, 结束宽度, 结束纵坐标, 结束高度):
        i, j = 开始横坐标 + 开始宽度 / 2, 开始纵坐标 + 开始高度 / 2
        end_i, end_j = 结束横坐标 + 结束宽度 / 2, 结束纵坐标 + 结束高度 / 2
        return i + (end_i - i) * 时间进度, j + (end_j - j) * 时间进度

    def calc_position(self, 开始横坐标, 开始宽度, 开始纵坐标, 开始高度, 当前角度, 开始角度, 当前比例, 开始比例, 质心):
        x, y, w, h = 开始横坐标, 开始纵坐标, 开始宽度, 开始高度
        current_i, current_j = 质心
        point_center = numpy.array([x + w / 2, y + h / 2])
        point_center_current = numpy.array([current_i, current_j])
        points = [numpy.array(p) for p in ([x, y], [x + w, y], [x + w, y + h], [x, y + h])]
        vectors = [an.rotate_vector(p - point_center, 开始角度 - 当前角度) for p in points]
        scale_delta = 当前比例 / 开始比例
        for v in vectors:
            v *= scale_delta
        points = [v + point_center_current for v in vectors]
        return int(min(p[0] for p in points)), int(min(p[1] for p in points)), points

    def 从列表获得同个图标(self, 文件, 编号, _列表):
        for 老图标 in _列表:
            if 老图标.编号 == 编号 and 老图标.文件 == 文件:
                return 老图标
        return None

    def icon_for(self, 图标字典, 文件, x, y, 图标库, 预览):
        编号 = 图标字典.获取("编号")
        新图标 = self.从列表获得同个图标(文件, 编号, 图标库)
        if not 新图标:
            新图标 = an.图标(图标字典, self.画板, 编号=编号, 横坐标=x, 纵坐标=y, 系统=True, 预览=预览)
            图标库.添加(新图标)
        return 新图标

    def 渲染到屏幕(self, current_time, 屏幕, 图标库, 预览=False):
        current_time = current_time - self.精灵起始时间
        for 状态 in self.时间序列:
            开始时间 = 状态.获取("开始时间")
            if current_time < 开始时间:
                continue
            时长 = 状态.获取("时长")
            if current_time > 开始时间 + 时长:
                continue
            开始角度 = 状态.获取("开始角度")
            if 开始角度 is None:
                continue
            结束角度 = 状态.获取("结束角度")
            开始旋转中心, 结束旋转中心 = 状态.获取("开始旋转中心"), 状态.获取("结束旋转中心")
            开始横坐标, 开始纵坐标 = 状态.获取("开始位置")
            结束横坐标, 结束纵坐标 = 状态.获取("结束位置")
            开始比例, 结束比例 = 状态.获取("开始比例"), 状态.获取("结束比例")
            图标字典, 文件 = 状态.获取("图标字典"), 状态.获取("文件")
            if not an.是否存在(文件):
                continue
            开始宽度, 结束宽度 = 状态.获取("开始宽度"), 状态.获取("结束宽度")
            开始高度, 结束高度 = 状态.获取("开始高度"), 状态.获取("结束高度")
            开始大盘矩形, 结束大盘矩形 = 状态.获取("开始大盘矩形"), 状态.获取("结束大盘矩形")
            开始大盘角度, 结束大盘角度 = 状态.获取("开始大盘旋转角度"), 状态.获取("结束大盘旋转角度")
            开始大盘比例, 结束大盘比例 = 状态.获取("开始大盘缩放比例"), 状态.获取("结束大盘缩放比例")
            时间进度 = (current_time - 开始时间) / 时长
            当前角度 = 开始角度 + (结束角度 - 开始角度) * 时间进度
            当前比例 = 开始比例 + (结束比例 - 开始比例) * 时间进度
            if 开始大盘矩形 and 结束大盘矩形 and not 状态.获取("来自状态列表"):
                self.group(状态, 屏幕, 图标库, 预览, current_time, 开始时间, 时间进度, 当前角度, 当前比例, 开始角度, 开始比例,
                           结束比例, 开始旋转中心, 结束旋转中心, 图标字典, 文件, 开始大盘矩形, 结束大盘矩形, 开始大盘角度,
                           结束大盘角度, 开始大盘比例, 结束大盘比例)
                continue
            质心 = self.calc_center(时间进度, 开始横坐标, 开始宽度, 开始纵坐标, 开始高度, 结束横坐标, 结束宽度, 结束纵坐标,
                                  结束高度)
            当前横坐标, 当前纵坐标, _ = self.calc_position(开始横坐标, 开始宽度, 开始纵坐标, 开始高度, 当前角度, 开始角度,
                                                        当前比例, 开始比例, 质心)
            图标字典.填写("文件", 文件)
            图标字典.填写("origin_x", 当前横坐标)
            图标字典.填写("origin_y", 当前纵坐标)
            图标字典.填写("横坐标", 当前横坐标)
            图标字典.填写("纵坐标", 当前纵坐标)
            图标字典.填写("缩放比例", 当前比例)
            图标字典.填写("旋转中心", 质心)
            图标字典.填写("旋转角度", 当前角度)
            新图标 = self.icon_for(图标字典, 文件, 当前横坐标, 当前纵坐标, 图标库, 预览)
            if not 新图标.更新内容(开始时间, current_time):
                continue
            self.画板.调整新图标初始状态(图标字典, 新图标, 文本=图标字典.获取("文本"), 字体=图标字典.获取("字体"),
                                    字体大小=图标字典.获取("字体大小"), 系统=True, 文本颜色=图标字典.获取("文本颜色"))
            新图标.系统绘制(屏幕)

    def group(self, 状态, 屏幕, 图标库, 预览, current_time, 开始时间, 时间进度, 当前角度, 当前比例, 开始角度, 开始比例, 结束比例,
              开始旋转中心, 结束旋转中心, 图标字典, 文件, 开始大盘矩形, 结束大盘矩形, 开始大盘角度, 结束大盘角度, 开始大盘比例,
              结束大盘比例):
        当前大盘角度 = 开始大盘角度 + (结束大盘角度 - 开始大盘角度) * 时间进度
        当前大盘比例 = 开始大盘比例 + (结束大盘比例 - 开始大盘比例) * 时间进度
        左, 上, 下, 右 = 开始大盘矩形
        左2, 上2, 下2, 右2 = 结束大盘矩形
        i, j = self.calc_center(时间进度, 左, 右 - 左, 上, 下 - 上, 左2, 右2 - 左2, 上2, 下2 - 上2)
        旋转中心 = 开始旋转中心 if 开始旋转中心 else 结束旋转中心 if 结束旋转中心 else None
        原始缩放比例 = 状态.获取("原始缩放比例")
        是否局部旋转 = bool(开始旋转中心) and 当前角度 != 当前大盘角度 and 当前比例 == 开始比例
        是否局部缩放 = 开始比例 != 开始大盘比例 or 结束比例 != 结束大盘比例
        if not 是否局部旋转 and 当前角度 != 当前大盘角度:
            a, b = 状态.获取("结束相对坐标")
            origin_x, origin_y = 状态.获取("结束origin_pos")
            mother_vector = numpy.array([a, b])
            mother_vector *= 当前大盘比例 / 结束比例
        else:
            a, b = 状态.获取("开始相对坐标")
            origin_x, origin_y = 状态.获取("开始origin_pos")
            mother_vector = numpy.array([a, b])
            mother_vector *= (当前比例 if 是否局部缩放 else 当前大盘比例) / 原始缩放比例
        mother_vector = an.rotate_vector(mother_vector, 开始大盘角度 - 当前大盘角度)
        point_center = numpy.array([i, j]) + mother_vector
        current_i, current_j = point_center
        w, h = self.origin_size
        w, h = w * 当前比例, h * 当前比例
        start_x, start_y = current_i - w / 2, current_j - h / 2
        points = [numpy.array(p) for p in ([start_x, start_y], [start_x + w, start_y], [start_x + w, start_y + h],
                                           [start_x, start_y + h])]
        points = [an.rotate_vector(p - point_center, 当前大盘角度) + point_center for p in points]
        当前横坐标, 当前纵坐标 = int(min(p[0] for p in points)), int(min(p[1] for p in points))
        图标字典.填写("文件", 文件)
        图标字典.填写("横坐标", 当前横坐标)
        图标字典.填写("纵坐标", 当前纵坐标)
        图标字典.填写("缩放比例", 开始比例)
        图标字典.填写("旋转中心", 旋转中心)
        图标字典.填写("旋转角度", 开始角度)
        新图标 = self.icon_for(图标字典, 文件, 当前横坐标, 当前纵坐标, 图标库, 预览)
        self.画板.快照图标(图标字典, 新图标, 系统=True)
        if not 新图标.更新内容(开始时间, current_time):
            return
        # no pivots in this storyboard: only scaled and moved
        新图标.缩放(当前比例, 初始=True, 系统=True)
        新图标.移动(当前横坐标, 当前纵坐标, 初始=True, 系统=True)
        新图标.系统绘制(屏幕)


# -- the run ---------------------------------------------------------------------------------


def side(sprites, screen, icons, times):
    def run():
        t = next(times) / FPS
        start = time.perf_counter()
        for s in sprites:
            s.渲染到屏幕(t, screen, icons)
        return time.perf_counter() - start

    return Measured(run)


class Floor:
    """The bare pixel work of the frames of a set of sprites, per frame time:
    for each picture drawn, (source, scaled size, angle or None, position),
    recorded from a twin set of sprites as they draw it."""

    def __init__(self, sprites, screen):
        self.sprites, self.screen, self.icons, self.frames = sprites, screen, an.列表(), {}

    def record(self, t):
        rotated, drawn = set(), []
        transform, rotate = pygame.transform, pygame.transform.rotate

        def noting_rotate(surface, angle):
            turned = rotate(surface, angle)
            rotated.add(id(turned))
            return turned

        def noting_paste(组件, 矩形, mode=0):
            source = 组件.origin_image
            size = tuple(max(side * 组件.scale_ratio, 1) for side in source.get_size())
            angle = 组件.rotate_angle if id(组件.image) in rotated else None
            drawn.append((source, size, angle, (组件.x, 组件.y), 组件.image))

        transform.rotate, self.screen.粘贴 = noting_rotate, noting_paste
        try:
            for s in self.sprites:
                s.渲染到屏幕(t, self.screen, self.icons)
        finally:
            transform.rotate = rotate
            del self.screen.粘贴
        self.frames[t] = [entry[:4] for entry in drawn]  # the drawn pictures stayed alive until here

    def side(self, times, keep=None):
        """The floor's frames; with `keep` "all", each picture (scaled and
        turned) stays alive until the next frame, with "drawn" only the one
        drawn, as an icon keeps its own."""
        surface = self.screen.screen
        smoothscale, rotate, blit = pygame.transform.smoothscale, pygame.transform.rotate, surface.blit
        kept = {}

        def run():
            t = next(times) / FPS
            if t not in self.frames:
                self.record(t)
            start = time.perf_counter()
            for k, (source, size, angle, position) in enumerate(self.frames[t]):
                scaled = picture = smoothscale(source, size)
                if angle is not None:
                    picture = rotate(scaled, angle)
                blit(picture, position)
                if keep == "all":
                    kept[k] = scaled, picture
                elif keep == "drawn":
                    kept[k] = picture
            return time.perf_counter() - start

        return Measured(run)


PLAYED = int(SEGMENTS * KEY_LENGTH / 5 * FPS)  # frames of the 10 s played


def frame_times():
    return itertools.cycle(range(PLAYED))


class AfreshIcon(an.图标):
    """An icon that scales its source afresh at every call, the turn's
    scaling included: the frame before the turn took the scaling's picture."""

    def execute_scaling(self, image):
        w, h = image.get_size()
        return pygame.transform.smoothscale(image, (max(w * self.scale_ratio, 1), max(h * self.scale_ratio, 1)))


def afresh_side(sprites, screen, icons, times):
    """side() with every icon the sprites make an AfreshIcon."""
    run = side(sprites, screen, icons, times).fn

    def afresh():
        kept, an.图标 = an.图标, AfreshIcon
        try:
            return run()
        finally:
            an.图标 = kept

    return Measured(afresh)


def against_afresh(args, screen, canvas, files):
    """The frame against the same frame whose icons scale afresh each time."""
    print("\nagainst the same frame with every scaling made afresh (the turn scaling its source again)")
    header("druv", "afresh")
    for layers in (50, 100):
        twins = make_sprites(canvas, files, layers, seed=layers)
        compare(f"{layers} layers, per frame", side(make_sprites(canvas, files, layers, seed=layers), screen,
                                                    an.列表(), frame_times()),
                afresh_side(twins, screen, an.列表(), frame_times()), samples=args.frames, warmup=6, unit="ms")


def boundary_frames(sprites):
    """The frames in which some layer has two segments active: one ends as
    the next starts."""
    found = []
    for f in range(PLAYED):
        t = f / FPS
        for s in sprites:
            clock = t - s.精灵起始时间
            if sum(seg["开始时间"] <= clock <= seg["开始时间"] + seg["时长"] for seg in s.时间序列) > 1:
                found.append(f)
                break
    return found


def at_boundaries(args, screen, canvas, files):
    """A frame where segments meet against the ordinary frame before it, on
    the same sprites and icons, alternating."""
    print("\nframes where one segment ends as the next starts, against the frame before each")
    header("boundary", "ordinary")
    for layers in (50, 100):
        sprites = make_sprites(canvas, files, layers, seed=layers)
        boundaries = boundary_frames(sprites)
        icons = an.列表()
        r = compare(f"{layers} layers ({len(boundaries)} of {PLAYED} frames), per frame",
                    side(sprites, screen, icons, itertools.cycle(boundaries)),
                    side(sprites, screen, icons, itertools.cycle(f - 1 for f in boundaries)),
                    samples=max(args.frames, 3 * len(boundaries)), warmup=6, unit="ms")
        print(f"  a boundary frame costs {r.ratio:.2f} x an ordinary frame (goal ≤ 1.2)")


def check_same(ours, theirs, screen):
    """Both sides leave the same records after a frame."""
    a, b = an.列表(), an.列表()
    for s, p in zip(ours, theirs):
        s.渲染到屏幕(3.3, screen, a)
        p.渲染到屏幕(3.3, screen, b)
        for x, y in zip(s.时间序列, p.时间序列):
            assert x["图标字典"] == y["图标字典"], (x["图标字典"], y["图标字典"])


def against_python(args, screen, folder, canvas, files):
    """The frame against the same steps in Python, and by number of layers."""
    ours = make_sprites(canvas, files, 50)
    theirs = [PySprite(s) for s in ours]
    check_same(ours, theirs, screen)

    header("druv", "python")
    result = compare("渲染到屏幕, 50 layers x 100 segments, per frame",
                     side(ours, screen, an.列表(), frame_times()), side(theirs, screen, an.列表(), frame_times()),
                     samples=args.frames, warmup=10, unit="ms")
    print(f"  {1 / result.ours:.0f} frames/s against {1 / result.theirs:.0f} frames/s:"
          f" {result.theirs / result.ours:.2f} x the Python rate")
    idle = make_sprites(IdleCanvas(screen, folder), files, 50)
    compare("the same, the host applying nothing", side(idle, screen, an.列表(), frame_times()),
            side([PySprite(s) for s in idle], screen, an.列表(), frame_times()), samples=args.frames, warmup=10,
            unit="ms")

    print("\nframe time by number of layers (per layer)")
    header("druv", "python")
    base = None
    for layers in (10, 50, 100, 200):
        sprites = make_sprites(canvas, files, layers, seed=layers)
        twins = [PySprite(s) for s in sprites]
        r = compare(f"{layers} layers, per frame", side(sprites, screen, an.列表(), frame_times()),
                    side(twins, screen, an.列表(), frame_times()), samples=max(args.frames // 3, 15), warmup=6,
                    unit="ms", quiet=True)
        per_layer = r.ours / layers * 1e6
        base = base or per_layer
        print(f"  {layers:4d} layers: {r.ours * 1e3:7.2f} ms ({per_layer:5.1f} µs a layer, {per_layer / base:.2f} x"
              f" the 10-layer cost); python {r.theirs * 1e3:7.2f} ms; ratio {r.ratio:.3f} [{r.q1:.3f} – {r.q3:.3f}]")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=121, help="frames (samples) per measurement")
    parser.add_argument("--floor", action="store_true", help="only the comparison with the floor")
    parser.add_argument("--boundaries", action="store_true", help="only the frames where segments meet")
    parser.add_argument("--afresh", action="store_true", help="only the comparison with scaling afresh")
    args = parser.parse_args()
    screen = headless.offscreen()
    with tempfile.TemporaryDirectory(prefix="druv-bench-") as folder:
        canvas = Canvas(screen, folder)
        files = make_pictures(folder)
        if not (args.floor or args.boundaries or args.afresh):
            against_python(args, screen, folder, canvas, files)
        if not (args.floor or args.afresh):
            at_boundaries(args, screen, canvas, files)
        if not (args.floor or args.boundaries):
            against_afresh(args, screen, canvas, files)
        if args.boundaries or args.afresh:
            return 0
        print("\nagainst the floor: one smoothscale, the rotation and the blit of each picture drawn")
        header("druv", "floor")
        for layers in (50, 100, 200):
            sprites = make_sprites(canvas, files, layers, seed=layers)
            floor = Floor(make_sprites(canvas, files, layers, seed=layers), screen)
            r = compare(f"{layers} layers, per frame", side(sprites, screen, an.列表(), frame_times()),
                        floor.side(frame_times()), samples=args.frames, warmup=6, unit="ms")
            print(f"  {1 / r.ours:.0f} frames/s; {r.ratio:.3f} x the floor (goal ≤ 1.3"
                  + (", ≥ 60 frames/s)" if layers == 100 else ")"))
            if layers == 100:
                # what the floor costs once its pictures live as long as an icon keeps them
                for keep, label in (("all", "its pictures"), ("drawn", "the drawn picture")):
                    compare(f"  the floor keeping {label}, against the floor", floor.side(frame_times(), keep=keep),
                            floor.side(frame_times()), samples=args.frames, warmup=6, unit="ms")
                # the frame against the floor that keeps what the frame must keep: each icon's drawn
                # picture stays its `image` until the next frame
                r = compare("  the frame against the floor keeping the drawn picture",
                            side(sprites, screen, an.列表(), frame_times()),
                            floor.side(frame_times(), keep="drawn"), samples=args.frames, warmup=6, unit="ms")
                print(f"  {r.ratio:.3f} x the floor that keeps each drawn picture")
    return 0


if __name__ == "__main__":
    sys.exit(main())
