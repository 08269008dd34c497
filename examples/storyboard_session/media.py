"""Pictures and clips the layers show, made here (the session needs no
art): a figure per role, a turning gem per 物品, a video backdrop per 背景
and a caption per shot."""
import errno
import math
import os
import zlib

from .design import CAPTION
from .documents import phrases
from .files import beside

ROLE_COLOURS = [(230, 120, 60), (70, 150, 230), (120, 190, 90), (200, 90, 170)]


def _tint(name, k=0):
    h = zlib.crc32(name.encode("utf-8")) + 97 * k
    return (60 + h % 150, 60 + (h >> 8) % 150, 60 + (h >> 16) % 150)


def wrap(text, font, width, lines=2):
    """`text` in at most `lines` lines of at most `width` pixels, the last
    one cut with "…" when the text runs on."""
    out, rest = [], text
    while rest and len(out) < lines:
        low, high = 1, len(rest)  # the longest head that fits, at least one character
        while low < high:
            mid = (low + high + 1) // 2
            if font.getlength(rest[:mid]) > width:
                high = mid - 1
            else:
                low = mid
        n = low
        out.append(rest[:n])
        rest = rest[n:]
    if rest:
        last = out[-1]
        while last and font.getlength(last + "…") > width:
            last = last[:-1]
        out[-1] = last + "…"
    return out


# Fonts for what the CJK font lacks (Arabic, Hebrew, emoji …), the first
# that has a character drawing it; those not on the machine are passed over.
FALLBACK_FONTS = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
)
NO_GLYPH = "\U0010fffd"  # a private-use character: what a font draws for one it lacks


class Glyphs:
    """Text in the font `font_file`, each character it lacks in the first
    fallback font that has it (a font draws its "no such character" box
    for one it lacks: that is how a lack is told). Measures like a Pillow
    font (getlength), so the caption wraps by it."""

    def __init__(self, font_file, size, fallbacks=FALLBACK_FONTS):
        from PIL import ImageFont

        files = [font_file, *(f for f in fallbacks if os.path.isfile(f) and f != font_file)]
        self.fonts = [ImageFont.truetype(f, size) for f in files]
        self.boxes = [self._drawn(font, NO_GLYPH) for font in self.fonts]
        self.which = {}  # character: index of the font that draws it, or None

    @staticmethod
    def _drawn(font, ch):
        from PIL import Image, ImageDraw

        left, top, right, bottom = font.getbbox(ch)
        im = Image.new("L", (max(right, 1) + 2, max(bottom, 1) + 2))
        ImageDraw.Draw(im).text((0, 0), ch, font=font, fill=255)
        return im.size, im.tobytes()

    def font_of(self, ch):
        if ch not in self.which:
            self.which[ch] = 0 if ch.isspace() else next(
                (k for k, font in enumerate(self.fonts) if self._drawn(font, ch) != self.boxes[k]), None)
        return self.which[ch]

    def shown(self, text):
        """(`text` without the characters no font draws, how many those were)."""
        kept = "".join(ch for ch in text if self.font_of(ch) is not None)
        return kept, len(text) - len(kept)

    def runs(self, text):
        """[(font, piece)]: `text` cut where the font drawing it changes."""
        out = []
        for ch in text:
            font = self.fonts[self.font_of(ch) or 0]
            if out and out[-1][0] is font:
                out[-1][1] += ch
            else:
                out.append([font, ch])
        return out

    def getlength(self, text):
        return sum(font.getlength(piece) for font, piece in self.runs(text))


NAME_SHOWN = 12  # characters of the speaker's name a caption shows: what is said must fit beside it


def caption_text(shot, name):
    """分镜N · name：what is spoken; without a speaker, 分镜N：what is
    spoken. A long name is cut, so it never takes the caption's room."""
    spoken = (shot.获取('文案') or '').replace('<s>', '')
    name = (name or "").strip()
    if not name:
        return f"分镜{shot.获取('序号')}：{spoken}"
    if len(name) > NAME_SHOWN:
        name = name[:NAME_SHOWN] + "…"
    return f"分镜{shot.获取('序号')} · {name}：{spoken}"


def make_media(folder, shots, roles, font, seconds, speakers=None):
    """{("role" | "item" | "backdrop" | "caption", name): path}; the backdrop
    clips last `seconds` (a video layer shows nothing past its end).
    `speakers`: {shot number: the role's name}, the name the caption shows
    (the figure shows it too); the shot's 角色 text where it is missing."""
    from PIL import Image, ImageDraw, ImageFont

    os.makedirs(folder, exist_ok=True)
    paths = {}
    small = ImageFont.truetype(font, 24)
    for k, role in enumerate(roles):
        name = role.获取("角色")
        colour = ROLE_COLOURS[k % len(ROLE_COLOURS)]
        figure = Image.new("RGBA", (170, 280), (0, 0, 0, 0))
        d = ImageDraw.Draw(figure)
        d.rounded_rectangle((35, 95, 135, 235), 30, fill=colour + (255,))
        d.ellipse((45, 10, 125, 90), fill=(250, 220, 190, 255), outline=colour + (255,), width=5)
        d.ellipse((68, 40, 78, 52), fill=(30, 30, 30, 255))
        d.ellipse((92, 40, 102, 52), fill=(30, 30, 30, 255))
        d.text((85, 255), name, font=small, fill=(250, 250, 250, 255), anchor="mm")
        paths["role", name] = os.path.join(folder, f"role{k}.png")
        with beside(paths["role", name]) as tmp:
            figure.save(tmp, format="PNG")

    make_props(folder, shots, seconds, paths)

    width, glyphs = CAPTION[2], Glyphs(font, 30)
    for shot in shots:
        number = shot.获取("序号")
        name = (speakers or {}).get(number) or shot.获取("角色")
        text, unshown = glyphs.shown(caption_text(shot, name))
        if unshown:  # no font here draws them: left out, and the caption says so
            text = f"（{unshown} 个字无法显示）" + text
            print(f"分镜{number}的字幕有 {unshown} 个字没有字体能画，无法显示，已略去", flush=True)
        lines = wrap(text, glyphs, width - 40)
        caption = Image.new("RGBA", (width, 20 + 38 * len(lines)), (0, 0, 0, 0))
        d = ImageDraw.Draw(caption)
        d.rounded_rectangle((0, 0, width - 1, caption.height - 1), 12, fill=(10, 12, 20, 190))
        for k, line in enumerate(lines):
            x = 20
            for face, piece in glyphs.runs(line):
                d.text((x, 29 + 38 * k), piece, font=face, fill=(250, 250, 250, 255), anchor="lm")
                x += face.getlength(piece)
        paths["caption", number] = os.path.join(folder, f"caption{number}.png")
        with beside(paths["caption", number]) as tmp:
            caption.save(tmp, format="PNG")
    return paths


def make_props(folder, shots, seconds, paths):
    """The GIF of each 物品 and the clip of each 背景 the shots name that
    `paths` lacks, added to it (a shot whose texts were edited names new
    ones); the clips last `seconds`."""
    for kind, key, make in (("item", "物品", _item), ("backdrop", "背景", _backdrop)):
        made = sum(1 for known, _ in paths if known == kind)
        for name in dict.fromkeys(p for shot in shots for p in phrases(shot, key)):
            if (kind, name) not in paths:
                paths[kind, name] = make(folder, name, made, seconds)
                made += 1
    return paths


def _item(folder, name, k, seconds):
    """A gem that turns and glints."""
    from PIL import Image, ImageDraw

    frames = []
    for f in range(8):
        im = Image.new("RGBA", (120, 120), (0, 0, 0, 0))
        d = ImageDraw.Draw(im)
        a = f * math.pi / 8
        points = [(60 + 44 * math.cos(a + j * math.pi / 3), 60 + 44 * math.sin(a + j * math.pi / 3))
                  for j in range(6)]
        d.polygon(points, fill=_tint(name) + (255,), outline=(255, 255, 255, 255))
        d.ellipse((52 + 20 * math.cos(2 * a), 52 - 20 * math.sin(2 * a), 68 + 20 * math.cos(2 * a),
                   68 - 20 * math.sin(2 * a)), fill=(255, 255, 255, 230))
        frames.append(im)
    path = os.path.join(folder, f"item{k}.gif")
    with beside(path) as tmp:
        frames[0].save(tmp, format="GIF", save_all=True, append_images=frames[1:], duration=90, loop=0, disposal=2)
    return path


def _backdrop(folder, name, k, seconds):
    """A cloud that drifts over hills for `seconds`."""
    import cv2
    import numpy

    w, h = 320, 136  # the stage's shape
    sky, hill = numpy.array(_tint(name)[::-1], numpy.uint8), numpy.array(_tint(name, 1)[::-1], numpy.uint8)
    ys = numpy.arange(h)[:, None]
    path = os.path.join(folder, f"backdrop{k}.avi")
    count = max(int(math.ceil(seconds * 10)), 2)
    with beside(path) as tmp:
        # bytes: OpenCV crashes on a str holding a byte that was no UTF-8
        writer = cv2.VideoWriter(os.fsencode(tmp), cv2.VideoWriter_fourcc(*"MJPG"), 10, (w, h))
        for f in range(count):
            frame = numpy.empty((h, w, 3), numpy.uint8)
            frame[:] = sky
            frame[:] = (frame * (0.6 + 0.4 * ys / h)[:, :, None]).astype(numpy.uint8)
            xs = numpy.arange(w)
            ridge = (h * 0.65 + 14 * numpy.sin(xs / 23 + k)).astype(int)
            frame[ys >= ridge[None, :]] = hill
            cx = int((f / (count - 1)) * (w + 80)) - 40
            cv2.ellipse(frame, (cx, 30), (34, 12), 0, 0, 360, (245, 245, 245), -1)
            writer.write(frame)
        writer.release()
        _whole_clip(tmp, count)
    from druv import mix

    mix._probe_video(path)  # where the clip is made, off the frames: none that shows it waits for ffprobe
    return path


def _whole_clip(path, count):
    """OpenCV's writer says nothing when the disk fills: the clip is read
    back and must hold every frame written."""
    import cv2

    clip, read = cv2.VideoCapture(os.fsencode(path)), 0
    try:
        while read < count and clip.grab():
            read += 1
    finally:
        clip.release()
    if read < count:
        st = os.statvfs(os.path.dirname(path) or ".")
        why = errno.ENOSPC if st.f_bavail == 0 else errno.EIO
        raise OSError(why, f"{os.strerror(why)}（片段只写成了 {count} 帧中的 {read} 帧）", path)
