"""Media tools demo: a waveform bar strip with a cached thumbnail beside it,
and the frames a host runs turned into an H.264 video.

A host adds it with ``add_media_demo(screen, x, y, video=PATH)``, calls
``draw(t)`` each frame before the frame's end and ``capture()`` after it,
and ``finish(fps)`` once at the end, which encodes the captured frames with
``render_video`` when a video path was given. ``capture()`` only takes the
frame's pixels: a few writer threads (``FrameWriter``) save them as PNG
files while the host draws on.

Run alone it opens its own screen for a few seconds of frames:

    python examples/demo_media.py --frames 90 --video media.mp4
"""
import math
import os
import shutil
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import pygame

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import options  # noqa: E402

DESIGN_SIZE = (1280, 720)
BARS = 96
STRIP = (640, 90)  # design units


def _mix():
    from druv import mix

    return mix


def level(x, t):
    """A made-up loudness at x in 0..1 (a few beating tones), in 0..1."""
    v = 0.55 * abs(math.sin(9 * x + 4 * t)) + 0.35 * abs(math.sin(23 * x - 7 * t)) * math.exp(-2 * x)
    return min(1.0, v + 0.1 * abs(math.sin(61 * x + t)))


class FrameWriter:
    """Saves frames as PNG files on a few threads, so the host's frame loop
    only copies the pixels and draws on.

    The frame loop takes a raw copy of the surface's rows (a memory copy);
    a writer turns them into BGR and compresses them with OpenCV, which lets
    go of the interpreter meanwhile, so the writers run beside the frame
    loop and beside each other (pygame's own save holds it throughout). The
    files hold the pixels pygame's save writes, compressed faster (zlib's
    fastest level, one row filter). At most `backlog` frames wait in memory:
    a frame loop that outruns the writers waits for one to finish."""

    # OpenCV's conversion to BGR for a 32-bit surface's byte order, by its RGB masks
    LAYOUTS = {(0xFF0000, 0xFF00, 0xFF): "BGRA2BGR", (0xFF, 0xFF00, 0xFF0000): "RGBA2BGR"}

    def __init__(self, workers=None, backlog=None):
        workers = workers or min(4, os.cpu_count() or 1)
        self.pool = ThreadPoolExecutor(workers, thread_name_prefix="druv-frames")
        self.slots = threading.BoundedSemaphore(backlog or 2 * workers)
        self.error = None  # the first write that failed
        self.png = _png_fast()

    def put(self, surface, path):
        """Queues the surface's pixels as they are now for `path`."""
        layout = self.LAYOUTS.get(tuple(surface.get_masks()[:3])) if (
            surface.get_bytesize() == 4 and sys.byteorder == "little" and not surface.get_flags() & pygame.SRCALPHA) \
            else None
        if layout:
            frame = (surface.get_buffer().raw, layout, surface.get_pitch())
        else:  # any other layout: converted here, once
            frame = (pygame.image.tobytes(surface, "RGB"), "RGB2BGR", surface.get_width() * 3)
        self.slots.acquire()
        try:
            self.pool.submit(self._write, frame, surface.get_size(), path)
        except BaseException:
            self.slots.release()
            raise

    def _write(self, frame, size, path):
        import cv2
        import numpy

        pixels, layout, pitch = frame
        (width, height), depth = size, 3 if layout == "RGB2BGR" else 4
        try:
            if self.error is None:
                rows = numpy.lib.stride_tricks.as_strided(numpy.frombuffer(pixels, numpy.uint8), (height, width, depth),
                                                          (pitch, depth, 1), writeable=False)
                bgr = cv2.cvtColor(rows, getattr(cv2, "COLOR_" + layout))
                if not cv2.imwrite(path, bgr, self.png):
                    raise OSError(f"cannot write {path}")
        except Exception as exc:  # a full disk: the video is reported unmade, not half made
            self.error = self.error or exc
        finally:
            self.slots.release()

    def close(self):
        """Waits for every queued frame; the first write error, or None."""
        self.pool.shutdown(wait=True)
        return self.error


def _png_fast():
    """OpenCV's PNG options for speed: zlib level 1 and the "up" row filter
    alone (where this OpenCV has the filter option)."""
    import cv2

    options = [cv2.IMWRITE_PNG_COMPRESSION, 1]
    if hasattr(cv2, "IMWRITE_PNG_FILTER"):
        options += [cv2.IMWRITE_PNG_FILTER, cv2.IMWRITE_PNG_FILTER_UP]
    return options


class MediaDemo:
    def __init__(self, screen, x=20, y=20, video=None, area=None):
        self.mix = _mix()
        self.area = area  # the part of the screen the video shows (a pygame.Rect), or all of it
        self.screen = screen
        px = screen.标准数据转实际画板
        self.rect = pygame.Rect(px(x), px(y), px(STRIP[0]), px(STRIP[1]))
        self.video = video
        self.frames_dir = tempfile.mkdtemp(prefix="druv-frames-") if video else None
        self.writer = FrameWriter() if video else None
        self.captured = 0

    def draw(self, t):
        """The strip at time t (seconds): a backdrop, the logo's thumbnail
        at the strip's height (a cache hit after the first frame) and the
        bars beside it."""
        surface = self.screen.screen
        pygame.draw.rect(surface, (16, 20, 30), self.rect)
        thumb, thumb_w, _ = self.mix.get_thumbnail(self.mix.logo_file(), self.rect.height)
        if thumb is not None:
            surface.blit(thumb, self.rect.topleft)
        left = self.rect.x + (thumb_w or 0) + 8
        heights = [round(level(i / BARS, t), 2) for i in range(BARS)]
        bars = self.mix.draw_bar_heights(heights, self.rect.right - left, self.rect.height, BARS)
        surface.blit(bars, (left, self.rect.y))

    def capture(self):
        """Keeps the finished frame for the video (after the frame's end)."""
        if self.frames_dir:
            path = os.path.join(self.frames_dir, f"frame_{self.captured:04d}.png")
            surface = self.screen.screen
            self.writer.put(surface.subsurface(self.area) if self.area else surface, path)
            self.captured += 1

    def finish(self, fps):
        """Encodes the captured frames once they are all written; True when
        the video was written."""
        if not self.frames_dir:
            return None
        try:
            error = self.writer.close()
            if error is not None:
                print(f"视频未生成：写帧失败：{error}", flush=True)
                return False
            return self.mix.render_video(self.frames_dir, self.video, fps)
        finally:
            shutil.rmtree(self.frames_dir, ignore_errors=True)
            self.frames_dir = None

    def discard(self):
        """Drops the captured frames without a video."""
        if self.frames_dir:
            self.writer.close()
            shutil.rmtree(self.frames_dir, ignore_errors=True)
            self.frames_dir = None


def add_media_demo(screen, x=20, y=20, video=None):
    return MediaDemo(screen, x, y, video)


def main(argv=None):
    parser = options.Parser(description=options.description(__doc__))
    parser.add_argument("--frames", type=options.count, default=90, help="frames to run")
    parser.add_argument("--fps", type=options.count, default=30, help="frame rate of the video")
    parser.add_argument("--video", help="encode the frames into this video file (H.264)")
    parser.add_argument("--headless", action="store_true", help="no window (SDL's dummy driver)")
    args = parser.parse_args(argv)
    options.check(parser, video=args.video)
    if args.headless:
        os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    mix = _mix()
    mix.开始游戏()
    screen = mix.游戏屏幕(*DESIGN_SIZE)
    demo = add_media_demo(screen, 40, 40, args.video)
    for i in range(args.frames):
        for event in screen.事件():
            if event.类型 == pygame.QUIT:
                break
        screen.填充((24, 28, 40))
        demo.draw(i / args.fps)
        screen.刷新()
        demo.capture()
    ok = demo.finish(args.fps)
    mix.结束游戏()
    return 1 if ok is False else 0


if __name__ == "__main__":
    sys.exit(main())
