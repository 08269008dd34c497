"""Pictures and clips the layers show, made here (the session needs no
art): a figure per role, a turning gem per 物品, a video backdrop per 背景
and a caption per shot."""
import math
import os
import zlib

from .design import CAPTION
from .documents import phrases

ROLE_COLOURS = [(230, 120, 60), (70, 150, 230), (120, 190, 90), (200, 90, 170)]


def _tint(name, k=0):
    h = zlib.crc32(name.encode("utf-8")) + 97 * k
    return (60 + h % 150, 60 + (h >> 8) % 150, 60 + (h >> 16) % 150)


def wrap(text, font, width, lines=2):
    """`text` in at most `lines` lines of at most `width` pixels, the last
    one cut with "…" when the text runs on."""
    out, rest = [], text
    while rest and len(out) < lines:
        n = len(rest)
        while n > 1 and font.getlength(rest[:n]) > width:
            n -= 1
        out.append(rest[:n])
        rest = rest[n:]
    if rest:
        last = out[-1]
        while last and font.getlength(last + "…") > width:
            last = last[:-1]
        out[-1] = last + "…"
    return out


def caption_text(shot, name):
    return f"分镜{shot.获取('序号')} · {name or ''}：{(shot.获取('文案') or '').replace('<s>', '')}"


def make_media(folder, shots, roles, font, seconds, speakers=None):
    """{("role" | "item" | "backdrop" | "caption", name): path}; the backdrop
    clips last `seconds` (a video layer shows nothing past its end).
    `speakers`: {shot number: the role's name}, the name the caption shows
    (the figure shows it too); the shot's 角色 text where it is missing."""
    from PIL import Image, ImageDraw, ImageFont

    os.makedirs(folder, exist_ok=True)
    paths = {}
    big, small = ImageFont.truetype(font, 30), ImageFont.truetype(font, 24)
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
        figure.save(paths["role", name])

    make_props(folder, shots, seconds, paths)

    width = CAPTION[2]
    for shot in shots:
        number = shot.获取("序号")
        name = (speakers or {}).get(number) or shot.获取("角色")
        lines = wrap(caption_text(shot, name), big, width - 40)
        caption = Image.new("RGBA", (width, 20 + 38 * len(lines)), (0, 0, 0, 0))
        d = ImageDraw.Draw(caption)
        d.rounded_rectangle((0, 0, width - 1, caption.height - 1), 12, fill=(10, 12, 20, 190))
        for k, line in enumerate(lines):
            d.text((20, 29 + 38 * k), line, font=big, fill=(250, 250, 250, 255), anchor="lm")
        paths["caption", number] = os.path.join(folder, f"caption{number}.png")
        caption.save(paths["caption", number])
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
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=90, loop=0, disposal=2)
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
    # bytes: OpenCV crashes on a str holding a byte that was no UTF-8
    writer = cv2.VideoWriter(os.fsencode(path), cv2.VideoWriter_fourcc(*"MJPG"), 10, (w, h))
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
    from druv import mix

    mix._probe_video(path)  # where the clip is made, off the frames: none that shows it waits for ffprobe
    return path
