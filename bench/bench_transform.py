"""Per-frame transform of N components: 缩放 then 旋转 with a changing angle,
against the bare pygame calls the same steps issue (smoothscale for the
scale, smoothscale + rotate for the rotation). Goal: ratio <= 1.05.

Also: ns per property read (宽, 矩形) against an equivalent Python class."""
import os
import time
import timeit

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import druv.mix as mix  # noqa: E402


def frames(components, n_frames):
    for f in range(n_frames):
        ratio = 0.5 + (f % 10) / 20
        for i, c in enumerate(components):
            c.缩放(ratio, 缩放中心=(100, 100))
            c.旋转(f * 7 + i, (120, 90))


def bare(sources, n_frames):
    # the same pygame calls; each result is kept, as a component keeps its image
    smoothscale, rotate = pygame.transform.smoothscale, pygame.transform.rotate
    drawn = [None] * len(sources)
    for f in range(n_frames):
        ratio = 0.5 + (f % 10) / 20
        for i, s in enumerate(sources):
            w, h = s.get_size()
            drawn[i] = smoothscale(s, (w * ratio, h * ratio))
            scaled = smoothscale(s, (w * ratio, h * ratio))
            drawn[i] = rotate(scaled, f * 7 + i)


def best_of(fn, repeat=5):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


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


def main():
    pygame.init()
    pygame.display.set_mode((64, 64))
    for side, count, n_frames in [(256, 20, 10), (1024, 4, 4)]:
        sources = []
        for i in range(count):
            s = pygame.Surface((side, side), pygame.SRCALPHA)
            s.fill((i * 10 % 255, 80, 160, 200))
            sources.append(s.convert_alpha())
        components = [mix.游戏组件(图层=s) for s in sources]
        ours = best_of(lambda: frames(components, n_frames))
        theirs = best_of(lambda: bare(sources, n_frames))
        per = count * n_frames
        print(
            f"{side}x{side}: {ours / per * 1e6:8.1f} us vs {theirs / per * 1e6:8.1f} us per component-frame,"
            f" ratio {ours / theirs:.3f}"
        )
    image = pygame.Surface((64, 64))
    ours = {"c": mix.游戏组件(图层=image)}
    py = {"c": PyComponent(image)}
    for stmt in ("c.宽", "c.矩形"):
        a = min(timeit.repeat(stmt, globals=ours, number=100_000, repeat=5)) / 100_000 * 1e9
        b = min(timeit.repeat(stmt, globals=py, number=100_000, repeat=5)) / 100_000 * 1e9
        print(f"{stmt:8} {a:7.1f} ns vs {b:7.1f} ns, ratio {a / b:.3f}")


if __name__ == "__main__":
    main()
