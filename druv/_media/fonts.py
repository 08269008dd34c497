"""Font files (a CJK-capable one found on the machine, or named) and the
package's logo."""
import functools
import os
import re

import pygame
import pygame_gui

from .files import _PACKAGE_DIR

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
