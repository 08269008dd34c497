"""Frames kept for a video: the host hands each finished frame to a
``Recorder``, which a few writer threads save as PNG files while the host
draws on, and encodes them into H.264 with ``render_video`` at the end.

    recorder = Recorder(screen, video="shot.mp4")
    ... each frame, once it is drawn: recorder.capture()
    written = recorder.finish(fps)   # True, False (said why), or None without a video

A frame that cannot be written (a full disk) loses the video: a host that
asks ``write_error`` each frame stops recording there and drops the frames
(``discard``). ``finish`` may run on a background task: ``done`` is set
once the frames' folder is gone, the video written or not (``result``,
and ``why`` not), so a host that ends meanwhile can wait for it (``wait``)
rather than leave the folder behind.

A host killed while it records can remove nothing: the frames' folder says
who owns it (leftovers.owned_folder), and the next session removes it once
its owner has ended (leftovers.sweep_temporary_folder).
"""
import contextlib
import errno
import os
import shutil
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import pygame

from .leftovers import owned_folder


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
                # compressed in memory and written by Python: OpenCV's own
                # write says only that it failed, never why (a full disk)
                done, png = cv2.imencode(".png", bgr, self.png)
                if not done:
                    raise OSError(f"cannot encode {path}")
                try:
                    with open(path, "wb") as f:
                        f.write(png.data)
                except OSError:
                    with contextlib.suppress(OSError):
                        os.remove(path)
                    raise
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


FRAMES_PREFIX = "druv-frames-"  # the frames' folders in the temporary folder


class Recorder:
    """The frames of a screen (or of the part `area`, a pygame.Rect) kept
    for the video `video`; without a video it keeps nothing. `owner`: what
    the frames' folder says it records for (a session's work folder)."""

    def __init__(self, screen, video=None, area=None, owner=""):
        self.screen, self.video, self.area = screen, video, area
        self.frames_dir, self.owner_fd = owned_folder(FRAMES_PREFIX, owner) if video else (None, None)
        self.writer = FrameWriter() if video else None
        self.captured = 0
        self.result = None  # what finish returned
        self.why = None  # why the video was not made, once it was not
        self.done = threading.Event()  # the frames' folder is gone: finished or discarded
        if not video:
            self.done.set()

    def capture(self):
        """Keeps the frame as the screen holds it now."""
        if self.frames_dir:
            path = os.path.join(self.frames_dir, f"frame_{self.captured:04d}.png")
            surface = self.screen.screen
            self.writer.put(surface.subsurface(self.area) if self.area else surface, path)
            self.captured += 1

    @property
    def write_error(self):
        """Why a frame could not be written, or None while all could (a
        write fails on a writer thread, a frame or so after its capture)."""
        error = self.writer.error if self.writer is not None else None
        if error is None:
            return None
        if not isinstance(error, OSError) or not error.strerror:
            return f"写帧失败：{error}"
        line = f"写帧失败：{error.filename}：{error.strerror}"
        if error.errno in (errno.ENOSPC, errno.EDQUOT):
            line += f"（帧所在的 {tempfile.gettempdir()} 满了：空出空间，或把 TMPDIR 设到更大的盘）"
        return line

    def finish(self, fps):
        """Encodes the captured frames once they are all written; True when
        the video was written, False when not (said why, and kept in
        `why`), None without a video. The frames' folder goes whatever
        happens."""
        if not self.frames_dir:
            return None
        try:
            self.result = self._encode(fps)
        except Exception as exc:  # on a background task nobody would hear of it: say it here
            self.why = f"{type(exc).__name__}: {exc}"
            print(f"视频未生成：{self.why}", flush=True)
            self.result = False
        finally:
            self._drop()
        return self.result

    def _encode(self, fps):
        self.writer.close()
        if self.write_error is not None:
            self.why = self.write_error
        else:
            from druv import mix

            if mix.render_video(self.frames_dir, self.video, fps):
                return True
            self.why = f"编码失败，{self.video} 没有写成"  # render_video has said why
        print(f"视频未生成：{self.why}", flush=True)
        return False

    def discard(self, why=None):
        """Drops the captured frames without a video; `why`, when given,
        is said as finish says a video lost."""
        if why is not None:
            self.why, self.result = why, False
            print(f"视频未生成：{why}", flush=True)
        if self.frames_dir:
            try:
                self.writer.close()
            finally:
                self._drop()

    def wait(self, timeout=None):
        """Waits until the frames' folder is gone (a finish running on
        another thread is done); True when it is."""
        return self.done.wait(timeout)

    def _drop(self):
        shutil.rmtree(self.frames_dir, ignore_errors=True)
        os.close(self.owner_fd)  # only now: a sweep meanwhile would find the folder ownerless
        self.frames_dir = self.owner_fd = None
        self.done.set()


def no_room(samples, frames, margin=1.2):
    """Why `frames` recorded frames would not fit where the recorder keeps
    them (the temporary folder), or None when they would: `samples` are
    surfaces of what the pass shows, each saved as the writer saves a
    frame; the largest, times `margin` (frames between them may show more),
    stands for every frame."""
    import cv2

    options, largest = _png_fast(), 0
    for surface in samples:
        rows = numpy_rows(surface)
        ok, png = cv2.imencode(".png", cv2.cvtColor(rows, cv2.COLOR_RGB2BGR), options)
        largest = max(largest, len(png) if ok else rows.nbytes)
    folder = tempfile.gettempdir()
    st = os.statvfs(folder)
    need, free = int(frames * largest * margin), st.f_bavail * st.f_frsize
    if need <= free:
        return None
    mb = 1024 * 1024
    return (f"导出失败：录制 {frames} 帧约需 {-(-need // mb)} MB 临时空间（每帧约 {-(-largest // 1024)} KB），"
            f"帧所在的 {folder} 只剩 {free // mb} MB：空出空间，或把 TMPDIR 设到更大的盘")


def numpy_rows(surface):
    import numpy

    w, h = surface.get_size()
    return numpy.frombuffer(pygame.image.tobytes(surface, "RGB"), numpy.uint8).reshape(h, w, 3)
