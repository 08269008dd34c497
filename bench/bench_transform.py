"""Per-frame transform of N components: 缩放 then 旋转 with a changing angle,
against its floor, the bare pygame calls the picture needs: one smoothscale
of the source and its rotation. Ours issues those calls plus its own
bookkeeping (the turn takes the picture the scaling made, once it has
checked the source is as it was), so a ratio below 1.0 is noise.
Goal: ratio <= 1.3 for the playback's icons, <= 1.05 for large pictures.

Each sample is one frame of every component, ours and the bare calls in
alternating order, many frames after a warm-up (the angle and ratio change
from frame to frame, the same on both sides).

Also: ns per property read (宽, 矩形) against an equivalent Python class.

--turn measures the turn alone (旋转 of a component whose scaling hands its
picture on as it is): with pygame's own rotate bound, which the component
makes itself, against the same turns with pygame.transform.rotate rebound to
a function that forwards to it (pygame makes them, through the same
bookkeeping); and against the bare pygame.transform.rotate calls.
Goal: ratio <= 0.55 (1.8 times as fast) at icon sizes.

    python bench/bench_transform.py [--frames N] [--turn]
"""
import argparse
import itertools

import headless

headless.prepare()  # before pygame: no window, no sound device

import pygame  # noqa: E402

import druv.mix as mix  # noqa: E402
from harness import compare, header  # noqa: E402


def frame_steps(n):
    """Frame numbers: both sides walk the same sequence."""
    return itertools.count(n)


def ours_frame(components, frames):
    f = next(frames)
    ratio = 0.5 + (f % 10) / 20
    for i, c in enumerate(components):
        c.缩放(ratio, 缩放中心=(100, 100))
        c.旋转(f * 7 + i, (120, 90))


def bare_frame(sources, drawn, frames):
    # the picture's own pygame calls; each result is kept, as a component
    # keeps its image
    smoothscale, rotate = pygame.transform.smoothscale, pygame.transform.rotate
    f = next(frames)
    ratio = 0.5 + (f % 10) / 20
    for i, s in enumerate(sources):
        w, h = s.get_size()
        drawn[i] = scaled = smoothscale(s, (w * ratio, h * ratio))
        drawn[i] = rotate(scaled, f * 7 + i)


class PyRect:
    def __init__(self, 左, 右, 上, 下):
        self.标准左, self.左, self.标准右, self.右 = 左, 左, 右, 右
        self.标准上, self.上, self.标准下, self.下 = 上, 上, 下, 下
        self.ratio = None


class PyComponent:
    def __init__(self, image):
        self.image = image
        self.x = self.y = 0
        self._矩形 = None

    @property
    def 宽(self):
        return self.image.get_width()

    @property
    def 矩形(self):
        r = self.image.get_rect(topleft=(self.x, self.y))
        return PyRect(左=r.left, 右=r.right, 上=r.top, 下=r.bottom)


def turn_part(samples):
    rotate = pygame.transform.rotate

    def forwarded(surface, angle):
        return rotate(surface, angle)

    class AsGiven(mix.游戏组件):
        def execute_scaling(self, image):
            return image

    angles = [37.3 + 0.7 * i for i in range(20)]  # a sample: 20 turns, none a quarter turn

    def turns(component, bound):
        def side():
            pygame.transform.rotate = bound
            try:
                for angle in angles:
                    component.旋转(angle)
            finally:
                pygame.transform.rotate = rotate
        return side

    def bare(source):
        def side():
            for angle in angles:
                rotate(source, angle)
        return side

    header("native", "pygame")
    for width, height in [(96, 72), (136, 92), (180, 112), (400, 300)]:
        s = pygame.Surface((width, height), pygame.SRCALPHA)
        s.fill((30, 80, 160, 200))
        source = s.convert_alpha()
        component = AsGiven(图层=source)
        compare(f"{width}x{height}, 20 turns", turns(component, rotate), turns(component, forwarded),
                number=1, samples=samples, warmup=10)
        compare(f"{width}x{height}, 20 turns, against bare rotate", turns(component, rotate), bare(source),
                number=1, samples=samples, warmup=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=120, help="frames (samples) per size")
    parser.add_argument("--turn", action="store_true", help="only the turn, native against pygame's")
    args = parser.parse_args()
    pygame.init()
    pygame.display.set_mode((64, 64))
    if args.turn:
        turn_part(max(args.frames, 200))
        return
    header("druv", "floor")
    for (width, height), count in [((136, 92), 100), ((256, 256), 20), ((1024, 1024), 4)]:
        sources = []
        for i in range(count):
            s = pygame.Surface((width, height), pygame.SRCALPHA)
            s.fill((i * 10 % 255, 80, 160, 200))
            sources.append(s.convert_alpha())
        components = [mix.游戏组件(图层=s) for s in sources]
        drawn = [None] * count
        ours_frames, bare_frames = frame_steps(0), frame_steps(0)
        compare(f"{width}x{height}, {count} components, per frame",
                lambda: ours_frame(components, ours_frames), lambda: bare_frame(sources, drawn, bare_frames),
                number=1, samples=args.frames, warmup=10, unit="ms")
    image = pygame.Surface((64, 64))
    ours = {"c": mix.游戏组件(图层=image)}
    py = {"c": PyComponent(image)}
    header("druv", "python")
    for stmt in ("c.宽", "c.矩形"):
        compare(stmt, (stmt, ours), (stmt, py), unit="ns")


if __name__ == "__main__":
    main()
