"""Plain media layer that ``druv.mix`` and ``druv.animation`` build on.

``mix`` star-imports this module before anything else and ``animation``
sees the same names through ``mix``, so every name in ``__all__`` becomes
part of both namespaces.  A host may swap this module for a richer one; the
names and call shapes here are what the two modules rely on.

Importing the module only binds names: it opens no display, starts no
thread or process and reads no setting.  Settings are read when the call
that needs them runs:

``DRUV_FONT_FILE``      font file returned by ``font_file()``
``DRUV_RESOURCE_DIR``   folder ``create_resource_path`` resolves names in
                        (default: ``resources`` inside the package)
``DRUV_SERVER_URL``     base URL of the material service
                        (default ``http://127.0.0.1:8765/api/``)
``DRUV_SERVER_TOKEN``   bearer token sent to the service, if any
``DRUV_SERVER_TIMEOUT`` seconds a whole request to the service may take,
                        connect to last byte (default 30)
``DRUV_FFMPEG``         ffmpeg program (default ``ffmpeg`` on the PATH)
``DRUV_ESPEAK``         espeak-ng program (default ``espeak-ng`` on the PATH)
"""

import contextlib
import errno
import functools
import hashlib
import json
import locale
import math
import numbers
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import uuid
import wave

import numpy
import pygame
import pygame_gui
import requests
from PIL import Image, ImageChops, ImageSequence
from pygame_gui import (
    UI_2D_SLIDER_MOVED,
    UI_BUTTON_DOUBLE_CLICKED,
    UI_BUTTON_ON_HOVERED,
    UI_BUTTON_ON_UNHOVERED,
    UI_BUTTON_PRESSED,
    UI_BUTTON_START_PRESS,
    UI_CHECK_BOX_CHECKED,
    UI_CHECK_BOX_UNCHECKED,
    UI_COLOUR_PICKER_COLOUR_CHANNEL_CHANGED,
    UI_COLOUR_PICKER_COLOUR_PICKED,
    UI_CONFIRMATION_DIALOG_CONFIRMED,
    UI_CONSOLE_COMMAND_ENTERED,
    UI_DROP_DOWN_MENU_CHANGED,
    UI_FILE_DIALOG_PATH_PICKED,
    UI_FORM_SUBMITTED,
    UI_HORIZONTAL_SLIDER_MOVED,
    UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION,
    UI_SELECTION_LIST_DROPPED_SELECTION,
    UI_SELECTION_LIST_NEW_SELECTION,
    UI_TEXT_BOX_LINK_CLICKED,
    UI_TEXT_EFFECT_FINISHED,
    UI_TEXT_ENTRY_CHANGED,
    UI_TEXT_ENTRY_FINISHED,
    UI_WINDOW_CLOSE,
    UI_WINDOW_MOVED_TO_FRONT,
    UI_WINDOW_RESIZED,
)
from pygame_gui._constants import OldType
from pygame_gui.core.utility import translate
from pygame_gui.elements import UITextBox, UITextEntryBox, UIWindow
from pygame_gui.windows import UIColourPickerDialog, UIConfirmationDialog

from ._deadline import Deadline as _Deadline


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

try:
    import tkinter
except ImportError:  # Python built without Tk: only the Tk window shell needs it
    tkinter = None

_UI_EVENT_NAMES = [
    "UI_2D_SLIDER_MOVED",
    "UI_BUTTON_DOUBLE_CLICKED",
    "UI_BUTTON_ON_HOVERED",
    "UI_BUTTON_ON_UNHOVERED",
    "UI_BUTTON_PRESSED",
    "UI_BUTTON_START_PRESS",
    "UI_CHECK_BOX_CHECKED",
    "UI_CHECK_BOX_UNCHECKED",
    "UI_COLOUR_PICKER_COLOUR_CHANNEL_CHANGED",
    "UI_COLOUR_PICKER_COLOUR_PICKED",
    "UI_CONFIRMATION_DIALOG_CONFIRMED",
    "UI_CONSOLE_COMMAND_ENTERED",
    "UI_DROP_DOWN_MENU_CHANGED",
    "UI_FILE_DIALOG_PATH_PICKED",
    "UI_FORM_SUBMITTED",
    "UI_HORIZONTAL_SLIDER_MOVED",
    "UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION",
    "UI_SELECTION_LIST_DROPPED_SELECTION",
    "UI_SELECTION_LIST_NEW_SELECTION",
    "UI_TEXT_BOX_LINK_CLICKED",
    "UI_TEXT_EFFECT_FINISHED",
    "UI_TEXT_ENTRY_CHANGED",
    "UI_TEXT_ENTRY_FINISHED",
    "UI_WINDOW_CLOSE",
    "UI_WINDOW_MOVED_TO_FRONT",
    "UI_WINDOW_RESIZED",
]

__all__ = [
    # modules and toolkit names handed on
    "pygame_gui", "numpy", "json", "re", "time", "cv2", "tkinter", "locale",
    "ImageSequence", "UIWindow", "UITextBox", "UITextEntryBox",
    "UIColourPickerDialog", "UIConfirmationDialog", "translate", "OldType",
    *_UI_EVENT_NAMES,
    # records, lists, text
    "字典", "列表", "文本", "报数",
    # paths and files
    "路径", "是否存在", "是否文件夹", "是否视频", "新建文件夹", "遍历文件夹",
    "删除", "make_sure_dir", "create_resource_path", "file_to_md5",
    "random_str",
    # messages, fonts, pictures
    "输出", "font_file", "logo_file", "apply_blend_mode", "rotate_vector",
    "抓取图片", "抓取视频",
    # documents
    "抓取TXT", "段落转列表", "自动断句",
    # audio and speech
    "抓取音频", "新建静音音频", "合并音频", "朗读",
    # material service
    "union_cast_handler",
]

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

# Same set as mix's video suffixes, so a file the dialogs offer as a video
# is also treated as one here.
_VIDEO_SUFFIXES = frozenset(
    (".mp4", ".avi", ".mkv", ".mov", ".wmv", ".flv", ".webm", ".m3u8", ".mxf")
)


# ---------------------------------------------------------------------------
# records, lists and text
# ---------------------------------------------------------------------------


class 字典(dict):
    """Record keeping its keys in insertion order.

    A plain ``dict`` underneath, so it pickles, compares and serialises to
    JSON like one.
    """

    __slots__ = ()

    def 获取(self, 键, 默认=None):
        return self.get(键, 默认)

    def 填写(self, 键, 值):
        self[键] = 值

    def 所有键(self):
        return 列表(self.keys())

    def __repr__(self):
        return f"字典({dict.__repr__(self)})"


class 列表(list):
    """Ordered list with the Chinese method names the modules call.

    ``序号`` is a free label that the creator can hang on the list (the
    screen's event poll tags each batch with it); it plays no part in
    equality.
    """

    def __init__(self, 初始=(), *, 序号=None):
        super().__init__(初始)
        self.序号 = 序号

    @property
    def 长(self):
        return len(self)

    @property
    def main_list(self):
        # The list itself: widgets that take main_list see later changes.
        return self

    def 添加(self, 元素):
        self.append(元素)

    def 获取(self, 位置):
        return self[位置]

    def 插入(self, 位置, 元素):
        self.insert(位置, 元素)

    def 替换(self, 位置, 元素):
        self[位置] = 元素

    def 删除序号(self, 位置):
        return self.pop(位置)

    def 弹出(self):
        return self.pop()

    def 索引(self, 元素):
        try:
            return self.index(元素)
        except ValueError:
            return -1

    def 连文(self, 分隔符=""):
        return 分隔符.join(str(元素) for 元素 in self)

    def __repr__(self):
        return f"列表({list.__repr__(self)}, 序号={self.序号!r})"


class 文本(str):
    """Text with the Chinese method names the modules call."""

    __slots__ = ()

    @property
    def 长(self):
        return len(self)

    def 是否结尾(self, 后缀):
        # Case-sensitive, as str.endswith: "a.TXT" is not a ".txt" file here.
        return self.endswith(tuple(后缀) if isinstance(后缀, (list, set)) else 后缀)

    def 是否开头(self, 前缀):
        return self.startswith(tuple(前缀) if isinstance(前缀, (list, set)) else 前缀)

    def 拆分(self, 分隔符=None, 次数=-1):
        return 列表(self.split(分隔符, 次数))


def 报数(序列):
    """(position, element) pairs in order, positions from 0."""
    return enumerate(序列)


# ---------------------------------------------------------------------------
# paths and files
# ---------------------------------------------------------------------------


def _is_path_like(path):
    # os.path.exists(3) would test file descriptor 3, so only real path
    # values are looked at.
    return isinstance(path, (str, bytes, os.PathLike)) and os.fspath(path) not in ("", b"")


def 路径(*部分):
    """Join path parts in order; the result is a str."""
    return os.path.join(*(os.fspath(p) for p in 部分))


def 是否存在(path):
    return _is_path_like(path) and os.path.exists(path)


def 是否文件夹(path):
    return _is_path_like(path) and os.path.isdir(path)


def 是否视频(path):
    """True when the name ends in a video suffix; the content is not read."""
    if not _is_path_like(path):
        return False
    return os.path.splitext(os.fsdecode(path))[1].lower() in _VIDEO_SUFFIXES


def 新建文件夹(path):
    """Make the folder and any missing parents; an existing folder is fine."""
    os.makedirs(path, exist_ok=True)
    return os.fspath(path)


def _is_file(entry):
    """Whether a folder entry is a regular file (or a link to one). A link
    that loops or cannot be looked through is not, as Path.is_file says;
    the test stats the entry and follows no link any further."""
    try:
        return entry.is_file()
    except OSError:
        return False


def 遍历文件夹(文件夹):
    """Names (not paths) of the regular files in the folder, sorted."""
    with os.scandir(文件夹) as entries:
        names = [e.name for e in entries if _is_file(e)]
    return 列表(sorted(names))


def 删除(path):
    """Remove a file, a link or an empty folder.

    Returns False when there was nothing to remove.  A folder that still
    holds files is refused (OSError) rather than emptied: callers only
    ever mean to drop single cache files.
    """
    if not _is_path_like(path):
        return False
    if os.path.islink(path) or os.path.isfile(path):
        os.remove(path)
        return True
    if os.path.isdir(path):
        os.rmdir(path)
        return True
    return False


def make_sure_dir(file_path):
    """Make the folder that will hold ``file_path``; a bare name needs none."""
    folder = os.path.dirname(os.fspath(file_path))
    if folder:
        os.makedirs(folder, exist_ok=True)


def _resource_dir():
    base = os.environ.get("DRUV_RESOURCE_DIR") or os.path.join(_PACKAGE_DIR, "resources")
    return os.path.abspath(base)


def create_resource_path(name):
    """Path of the resource ``name``.

    An absolute path (what the file dialogs pick) is returned as it is.  A
    relative name is resolved in the resource folder and must stay inside
    it, so a name such as ``../x`` raises ValueError.
    """
    name = os.fspath(name)
    if os.path.isabs(name):
        return name
    base = _resource_dir()
    path = os.path.normpath(os.path.join(base, name))
    if os.path.commonpath([base, path]) != base:
        raise ValueError(f"resource name leaves the resource folder: {name!r}")
    return path


def file_to_md5(path):
    """Hex MD5 of the file's content (a cache key, not a security check)."""
    # fspath first: open() takes an int for a file descriptor it then closes
    path = os.fspath(path)
    digest = hashlib.md5(usedforsecurity=False)
    with open(path, "rb") as f:
        for chunk in iter(functools.partial(f.read, 1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def random_str():
    """A fresh name made of 32 hex digits, safe as a file name."""
    return uuid.uuid4().hex


@contextlib.contextmanager
def _atomic_output(final_path):
    """Yield a temporary path beside ``final_path`` and move it into place
    only when the body succeeds, so a failed write never leaves a partial
    file under the final name."""
    final_path = os.fspath(final_path)
    folder = os.path.dirname(os.path.abspath(final_path))
    os.makedirs(folder, exist_ok=True)
    # Not mkstemp: its 0600 mode would stay on the finished file.
    tmp = os.path.join(folder, f".druv-{uuid.uuid4().hex}.tmp")
    os.close(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
    try:
        yield tmp
        os.replace(tmp, final_path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(tmp)
        raise


# ---------------------------------------------------------------------------
# messages
# ---------------------------------------------------------------------------


def 输出(*args):
    """Show one message line to the user on standard output."""
    stream = sys.stdout
    if stream is None:  # windowed Windows builds have no console
        return
    line = " ".join(str(a) for a in args) + "\n"
    try:
        stream.write(line)
    except UnicodeEncodeError:
        # A console that cannot show Chinese still gets a readable line.
        enc = getattr(stream, "encoding", None) or "ascii"
        stream.write(line.encode(enc, "backslashreplace").decode(enc))
    with contextlib.suppress(OSError, ValueError, AttributeError):
        stream.flush()


# ---------------------------------------------------------------------------
# fonts and pictures
# ---------------------------------------------------------------------------

_FONT_SUFFIXES = (".ttf", ".ttc", ".otf", ".otc")


def _system_font_dirs():
    windir = os.environ.get("WINDIR", r"C:\Windows")
    return [
        "/usr/share/fonts",
        "/usr/local/share/fonts",
        os.path.expanduser("~/.local/share/fonts"),
        os.path.expanduser("~/.fonts"),
        os.path.join(windir, "Fonts"),
        "/System/Library/Fonts",
        "/Library/Fonts",
        os.path.expanduser("~/Library/Fonts"),
    ]


def _cjk_font_candidates():
    windir = os.environ.get("WINDIR", r"C:\Windows")
    win = os.path.join(windir, "Fonts")
    return [
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJKsc-Regular.otf",
        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
        "/usr/share/fonts/wenquanyi/wqy-microhei/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
        "/usr/share/fonts/truetype/arphic/uming.ttc",
        os.path.join(win, "msyh.ttc"),
        os.path.join(win, "msyh.ttf"),
        os.path.join(win, "simhei.ttf"),
        os.path.join(win, "simsun.ttc"),
        "/System/Library/Fonts/PingFang.ttc",
        "/System/Library/Fonts/STHeiti Medium.ttc",
        "/System/Library/Fonts/Hiragino Sans GB.ttc",
        "/Library/Fonts/Arial Unicode.ttf",
    ]


@functools.lru_cache(maxsize=1)
def _default_font_file():
    for path in _cjk_font_candidates():
        if os.path.isfile(path):
            return path
    # Any Noto CJK or WenQuanYi file in the usual font folders.
    pattern = re.compile(r"(notosanscjk|notosanssc|wqy-|droidsansfallback)", re.I)
    for folder in _system_font_dirs():
        if not os.path.isdir(folder):
            continue
        for root, _dirs, files in os.walk(folder):
            for fname in sorted(files):
                if fname.lower().endswith(_FONT_SUFFIXES) and pattern.search(fname):
                    return os.path.join(root, fname)
    # pygame_gui ships a Simplified Chinese face; it is always installed with us.
    bundled = os.path.join(os.path.dirname(pygame_gui.__file__), "data", "NotoSansSC-Regular.otf")
    if os.path.isfile(bundled):
        return bundled
    # Last resort: no Chinese glyphs, but text still renders.
    return os.path.join(os.path.dirname(pygame.__file__), pygame.font.get_default_font())


@functools.lru_cache(maxsize=64)
def _named_font_file(name):
    base = os.path.basename(name)
    if base == name and base.lower().endswith(_FONT_SUFFIXES):
        # A bare file name such as "simhei.ttf": look in the font folders.
        wanted = base.lower()
        for folder in _system_font_dirs():
            if not os.path.isdir(folder):
                continue
            for root, _dirs, files in os.walk(folder):
                for fname in files:
                    if fname.lower() == wanted:
                        return os.path.join(root, fname)
        return None
    try:
        return pygame.font.match_font(name)
    except Exception:  # a broken font cache must not stop text from drawing
        return None


def font_file(字体=None):
    """Path of a font file that pygame's Font and pygame_gui can load.

    ``字体`` may be a font file path, a font file name found in the system
    font folders, or a family name known to the system.  Without one, or
    when it cannot be found, ``DRUV_FONT_FILE`` (when it names an existing
    file) or else the first CJK-capable font found on the machine is used.
    """
    if 字体:
        name = os.fspath(字体) if isinstance(字体, os.PathLike) else str(字体)
        if os.path.isfile(name):
            return name
        found = _named_font_file(name)
        if found and os.path.isfile(found):
            return found
    override = os.environ.get("DRUV_FONT_FILE")
    if override and os.path.isfile(override):
        return override
    return _default_font_file()


def logo_file():
    """Path of the package's 64x64 PNG logo."""
    return os.path.join(_PACKAGE_DIR, "assets", "logo.png")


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
    """Size of a picture file, read once when made."""

    def __init__(self, path):
        self.路径 = os.fspath(path)
        with Image.open(self.路径) as img:
            self.宽, self.高 = img.size
            self.格式 = img.format

    @property
    def 尺寸(self):
        return (self.宽, self.高)

    def __repr__(self):
        return f"<图片 {self.路径!r} {self.宽}x{self.高}>"


class _Video:
    """Size, frame rate and length of a video file, read once when made."""

    def __init__(self, path):
        self.路径 = os.fspath(path)
        if not os.path.isfile(self.路径):
            raise FileNotFoundError(errno.ENOENT, "no such video file", self.路径)
        if cv2 is None:
            raise RuntimeError("reading videos needs OpenCV (opencv-python-headless)")
        cap = cv2.VideoCapture(self.路径)
        try:
            if not cap.isOpened():
                raise ValueError(f"cannot open video file: {self.路径}")
            self.宽 = int(cap.get(cv2.CAP_PROP_FRAME_WIDTH))
            self.高 = int(cap.get(cv2.CAP_PROP_FRAME_HEIGHT))
            self.帧率 = float(cap.get(cv2.CAP_PROP_FPS) or 0.0)
            self.帧数 = max(0, int(cap.get(cv2.CAP_PROP_FRAME_COUNT)))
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
    """Picture info with ``宽`` and ``高``; Pillow's error for a non-picture."""
    return _Picture(path)


def 抓取视频(path):
    """Video info with ``尺寸`` (width, height), ``帧率``, ``帧数``, ``时长``."""
    return _Video(path)


# ---------------------------------------------------------------------------
# documents
# ---------------------------------------------------------------------------


class _TextFile:
    def __init__(self, path):
        self.路径 = os.fspath(path)

    def 读(self):
        """Whole text of the file; "" for an empty file.

        UTF-8 (with or without BOM) first; files saved by older Chinese
        Windows editors are GBK, which GB18030 decodes.
        """
        with open(self.路径, "rb") as f:
            raw = f.read()
        try:
            return raw.decode("utf-8-sig")
        except UnicodeDecodeError:
            pass
        try:
            return raw.decode("gb18030")
        except UnicodeDecodeError:
            return raw.decode("utf-8", "replace")


def 抓取TXT(path):
    return _TextFile(path)


# A field line is "key：value" or "key: value" whose key is a short word.  A
# key of digits only ("12:30") or a colon followed by "//" (a URL) is text.
_FIELD_LINE = re.compile(
    r"^\s*((?=[^\s:：]*[^\s:：\d])[^\s:：]{1,12})\s*[:：](?!//)\s*(.*?)\s*$"
)
_RECORD_BREAK = re.compile(r"^\s*(?:-{3,}|={3,})?\s*$")
_COMMENT_LINE = re.compile(r"^\s*(?:#|//)")


def 段落转列表(text):
    """Parse a shot document or a role file into a 列表 of 字典 records.

    The syntax::

        # a comment line
        序号：1
        类型：对白
        角色：小明，小红
        文案：今天天气真好<s>我们出去玩吧

        序号：2
        文案：第二个镜头

    * Records are separated by blank lines (or a line of ``---``/``===``).
    * A field line is ``key：value`` or ``key: value``; only the first
      colon splits, so the value may hold colons.  A key is one word of at
      most 12 characters without blanks.
    * A line that is not a field line continues the previous field's value
      on a new line; before any field it is taken as ``文案``, so plain
      paragraphs become records with only ``文案``.
    * A key seen again inside a record starts a new record, so records
      written without blank lines between them still come apart.
    * Values are texts; nothing is converted (``序号`` stays "1").
    """
    records = 列表()
    current = 字典()
    last_key = None

    def close():
        nonlocal current, last_key
        if current:
            records.append(current)
        current = 字典()
        last_key = None

    for line in (text or "").lstrip("\ufeff").splitlines():
        if _COMMENT_LINE.match(line):
            continue
        if _RECORD_BREAK.match(line):
            close()
            continue
        m = _FIELD_LINE.match(line)
        if m:
            key, value = m.group(1), m.group(2)
            if key in current:
                close()
            current[key] = value
            last_key = key
            continue
        piece = line.strip()
        if last_key is None:  # only at the start of a record
            last_key = "文案"
            current[last_key] = piece
        else:
            current[last_key] = (current[last_key] + "\n" + piece) if current[last_key] else piece
    close()
    return records


# Pause marks, blanks and punctuation (Chinese and ASCII) end a phrase.  The
# set also holds every character a Windows file name cannot carry, because
# joined phrases name narration files.  A dot or comma between digits
# belongs to the number; the middle dot joins the parts of foreign names.
_PHRASE_BREAK = re.compile(
    r"(?:<s>"
    r"|[\s，。！？；：、…—～“”‘’（）【】《》〈〉「」『』〔〕｛｝［］｜／＼＊＃．｡､"
    r"!?;:\"'()\[\]{}<>|/\\*#`~]"
    r"|(?<!\d)[.,]|[.,](?!\d)"
    r")+"
)


def 自动断句(text):
    """Split a text into its phrases (a 列表 of non-empty texts, in order)."""
    if not text:
        return 列表()
    return 列表(p for p in _PHRASE_BREAK.split(str(text)) if p)


# ---------------------------------------------------------------------------
# audio
# ---------------------------------------------------------------------------

_DB_FLOOR = 1e-10


def _to_db(x):
    return 20.0 * numpy.log10(numpy.maximum(x, _DB_FLOOR))


def _tool(env_name, default):
    exe = os.environ.get(env_name) or default
    found = shutil.which(exe)
    if not found:
        raise RuntimeError(f"{exe} is needed but was not found (set {env_name} to its path)")
    return found


def _read_wav(path):
    with wave.open(path, "rb") as w:
        channels, width, rate, count = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(count)
    if channels < 1 or rate < 1:
        raise ValueError(f"bad WAV header: {path}")
    usable = len(raw) - len(raw) % (width * channels)
    raw = raw[:usable]
    if width == 1:
        data = (numpy.frombuffer(raw, numpy.uint8).astype(numpy.float32) - 128.0) / 128.0
    elif width == 2:
        data = numpy.frombuffer(raw, "<i2").astype(numpy.float32) / 32768.0
    elif width == 3:
        b = numpy.frombuffer(raw, numpy.uint8).reshape(-1, 3).astype(numpy.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        data = ((v ^ 0x800000) - 0x800000).astype(numpy.float32) / 8388608.0
    elif width == 4:
        data = numpy.frombuffer(raw, "<i4").astype(numpy.float32) / 2147483648.0
    else:
        raise ValueError(f"unsupported WAV sample width {width}: {path}")
    return data.reshape(-1, channels), rate


def _decode_with_ffmpeg(path):
    exe = _tool("DRUV_FFMPEG", "ffmpeg")
    fd, tmp = tempfile.mkstemp(prefix="druv-", suffix=".wav")
    os.close(fd)
    try:
        # "file:" keeps ffmpeg from reading a name as a URL or protocol.
        cmd = [exe, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
               "-i", "file:" + os.path.abspath(path), "-vn",
               "-acodec", "pcm_s16le", "-f", "wav", tmp]
        try:
            done = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=600)
        except subprocess.TimeoutExpired:
            raise ValueError(f"decoding took too long: {path}") from None
        if done.returncode != 0:
            why = done.stderr.decode("utf-8", "replace").strip().splitlines()[-1:] or ["?"]
            raise ValueError(f"cannot read audio file {path}: {why[0]}")
        return _read_wav(tmp)
    finally:
        with contextlib.suppress(OSError):
            os.remove(tmp)


class _Audio:
    """Audio held as float32 samples in -1..1, shape (frames, channels).

    The treatment methods change the object in place.  Levels are dBFS,
    times are milliseconds for the treatments and seconds for fades and
    durations.
    """

    def __init__(self, 数据, 采样率):
        data = numpy.array(数据, dtype=numpy.float32)
        if data.ndim == 1:
            data = data[:, None]
        if data.ndim != 2 or data.shape[1] < 1:
            raise ValueError("audio data must be (frames,) or (frames, channels)")
        if int(采样率) < 1:
            raise ValueError(f"bad sample rate: {采样率!r}")
        self._data = data
        self.采样率 = int(采样率)

    # -- what callers read ---------------------------------------------------

    @property
    def 时长(self):
        return self._data.shape[0] / self.采样率

    @property
    def 声道数(self):
        return self._data.shape[1]

    @property
    def 数据(self):
        """Samples: 1-D for mono, (frames, channels) otherwise."""
        return self._data[:, 0] if self._data.shape[1] == 1 else self._data

    samples = 数据

    @property
    def sample_rate(self):
        return self.采样率

    def __repr__(self):
        return f"<音频 {self.时长:.3f}s {self.采样率}Hz {self.声道数}ch>"

    def 复制(self):
        return _Audio(self._data.copy(), self.采样率)

    # -- treatments ------------------------------------------------------------

    def 静音缩短(self, 静音阈值=-40.0, 最短静音时长=100, 降噪阈值=None):
        """Shorten every silence to ``最短静音时长`` ms.

        Silence is a run of 10 ms frames whose RMS level is below
        ``静音阈值`` dBFS; a longer run keeps half the allowed length at each
        end and loses its middle.  With ``降噪阈值`` (dBFS), frames quieter
        than it are faded to zero first, which clears hiss between words.
        """
        data = self._data
        n = data.shape[0]
        if n == 0:
            return
        frame = max(1, self.采样率 // 100)
        frames = -(-n // frame)
        padded = numpy.zeros((frames * frame, data.shape[1]), numpy.float32)
        padded[:n] = data
        rms = numpy.sqrt(numpy.mean(padded.reshape(frames, -1) ** 2, axis=1))
        level = _to_db(rms)
        if 降噪阈值 is not None:
            open_ = (level >= float(降噪阈值)).astype(numpy.float32)
            centres = numpy.arange(frames) * frame + frame / 2.0
            gain = numpy.interp(numpy.arange(n), centres, open_)
            data = data * gain[:, None].astype(numpy.float32)
        silent = level < float(静音阈值)
        keep = numpy.ones(frames, bool)
        allowed = max(0, int(math.ceil(float(最短静音时长) / 10.0)))
        edges = numpy.flatnonzero(numpy.diff(numpy.concatenate(([0], silent.astype(numpy.int8), [0]))))
        for start, end in zip(edges[0::2], edges[1::2]):
            if end - start > allowed:
                head = allowed // 2
                keep[start + head:end - (allowed - head)] = False
        mask = numpy.repeat(keep, frame)[:n]
        self._data = numpy.ascontiguousarray(data[mask])

    def 压缩(self, 阈值=-20.0, 比例=4.0, 启动时间=10.0, 释放时间=100.0):
        """Compress levels above ``阈值`` dBFS by ``比例``:1.

        ``启动时间`` (attack, ms) is how long the gain takes to come down;
        it comes down *before* a loud passage (look-ahead), so transients
        are caught and the peaks fall more than the average level: the crest
        factor drops.  ``释放时间`` (release, ms) is how slowly it recovers.
        No make-up gain is added; ``信号增强`` does that.
        """
        ratio = float(比例)
        if not ratio >= 1.0:
            raise ValueError(f"compression ratio must be at least 1, got {比例!r}")
        data = self._data
        n = data.shape[0]
        if n == 0:
            return
        block = max(1, self.采样率 // 1000)  # 1 ms steps keep the release loop short
        blocks = -(-n // block)
        peak = numpy.zeros(blocks * block, numpy.float32)
        peak[:n] = numpy.abs(data).max(axis=1)
        peak = peak.reshape(blocks, block).max(axis=1)
        step = block / self.采样率
        over = numpy.maximum(_to_db(peak) - float(阈值), 0.0)
        target = 10.0 ** (-over * (1.0 - 1.0 / ratio) / 20.0)
        # The lowest gain of the next `ahead` blocks, averaged over the last
        # `ahead` of those: a ramp that reaches each block's gain exactly
        # when the block arrives.
        ahead = max(1, int(round(max(0.0, float(启动时间)) / 1000.0 / step)))
        windows = numpy.lib.stride_tricks.sliding_window_view
        lowest = windows(numpy.concatenate([target, numpy.full(ahead - 1, target[-1])]), ahead).min(axis=1)
        ramp = windows(numpy.concatenate([numpy.full(ahead - 1, lowest[0]), lowest]), ahead).mean(axis=1)
        ms = float(释放时间)
        release = math.exp(-step / (ms / 1000.0)) if ms > 0 else 0.0
        gain = numpy.empty(blocks)
        g = float(ramp[0])
        for i, t in enumerate(ramp.tolist()):
            g = t if t < g else release * g + (1.0 - release) * t
            gain[i] = g
        centres = numpy.arange(blocks) * block + block / 2.0
        per_sample = numpy.interp(numpy.arange(n), centres, gain).astype(numpy.float32)
        self._data = data * per_sample[:, None]

    def 信号增强(self, 增益=6.0):
        """Raise the level by ``增益`` dB; peaks beyond full scale are clipped."""
        factor = numpy.float32(10.0 ** (float(增益) / 20.0))
        self._data = numpy.clip(self._data * factor, -1.0, 1.0)

    def _ramp(self, seconds, at_start):
        n = min(self._data.shape[0], int(round(max(0.0, float(seconds)) * self.采样率)))
        if n <= 0:
            return
        ramp = numpy.linspace(0.0, 1.0, n, dtype=numpy.float32)[:, None]
        if at_start:
            self._data[:n] *= ramp
        else:
            self._data[-n:] *= ramp[::-1]

    def 淡入(self, 秒数):
        """Linear fade-in over the first ``秒数`` seconds."""
        self._ramp(秒数, True)

    def 淡出(self, 秒数):
        """Linear fade-out over the last ``秒数`` seconds."""
        self._ramp(秒数, False)

    # -- output ----------------------------------------------------------------

    def 波形图(self, 尺寸=(15, 10), 路径=None):
        """Draw the waveform; ``尺寸`` is (width, height) in inches at 100 dpi.

        With ``路径`` the PNG is written there (folders made as needed) and
        the path returned; without it the Pillow image is returned.
        """
        w, h = (min(4000, max(16, int(round(float(v) * 100)))) for v in 尺寸)
        img = numpy.full((h, w, 3), 255, numpy.uint8)
        mid = h // 2
        img[mid, :] = (200, 200, 200)
        mono = self._data.mean(axis=1) if self._data.shape[0] else numpy.zeros(1, numpy.float32)
        starts = numpy.minimum(numpy.linspace(0, len(mono), w, endpoint=False).astype(int), len(mono) - 1)
        lo = numpy.minimum.reduceat(mono, starts)
        hi = numpy.maximum.reduceat(mono, starts)
        half = (h - 4) / 2.0
        top = numpy.clip(numpy.round(mid - hi * half), 0, h - 1).astype(int)
        bottom = numpy.clip(numpy.round(mid - lo * half), 0, h - 1).astype(int)
        rows = numpy.arange(h)[:, None]
        img[(rows >= top[None, :]) & (rows <= bottom[None, :])] = (40, 90, 200)
        picture = Image.fromarray(img, "RGB")
        if 路径 is None:
            return picture
        with _atomic_output(路径) as tmp:
            picture.save(tmp, format="PNG")
        return os.fspath(路径)

    def 保存(self, 路径):
        """Write a 16-bit PCM WAV file; the file appears only when complete."""
        pcm = (numpy.clip(self._data, -1.0, 1.0) * 32767.0).round().astype("<i2")
        with _atomic_output(路径) as tmp:
            with wave.open(tmp, "wb") as w:
                w.setnchannels(self.声道数)
                w.setsampwidth(2)
                w.setframerate(self.采样率)
                w.writeframes(pcm.tobytes())
        return os.fspath(路径)


def 抓取音频(path):
    """Load an audio file (WAV directly, anything else through ffmpeg).

    Raises FileNotFoundError for a missing file and ValueError for one that
    cannot be decoded.
    """
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(errno.ENOENT, "no such audio file", path)
    if path.lower().endswith(".wav"):
        try:
            return _Audio(*_read_wav(path))
        except (wave.Error, EOFError, ValueError):
            pass  # float or extensible WAV: ffmpeg reads those
    return _Audio(*_decode_with_ffmpeg(path))


def 新建静音音频(时长=1.0, 采样率=22050, 声道数=1):
    """``时长`` seconds of silence (22050 Hz mono by default, as espeak-ng writes)."""
    seconds = float(时长)
    if not (seconds >= 0 and math.isfinite(seconds)):
        raise ValueError(f"bad silence length: {时长!r}")
    frames = int(round(seconds * int(采样率)))
    return _Audio(numpy.zeros((frames, int(声道数)), numpy.float32), 采样率)


def _convert(audio, rate, channels):
    data = audio._data
    if audio.采样率 != rate and data.shape[0]:
        frames = int(round(data.shape[0] * rate / audio.采样率))
        src = numpy.arange(data.shape[0])
        at = numpy.arange(frames) * (audio.采样率 / rate)
        data = numpy.stack([numpy.interp(at, src, data[:, c]) for c in range(data.shape[1])], axis=1)
    if data.shape[1] != channels:
        mono = data.mean(axis=1, keepdims=True)
        data = numpy.repeat(mono, channels, axis=1)
    return data.astype(numpy.float32, copy=False)


def 合并音频(音频列表):
    """One new audio object holding the inputs end to end, in order.

    Inputs of different rates or channel counts are converted to the
    highest of each, so nothing is lost.
    """
    items = list(音频列表)
    if not items:
        raise ValueError("nothing to merge")
    for a in items:
        if not isinstance(a, _Audio):
            raise TypeError(f"not an audio object: {a!r}")
    rate = max(a.采样率 for a in items)
    channels = max(a.声道数 for a in items)
    return _Audio(numpy.concatenate([_convert(a, rate, channels) for a in items]), rate)


# -- speech ---------------------------------------------------------------------

_NUMBER = re.compile(r"^\s*([+-]?\d+(?:\.\d+)?)\s*(%?)")
# Surrogate escapes: bytes that were not UTF-8, as os.fsdecode and
# surrogateescape reading leave them in a text.
_SURROGATES = re.compile("[\ud800-\udfff]")


def _number(value, default):
    """A number from a setting that may be text ("1.2", "+10%")."""
    if isinstance(value, bool) or value is None:
        return default, False
    if isinstance(value, (int, float)):
        return (float(value), False) if math.isfinite(value) else (default, False)
    m = _NUMBER.match(str(value))
    if not m:
        return default, False
    return float(m.group(1)), bool(m.group(2))


@functools.lru_cache(maxsize=4)
def _espeak_voices(exe):
    """(language or alias → voice, variant names) from espeak-ng's lists."""
    def listing(arg):
        done = subprocess.run([exe, arg], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30)
        return done.stdout.decode("utf-8", "replace").splitlines()[1:]

    voices, ranks = {}, {}
    for line in listing("--voices"):
        parts = line.split()
        if len(parts) < 4:
            continue
        lang = parts[1].lower()
        voices.setdefault(lang, parts[1])
        ranks.setdefault(lang, -1)
        for alias, rank in re.findall(r"\(([^\s()]+) (\d+)\)", line):
            alias = alias.lower()
            if alias not in ranks or int(rank) < ranks[alias]:
                voices[alias], ranks[alias] = parts[1], int(rank)
    variants = set()
    for line in listing("--voices=variant"):
        parts = line.split()
        if len(parts) >= 5 and parts[4].startswith("!v/"):
            variants.add(parts[4][3:].lower())
    return voices, frozenset(variants)


def _espeak_voice(exe, 音色):
    voices, variants = _espeak_voices(exe)
    default = voices.get("cmn") or voices.get("zh") or voices.get("en") or "en"
    text = str(音色 or "").strip()
    if not text:
        return default
    low = text.lower().replace("_", "-")
    base, _, variant = low.partition("+")
    if base in voices and (not variant or variant in variants):
        return voices[base] + ("+" + variant if variant else "")
    # Language-tagged names such as "zh-CN-XiaoxiaoNeural" keep their language.
    pieces = base.split("-")
    voice = default
    for k in range(len(pieces), 0, -1):
        if "-".join(pieces[:k]) in voices:
            voice = voices["-".join(pieces[:k])]
            break
    if ("female" in low or "女" in text) and "f3" in variants:
        voice += "+f3"
    elif ("male" in low or "男" in text) and "m3" in variants:
        voice += "+m3"
    return voice


def 朗读(text, 保存位置=None, 音色=None, 音量=1.0, 语速=1.0, 音调=0.0, 情感=None, 情感程度=None):
    """Speak ``text`` with espeak-ng into the WAV file ``保存位置``.

    * ``音色``: an espeak-ng voice or language ("cmn", "en-us", "cmn+f3"), a
      language-tagged voice name ("zh-CN-…"), or any other name, which gets
      the default Mandarin voice; 女/female and 男/male pick a variant.
    * ``音量``: loudness factor, 1 = normal (0…2).
    * ``语速``: speed factor, 1 = 175 words a minute (0.46…2.57); "+10%" works.
    * ``音调``: pitch offset, 0 = normal, -1…1 spans espeak's whole range.
    * ``情感``, ``情感程度``: accepted for compatibility; espeak-ng has no
      emotions, so they change nothing.

    The file appears only when complete.  Raises ValueError for an empty
    text and RuntimeError when espeak-ng is missing or fails.
    """
    if 保存位置 is None:
        raise ValueError("朗读 needs 保存位置")
    words = str(text or "").strip()
    if not words:
        raise ValueError("nothing to speak")
    # UTF-8 has no form for them: each is spoken as U+FFFD, which espeak-ng
    # passes over.
    words = _SURROGATES.sub("\ufffd", words)
    exe = _tool("DRUV_ESPEAK", "espeak-ng")

    volume, pct = _number(音量, 1.0)
    volume = 1.0 + volume / 100.0 if pct else volume
    speed, pct = _number(语速, 1.0)
    speed = 1.0 + speed / 100.0 if pct else speed
    if speed <= 0:
        speed = 1.0
    pitch, pct = _number(音调, 0.0)
    pitch = pitch / 100.0 if pct else pitch

    amplitude = min(200, max(0, int(round(100 * volume))))
    wpm = min(450, max(80, int(round(175 * speed))))
    pitch_arg = min(99, max(0, int(round(50 + 50 * pitch))))
    voice = _espeak_voice(exe, 音色)

    with _atomic_output(保存位置) as tmp:
        cmd = [exe, "-v", voice, "-s", str(wpm), "-p", str(pitch_arg), "-a", str(amplitude),
               "-b", "1", "--stdin", "-w", tmp]
        try:
            done = subprocess.run(cmd, input=words.encode("utf-8"), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=300)
        except subprocess.TimeoutExpired:
            raise RuntimeError("espeak-ng took too long") from None
        if done.returncode != 0:
            why = done.stderr.decode("utf-8", "replace").strip() or f"exit status {done.returncode}"
            raise RuntimeError(f"espeak-ng failed: {why}")
        try:
            with wave.open(tmp, "rb") as w:
                produced = w.getnframes()
        except (wave.Error, EOFError) as exc:
            raise RuntimeError(f"espeak-ng wrote no readable WAV: {exc}") from None
        if produced <= 0:
            raise RuntimeError("espeak-ng produced no audio")
    return os.fspath(保存位置)


# ---------------------------------------------------------------------------
# material service
# ---------------------------------------------------------------------------

_DEFAULT_SERVER_URL = "http://127.0.0.1:8765/api/"


def _redact(url):
    """The URL without any user:password part, for messages."""
    parts = urllib.parse.urlsplit(url)
    if parts.username is None and parts.password is None:
        return url
    host = parts.hostname or ""
    if parts.port:
        host += f":{parts.port}"
    return urllib.parse.urlunsplit(parts._replace(netloc=host))


class _CastClient:
    """JSON-over-HTTP client of the material service.

    Every request is a POST of a JSON object to base URL + endpoint; the
    reply is decoded JSON.  A token, when set, travels in the
    Authorization header and is never shown.  ``timeout`` is the whole
    request's time, from connect to the reply's last byte.
    """

    def __init__(self, base_url=None, token=None, timeout=None):
        self.base_url = base_url or os.environ.get("DRUV_SERVER_URL") or _DEFAULT_SERVER_URL
        self._token = token if token is not None else (os.environ.get("DRUV_SERVER_TOKEN") or None)
        if timeout is None:
            timeout, _ = _number(os.environ.get("DRUV_SERVER_TIMEOUT"), 30.0)
        self.timeout = float(timeout) if float(timeout) > 0 else 30.0

    def __repr__(self):
        return f"<union_cast_handler {_redact(self.base_url)!r}>"

    def _url(self, postfix):
        postfix = str(postfix or "").replace("\\", "/")
        if "://" in postfix or any(seg in (".", "..") for seg in postfix.split("/")):
            raise ValueError(f"bad endpoint: {postfix!r}")
        return self.base_url.rstrip("/") + "/" + urllib.parse.quote(postfix.lstrip("/"), safe="/-_.~")

    def cast_movie(self, postfix="", data=None):
        """POST ``data`` to the endpoint ``postfix``; return the decoded reply.

        Raises requests' HTTPError for an error status, ValueError for a
        reply that is not JSON, TimeoutError for one not complete within
        the client's time and requests' own errors for network failures.
        An empty reply body gives None.
        """
        url = self._url(postfix)
        headers = {"Accept": "application/json"}
        if self._token:
            headers["Authorization"] = "Bearer " + self._token
        with _Deadline(self.timeout) as deadline:
            try:
                reply = requests.post(url, json={} if data is None else data, headers=headers, timeout=self.timeout)
            except requests.RequestException as e:
                if not deadline.expired:
                    raise
                cut_off = e
            else:
                cut_off = None
        if deadline.expired:
            raise TimeoutError(f"the request to {_redact(url)} took longer than {self.timeout:g} s") from cut_off
        if reply.status_code >= 400:
            raise requests.HTTPError(
                f"{reply.status_code} {reply.reason} from {_redact(url)}", response=reply
            )
        if not reply.content.strip():
            return None
        try:
            return reply.json()
        except ValueError:
            raise ValueError(f"reply from {_redact(url)} is not JSON") from None


def union_cast_handler():
    """A fresh client of the material service (settings read now)."""
    return _CastClient()
