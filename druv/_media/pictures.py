"""Blend modes, vector turns, and the size and timing of picture and video
files (OpenCV loaded here, without a trace in the environment)."""
import errno
import math
import numbers
import os

import numpy
import pygame
from PIL import Image, ImageChops


def _import_cv2():
    # OpenCV's loader prepends its library folder to LD_LIBRARY_PATH (PATH on
    # Windows).  That only reaches child processes, and importing this module
    # must leave the environment as it was, so the change is undone.
    before = dict(os.environ)
    try:
        import cv2 as module
    except ImportError:  # only video probing needs it; the rest still works
        module = None
    for key in set(os.environ) - set(before):
        del os.environ[key]
    for key, value in before.items():
        if os.environ.get(key) != value:
            os.environ[key] = value
    return module


cv2 = _import_cv2()


_BLEND_ALIASES = {
    "normal": "normal", "正常": "normal",
    "multiply": "multiply", "正片叠底": "multiply",
    "screen": "screen", "滤色": "screen",
    "overlay": "overlay", "叠加": "overlay",
    "darken": "darken", "变暗": "darken",
    "lighten": "lighten", "变亮": "lighten",
    "add": "add", "相加": "add", "线性减淡": "add",
    "difference": "difference", "差值": "difference",
    "subtract": "subtract", "减去": "subtract",
}

# pygame's own blend flags, for callers that pass those instead of names.
_BLEND_FLAGS = {
    0: "normal",
    pygame.BLEND_ADD: "add",
    pygame.BLEND_SUB: "subtract",
    pygame.BLEND_MULT: "multiply",
    pygame.BLEND_MIN: "darken",
    pygame.BLEND_MAX: "lighten",
}

_BLEND_OPS = {
    "multiply": ImageChops.multiply,
    "screen": ImageChops.screen,
    "overlay": ImageChops.overlay,
    "darken": ImageChops.darker,
    "lighten": ImageChops.lighter,
    "add": ImageChops.add,
    "difference": ImageChops.difference,
    "subtract": ImageChops.subtract,
}


def _blend_name(mode):
    if isinstance(mode, str):
        name = _BLEND_ALIASES.get(mode.strip().lower())
    elif isinstance(mode, numbers.Integral) and not isinstance(mode, bool):
        name = _BLEND_FLAGS.get(mode)
    else:
        name = None
    if name is None:
        raise ValueError(f"unknown blend mode: {mode!r}")
    return name


def apply_blend_mode(背景, 前景, mode):
    """Blend ``前景`` onto ``背景`` (Pillow images of one size) → RGBA image.

    ``mode``: "normal", "multiply", "screen", "overlay", "darken",
    "lighten", "add", "difference" or "subtract", in any letter case, or
    their Chinese names (正常, 正片叠底, 滤色, 叠加, 变暗, 变亮, 相加,
    差值, 减去), or pygame's BLEND_ADD/SUB/MULT/MIN/MAX flags.

    The blended colour only shows where the foreground is opaque: the
    result is the blend composited over the background with the
    foreground's alpha (where the background itself is transparent the
    foreground's own colour is used, as in ordinary layer blending).
    """
    name = _blend_name(mode)
    if 背景.size != 前景.size:
        raise ValueError(f"blend needs images of one size, got {背景.size} and {前景.size}")
    bg = 背景 if 背景.mode == "RGBA" else 背景.convert("RGBA")
    fg = 前景 if 前景.mode == "RGBA" else 前景.convert("RGBA")
    if name == "normal":
        return Image.alpha_composite(bg, fg)
    bg_rgb = bg.convert("RGB")
    fg_rgb = fg.convert("RGB")
    mixed = _BLEND_OPS[name](bg_rgb, fg_rgb)
    bg_alpha = bg.getchannel("A")
    if bg_alpha.getextrema() != (255, 255):
        mixed = Image.composite(mixed, fg_rgb, bg_alpha)
    top = mixed.convert("RGBA")
    top.putalpha(fg.getchannel("A"))
    return Image.alpha_composite(bg, top)


def rotate_vector(v, angle):
    """Return the 2-vector ``v`` turned by ``angle`` degrees, as a new float array.

    Uses the rotation matrix [[cos, -sin], [sin, cos]] on screen
    coordinates (y grows downwards), so a positive angle turns the vector
    clockwise as seen on screen: (1, 0) turned by 90 gives (0, 1).  That is
    opposite to ``pygame.transform.rotate``; a point of a picture rotated by
    ``pygame.transform.rotate(img, a)`` moves as ``rotate_vector(p, -a)``.
    """
    x, y = numpy.asarray(v, dtype=float).reshape(2)
    rad = math.radians(float(angle))
    c, s = math.cos(rad), math.sin(rad)
    return numpy.array([x * c - y * s, x * s + y * c])


class _Picture:
    """Size and kind of a picture file as it is shown, read once when made:
    through the door every picture is loaded by (a regular file opened once,
    judged by a worker of its own, turned upright), which decodes nothing
    for it."""

    def __init__(self, path):
        from .. import mix  # at the call: mix imports the media module as it starts

        self.路径 = os.fspath(path)
        picture = mix._picture_frames(self.路径)  # a name the file system refuses raises its error here
        try:
            self.宽, self.高 = picture.size
            self.格式 = picture.format
        finally:
            picture.close()

    @property
    def 尺寸(self):
        return (self.宽, self.高)

    def __repr__(self):
        return f"<图片 {self.路径!r} {self.宽}x{self.高}>"


class _Video:
    """Size, frame rate and length of a video file, read once when made.
    A video whose frames are too large to decode is refused, as Pillow
    refuses such a picture: ffprobe sizes it first, and the door's worker
    decodes its first frame under the pictures' bound, whose size (as it is
    shown) is judged again here. The frame count is the packets its stream
    holds."""

    def __init__(self, path):
        self.路径 = os.fspath(path)
        # a name that names nothing; the door says what else it will not open (a FIFO, a folder)
        if not os.path.exists(self.路径):
            raise FileNotFoundError(errno.ENOENT, "no such video file", self.路径)
        if cv2 is None:
            raise RuntimeError("reading videos needs OpenCV (opencv-python-headless)")
        from .. import mix  # at the call: mix imports the media module as it starts

        cap, size, why = mix._open_video(self.路径)
        try:
            if why is not None:  # too large to decode, or the probe could not size it
                raise ValueError(f"video {self.路径!r} not read: {why}")
            if not cap.isOpened():
                raise ValueError(f"cannot open video file: {self.路径}")
            self.宽 = int(cap.get(cv2.CAP_PROP_FRAME_WIDTH))
            self.高 = int(cap.get(cv2.CAP_PROP_FRAME_HEIGHT))
            self.帧率 = float(cap.get(cv2.CAP_PROP_FPS) or 0.0)
            self.帧数 = max(0, int(cap.get(cv2.CAP_PROP_FRAME_COUNT)))
            why = mix._video_frames_refused(cap)  # the bound every picture made has
            if why:
                raise ValueError(f"video {self.路径!r} not read: {why.removeprefix('video frames ')}")
        finally:
            cap.release()

    @property
    def 尺寸(self):
        return (self.宽, self.高)

    @property
    def 时长(self):
        return self.帧数 / self.帧率 if self.帧率 > 0 else 0.0

    def __repr__(self):
        return f"<视频 {self.路径!r} {self.宽}x{self.高}>"


def 抓取图片(path):
    """Picture info with ``宽`` and ``高`` as the picture is shown;
    pygame.error (the picture loaders' error, naming the file and why) for a
    file that is no picture, is over Pillow's pixel limit or is no regular
    file."""
    return _Picture(path)


def 抓取视频(path):
    """Video info with ``尺寸`` (width, height), ``帧率``, ``帧数``, ``时长``;
    ValueError for a video whose frames are over Pillow's pixel limit or have
    a side over 65535 pixels."""
    return _Video(path)
