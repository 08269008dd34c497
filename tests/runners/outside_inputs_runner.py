"""Drives pictures, videos, archives and names from outside through one
entry point of druv, in this process; test_outside_inputs.py runs one
process per entry point, so a crash ends only that entry point's run.

    python outside_inputs_runner.py ENTRY INPUTS RESULTS [START]

INPUTS is the folder make_inputs() filled. RESULTS gets a JSON line as each
input begins and another with its outcome as it ends, so the parent can tell
which input a crash ended and start again after it (at START); the files the
entry point writes go to a folder beside it. Outcomes:

    ok          the entry point made what it makes of the input
    refused     it made nothing and said why in the system's one-line way
                (a Chinese label, a colon, the reason); or, for an entry
                point that raises for a missing or damaged file (ENTRIES'
                `raises`), it raised a Python error
    a line without a reason
                it printed such a line with nothing after the colon (what
                an error without a message, as Pillow's MemoryError, gives)
    silent      it made nothing and said nothing
    bad         what it made breaks a bound (a preview Pillow refuses, a
                thumbnail wider than its row)
    exception   an error came out of an entry point that reports with lines
    memory      an allocation failed, or a line or an error says one did

and for every input the growth of the process's peak memory (VmHWM, reset
before each input) over its resident size before the input, the bytes the
process read meanwhile (a key or a check that reads a whole file costs
what the file's length is, whatever its picture), its children's that
ended included, and the seconds it took.

A picture an entry point made must be of the size the door reported for
the file (mix._loadable_size), or, for a GIF's later frames, within the
pixel limit; one that is not is "bad".

The address space is capped (ADDRESS_SPACE_ROOM above what the process maps
once set up), so what asks for gigabytes fails at once instead of taking
the machine. Pillow's pixel limit is lowered to PIXEL_LIMIT, which every
reader of it follows: pictures "at the limit" cost megabytes, not a third
of a gigabyte.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import contextlib
import functools
import io
import json
import math
import os
import re
import resource
import shutil
import sys
import time
from typing import NamedTuple

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # tests/, where the helpers are

PIXEL_LIMIT = 1 << 22
SQUARE = math.isqrt(PIXEL_LIMIT)  # the side of a square at the limit
PILLOW_LIMIT = 89478485  # Pillow's own Image.MAX_IMAGE_PIXELS
NESTED = 64  # the deepest groups of a PSD that an import takes
SIBLINGS = NESTED + 1
DEEP_BOMB = 16000  # about the largest square FFmpeg decodes
ZEROS = 600 << 20  # more than an input may add to the peak, a few hundred KB zipped
ADDRESS_SPACE_ROOM = 3 << 29  # 1.5 GiB
# The most an input may add to the peak: a thumbnail, a preview, a frame or
# a transformed picture of a bounded size costs a few megabytes each.
MEMORY_BOUND = 256 << 20
# The most an input may have the process read: a picture, a video's probe
# and a frame, an archive's members, not a whole hole of gigabytes.
READ_BOUND = 256 << 20
# The hole after a picture's bytes in the sparse input: gigabytes on disk
# that take no room.
HOLE = 4 << 30
# Time to wait for what a worker makes (a thumbnail, a download): a bound on
# waiting for a result that may never come, not on speed.
SETTLE_SECONDS = 30
PASSWORD = "outs1de-pw"

# The failure convention: a label holding Chinese, then a full-width or
# ASCII colon, at the start of a line.
FAILURE_LINE = re.compile(r"^(?=[^:：\n]*[\u3400-\u9fff])[^:：\n]+[:：]", re.M)
# Lines of that shape that tell what is being done, not what failed.
PROGRESS = ("开始下载", "✓ 成功生成PNG", "处理完成", "正在优化图片文件", "正在执行", "从缓存加载", "视频渲染进度",
            "视频已保存为")
MEMORY_WORDS = re.compile(r"MemoryError|out of memory|cannot allocate memory|bad_alloc", re.I)

UNDECODABLE = "\udcff"  # what os.fsdecode makes of the byte 0xff

# What the door says of a file it turns down for what it holds.
NOT_OPENED = "not one of the kinds of picture opened here"
TOO_MUCH_MEMORY = "takes more memory than a picture within Image.MAX_IMAGE_PIXELS"
OVERRAN = "took more processor time than its size allows"


class Input(NamedTuple):
    label: str  # what the report calls it
    name: str  # the file's name on disk
    kind: str  # "picture", "gif", "video" or "archive"
    size: tuple  # (width, height) of the picture, video frame or PSD canvas
    mode: str = "RGBA"
    extreme: bool = False  # a shape the system may refuse
    heights: tuple = (60,)  # thumbnail heights asked of the cache
    canvas_folder: str = ""  # the canvas's own folder, where that is the odd name
    odd_name: bool = False  # the file's name is the odd part
    # a video of PNG frames of these sizes (a few kilobytes a megapixel),
    # one-bit or, with the mode "I;16", 16-bit, where it is not an MJPEG one
    # of four frames of `size`
    frames: tuple = ()
    # the bytes are made by tests/helpers/two_readers.py: (function, *args)
    data: tuple = ()
    # not a regular file: "fifo", "device" or "folder"; "hole", a picture
    # followed by HOLE bytes of nothing; "sparse", a file of `data` mostly
    # hole; "swap", a GIF renamed over by the GIF of `data` at its second
    # opening
    special: str = ""
    depths: tuple = ()  # bits a pixel of each of those frames, where they differ
    # an archive's member that is no whole PSD: "zeros" (ZEROS bytes of
    # them), "resources past its end" (a header whose image resources
    # reach past the member); or a PSD whose groups nest NESTED deep, or
    # SIBLINGS groups side by side, of `size`; instead of a flat PSD of `size`
    member: str = ""
    # the file is written by a function of tests/helpers/media_files.py:
    # (function, *args after the path)
    maker: tuple = ()
    # Image.MAX_IMAGE_PIXELS while the input runs: Pillow's own, where a
    # file's cost shows only above the lowered limit
    pixel_limit: int = 0
    # what every entry point that decodes the input says when it turns it
    # down (a pattern its lines or its error must hold), where it may not
    # make anything of it; `judged`: the door turns it down before any
    # decoding, so that also the media helpers, which only size it, do
    refusal: str = ""
    judged: bool = False
    # ((x, y as fractions of the picture shown), (r, g, b, a)): the picture
    # as shown there, of `size`, where an entry point makes the whole of it
    colours: tuple = ()
    # the format the picture is saved in, where it is not PNG
    format: str = "PNG"


def _odd_names(stem, suffix, kind, size):
    return [
        Input(f"{kind} named with a byte that is not UTF-8", os.fsdecode(stem.encode() + b"\xff" + suffix.encode()),
              kind, size, odd_name=True),
        Input(f"{kind} named with a space", f"{stem} {stem}{suffix}", kind, size, odd_name=True),
        Input(f"{kind} named with a leading dash", f"-{stem}{suffix}", kind, size, odd_name=True),
        Input(f"{kind} named with a newline", f"{stem}\n{stem}{suffix}", kind, size, odd_name=True),
    ]


INPUTS = [
    Input("1 × 1 PNG", "dot.png", "picture", (1, 1)),
    Input("10 × 1 PNG", "line.png", "picture", (10, 1), heights=(60, 10000)),
    Input("200000 × 10 PNG", "wide.png", "picture", (200000, 10), extreme=True),
    Input("10 × 200000 PNG", "tall.png", "picture", (10, 200000), extreme=True),
    # past the pixels a frame decodes itself: the lists' worker scales these
    Input("240000 × 10 PNG", "wider.png", "picture", (240000, 10), extreme=True),
    Input("10 × 240000 PNG", "taller.png", "picture", (10, 240000), extreme=True),
    Input(f"{PIXEL_LIMIT} × 1 PNG (the pixel limit)", "limit-wide.png", "picture", (PIXEL_LIMIT, 1), extreme=True),
    Input(f"1 × {PIXEL_LIMIT} PNG (the pixel limit)", "limit-tall.png", "picture", (1, PIXEL_LIMIT), extreme=True),
    # a few kilobytes whose header declares 16 times the pixel limit (decoded,
    # half a gigabyte), and a square at the limit, which every entry point takes
    Input(f"{4 * SQUARE} × {4 * SQUARE} one-bit PNG (a picture bomb)", "bomb.png", "picture", (4 * SQUARE,) * 2,
          mode="1", extreme=True),
    Input(f"{SQUARE} × {SQUARE} one-bit PNG (the pixel limit)", "square.png", "picture", (SQUARE,) * 2, mode="1"),
    Input("65535 × 1 GIF", "strip.gif", "gif", (65535, 1), extreme=True),
    # a 16-bit grey keeps its upper byte: 40000 shows as 156
    Input("16-bit PNG", "deep.png", "picture", (300, 200), mode="I;16", colours=(((0.5, 0.5), (156, 156, 156, 255)),)),
    Input("palette PNG", "palette.png", "picture", (300, 200), mode="P"),
    Input("16-bit 2400 × 1000 PNG", "deeper.png", "picture", (2400, 1000), mode="I;16",
          colours=(((0.5, 0.5), (156, 156, 156, 255)),)),
    Input("palette 2400 × 1000 PNG", "larger-palette.png", "picture", (2400, 1000), mode="P"),
    Input("32 × 24 video", "clip.avi", "video", (32, 24)),
    Input("65000 × 8 video", "band.avi", "video", (65000, 8), extreme=True),
    Input("8 × 65000 video", "column.avi", "video", (8, 65000), extreme=True),
    Input("32 × 24 video, canvas folder not UTF-8", "clip.avi", "video", (32, 24),
          canvas_folder=os.fsdecode(b"canvas\xff")),
    # frames that OpenCV would decode at 16 times the pixel limit (half a
    # gigabyte in BGR), and frames at the limit, which every entry point takes
    Input(f"{4 * SQUARE} × {4 * SQUARE} PNG-codec video (a video bomb)", "bomb.avi", "video", (4 * SQUARE,) * 2,
          extreme=True, frames=((4 * SQUARE,) * 2,) * 4),
    # a megabyte whose first frame FFmpeg decodes as OpenCV opens it, before
    # any size can be asked of OpenCV: half a gigabyte of 16-bit grey
    Input(f"{DEEP_BOMB} × {DEEP_BOMB} 16-bit PNG-codec video (a bomb at open)", "deep-bomb.avi", "video",
          (DEEP_BOMB,) * 2, mode="I;16", extreme=True, frames=((DEEP_BOMB,) * 2,) * 2),
    Input(f"{SQUARE} × {SQUARE} PNG-codec video (the pixel limit)", "square.avi", "video", (SQUARE,) * 2,
          frames=((SQUARE,) * 2,) * 4),
    # the size OpenCV reports is the first frame's: a larger frame after it
    # would be decoded at its own size before it is scaled to that one
    Input(f"16 × 16 video whose even frames are {4 * SQUARE} × {4 * SQUARE}", "growing.avi", "video", (16, 16),
          extreme=True, frames=((16, 16), (4 * SQUARE,) * 2) * 2),
    # and a deeper one: 16-bit, 1.5 GB once OpenCV makes it BGR
    Input(f"16 × 16 video whose even frames are {DEEP_BOMB} × {DEEP_BOMB} at 16 bits", "deepening.avi", "video",
          (16, 16), extreme=True, frames=((16, 16), (DEEP_BOMB,) * 2) * 2, depths=(1, 16) * 2),
    Input("200 × 100 PSD in a material archive", "plain.zip", "archive", (200, 100)),
    Input("3000 × 1 PSD in a material archive", "thin.zip", "archive", (3000, 1), extreme=True),
    Input("30000 × 1 PSD in a material archive", "thinner.zip", "archive", (30000, 1), extreme=True),
    Input("1 × 30000 PSD in a material archive", "narrow.zip", "archive", (1, 30000), extreme=True),
    # files that two readers read as two pictures: Pillow sizes the first
    Input("TGA by name (a 1 × 1 cursor, a 16000 × 16000 TGA)", "c.tga", "picture", (1, 1),
          data=("tga_by_name", 16000), refusal=NOT_OPENED, judged=True),
    Input("XV with two size lines (1 × 1, then 46000 × 46000)", "t.xv", "picture", (1, 1),
          data=("xv_two_sizes", 46000), refusal=NOT_OPENED, judged=True),
    Input("ICO with two entries (1 × 1, and 23000 × 23000 by its header)", "two.ico", "picture", (1, 1),
          data=("ico_two_entries", 23000), extreme=True),
    # a PNG between the limit and twice it: decoded inside Image.open
    Input(f"ICO holding a {SQUARE + 512} × {SQUARE + 512} PNG", "png.ico", "picture", (16, 16),
          data=("ico_holding_png", SQUARE + 512, SQUARE + 512), extreme=True),
    Input(f"GIF on a 64 × 64 screen whose second frame is {SQUARE + 512} × {SQUARE + 512}", "growing.gif", "gif",
          (64, 64), data=("gif_growing", 64, SQUARE + 512), extreme=True),
    # names that are no regular file, and a file mostly hole
    Input("FIFO named q.png", "q.png", "picture", (1, 1), special="fifo", extreme=True),
    Input("/dev/zero linked as d.png", "d.png", "picture", (1, 1), special="device", extreme=True),
    Input("folder named f.png", "f.png", "picture", (1, 1), special="folder", extreme=True),
    # a playlist whose name OpenCV's reader of numbered pictures takes as a
    # pattern: it names c0.avi beside it, a picture of 20000 × 20000
    Input("HLS playlist named c%d.avi beside a 20000 × 20000 PNG named c0.avi", "c%d.avi", "video", (32, 24),
          special="playlist", extreme=True),
    # a decoder for each stream as the file is opened
    Input("990 H.264 streams of 64 × 48", "many.mp4", "video", (64, 48), maker=("many_streams", 990), extreme=True),
    # a size taken between key frames, at the parameter sets that carry it,
    # on frames never shown
    Input(f"H.264 of 64 × 48 taking {2 * SQUARE} × {SQUARE} between key frames", "switch.mp4", "video", (64, 48),
          maker=("h264_switching_size", (64, 48), (2 * SQUARE, SQUARE)), extreme=True),
    # a key packet that carries, beside its own, the parameter sets of a
    # larger size, which later frames (no key frame among them) use
    *(Input(f"H.264 in {kind} of 64 × 48 whose key packet carries {4 * SQUARE} × {2 * SQUARE} for later frames",
            f"hidden.{suffix}", "video", (64, 48), maker=("h264_hidden_size", (64, 48), (4 * SQUARE, 2 * SQUARE)),
            extreme=True) for kind, suffix in (("AVI", "avi"), ("Matroska", "mkv"))),
    Input("FIFO named q.avi", "q.avi", "video", (1, 1), special="fifo", extreme=True),
    Input("/dev/zero linked as d.avi", "d.avi", "video", (1, 1), special="device", extreme=True),
    Input("FIFO named m.zip", "m.zip", "archive", (1, 1), special="fifo", extreme=True),
    Input(f"40 × 20 PNG followed by a {HOLE >> 30} GiB hole", "s.png", "picture", (40, 20), special="hole"),
    Input(f"a {HOLE >> 30} GiB hole named s.avi", "s.avi", "video", (32, 24), special="hole", extreme=True),
    # judged from their first bytes, not inflated whole first
    Input(f"{ZEROS >> 20} MiB of zeros named as a PSD in a material archive", "zeros.zip", "archive", (0, 0),
          extreme=True, member="zeros"),
    Input("100 × 100 PSD whose image resources reach past it", "resources.zip", "archive", (100, 100),
          extreme=True, member="resources past its end"),
    # the kinds the open dialogs list besides those they always showed
    Input("40 × 20 TIFF", "p.tif", "picture", (40, 20), format="TIFF", colours=(((0.5, 0.5), (200, 40, 40, 255)),)),
    Input("40 × 20 WebP", "p.webp", "picture", (40, 20), format="WEBP", colours=(((0.5, 0.5), (200, 40, 40, 255)),)),
    # a TGA without signature, whose first bytes are a cursor's too
    Input("40 × 20 TGA", "p.tga", "picture", (40, 20), mode="RGB", format="TGA",
          colours=(((0.5, 0.5), (200, 40, 40, 255)),)),
    # -- files whose content does more than a check in front of the decoder reads --
    # the GIF's blocks walked stop at a byte its decoder steps over
    Input("GIF with a byte between its frames, then a 2500 × 2500 one", "junk.gif", "gif", (64, 64), extreme=True,
          data=("gif_junk_between_frames", 64, 2500)),
    # Pillow's opening of an ICO decodes its PNG; its first chunk is not the IHDR
    Input("ICO whose 13000 × 13000 PNG has a chunk before its IHDR", "anc.ico", "picture", (16, 16),
          data=("ico_png_ancillary_first", 13000), pixel_limit=PILLOW_LIMIT, refusal=NOT_OPENED, judged=True),
    # kinds the program does not open, holding pictures larger than they say
    Input("IPTC/NAA named i.jpg declaring 1 × 1, holding a 2800 × 2800 JPEG", "i.jpg", "picture", (1, 1),
          data=("iptc_holding_jpeg", 2800), refusal=NOT_OPENED, judged=True),
    Input("ICNS named n.png holding a 13000 × 13000 PNG", "n.png", "picture", (512, 512),
          data=("icns_holding_png", 13000), pixel_limit=PILLOW_LIMIT, refusal=NOT_OPENED, judged=True),
    Input("BLP1 named b.png declaring 1 × 1, holding a 13000 × 13000 JPEG", "b.png", "picture", (1, 1),
          data=("blp1_holding_jpeg", 13000), pixel_limit=PILLOW_LIMIT, refusal=NOT_OPENED, judged=True),
    # a kind the program opens, a megabyte that decodes a gigabyte
    Input("64 × 64 TIFF of one deflated 32768 × 32768 tile", "tile.tif", "picture", (64, 64),
          data=("tiff_one_large_tile", 64, 32768), refusal="."),
    # lengths read whole (holes of a gigabyte and more)
    Input("16 × 16 PNG with a 2 GiB chunk before its pixels", "chunk.png", "picture", (16, 16),
          data=("sparse_png_long_chunk", 2 << 30), special="sparse", refusal=".", judged=True),
    Input("16 × 16 TIFF with a tag of 1 GiB", "tag.tif", "picture", (16, 16), data=("sparse_tiff_long_tag", 1 << 30), special="sparse",
          refusal=TOO_MUCH_MEMORY, judged=True),
    Input("PSD named r.png with 1 GiB of image resources", "r.png", "picture", (16, 16),
          data=("sparse_psd_long_resources", 1 << 30), special="sparse", refusal=NOT_OPENED, judged=True),
    Input(f"40 × 20 WebP followed by a {HOLE >> 30} GiB hole", "w.webp", "picture", (40, 20), special="hole",
          format="WEBP", refusal=TOO_MUCH_MEMORY, judged=True),
    Input(f"40 × 20 AVIF followed by a {HOLE >> 30} GiB hole", "a.avif", "picture", (40, 20), special="hole",
          format="AVIF", refusal=NOT_OPENED, judged=True),
    Input("IPTC/NAA named f.jpg with a field of 1 GiB", "f.jpg", "picture", (16, 16),
          data=("sparse_iptc_long_field", 1 << 30), special="sparse", refusal=".", judged=True),
    # work that a small file multiplies: a JPEG repeating one scan
    Input("2048 × 2048 progressive JPEG of 33 KB repeating a scan", "p33.jpg", "picture", (2048, 2048), extreme=True,
          data=("repeated_scan_jpeg", 2048, 33 << 10)),
    Input("2048 × 2048 progressive JPEG of 337 KB repeating a scan", "p337.jpg", "picture", (2048, 2048),
          data=("repeated_scan_jpeg", 2048, 337 << 10), refusal=OVERRAN),
    # a name that names another file by its second opening
    Input("GIF renamed over, after its first opening, by one whose second frame is 2500 × 2500", "swapped.gif",
          "gif", (64, 64), extreme=True, special="swap", data=("gif_growing", 64, 2500)),
    # what the door must keep doing: frames judged as they grow the picture,
    # pictures turned and keyed as shown
    Input(f"1 × 1 GIF whose second frame is a dot at ({SQUARE}, {SQUARE})", "dot.gif", "gif", (1, 1), extreme=True,
          data=("gif_dot_at", SQUARE + 1, SQUARE + 1)),
    Input("GIF whose third frame, after one with a local colour table, is 2500 × 2500", "local.gif", "gif", (64, 64),
          extreme=True, data=("gif_behind_local_table", 2500)),
    # stored 40 × 20, red left and blue right
    Input("40 × 20 JPEG turned by EXIF orientation 5", "o5.jpg", "picture", (20, 40), data=("turned_jpeg", (40, 20), 5),
          colours=(((0.5, 0.25), (255, 0, 0, 255)), ((0.5, 0.75), (0, 0, 255, 255)))),
    Input("40 × 20 JPEG turned by EXIF orientation 7", "o7.jpg", "picture", (20, 40), data=("turned_jpeg", (40, 20), 7),
          colours=(((0.5, 0.25), (0, 0, 255, 255)), ((0.5, 0.75), (255, 0, 0, 255)))),
    # the key colour left, red right
    # large enough that its thumbnail is scaled from the picture as stored
    Input("2400 × 1000 PNG with a colour key", "keyed.png", "picture", (2400, 1000), data=("keyed", "PNG", (2400, 1000)),
          colours=(((0.25, 0.5), (0, 0, 0, 0)), ((0.75, 0.5), (255, 0, 0, 255)))),
    Input("40 × 20 GIF with a transparent colour", "keyed.gif", "gif", (40, 20), data=("keyed", "GIF", (40, 20)),
          colours=(((0.25, 0.5), (0, 0, 0, 0)), ((0.75, 0.5), (255, 0, 0, 255)))),
    # groups as deep as an import takes them, and as many side by side
    Input(f"200 × 100 PSD whose layer is in groups {NESTED} deep", "deep.zip", "archive", (200, 100), member="nested"),
    Input(f"200 × 100 PSD of {SIBLINGS} groups side by side", "groups.zip", "archive", (200, 100), member="siblings"),
    *_odd_names("p", ".png", "picture", (40, 20)),
    *_odd_names("v", ".avi", "video", (32, 24)),
    *_odd_names("m", ".zip", "archive", (200, 100)),
]

DIALOGS = ("open dialog", "double-click dialog", "save dialog")
# The suffixes the open dialogs show a thumbnail of (TIFF and WebP, which
# they list too, are opened but not thumbnailed).
THUMBNAILED = (".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tga")


def input_path(folder, index):
    item = INPUTS[index]
    return os.path.join(folder, str(index), item.name)


def swapped_in(folder, index):
    """The file renamed over a "swap" input after its first opening."""
    return os.path.join(folder, f"{index}-swapped-in", INPUTS[index].name)


def may_refuse(entry, item):
    """Whether the entry point may turn the input down (with its line, or
    its error where it raises) rather than make something of it."""
    if item.extreme or item.canvas_folder or item.refusal or entry.endswith(WITHOUT_FFPROBE):
        return True
    if entry == "thumbnail cache" and max(item.heights) > 60:
        return True  # the card a caller asks for is as large as it asks
    if UNDECODABLE in item.name:
        # the dialogs leave such names out of their listings
        return entry in DIALOGS
    return False


def must_refuse(entry, item):
    """Whether the entry point must turn the input down, saying item.refusal:
    where it decodes the input, or sizes it and the door turns it down as
    it judges it. The save dialog lists names, and the open dialogs make
    thumbnails only of the suffixes they know."""
    if not item.refusal or entry == "save dialog":
        return False
    if entry == "media helpers":
        return item.judged
    if entry in DIALOGS:
        return os.path.splitext(item.name)[1].lower() in THUMBNAILED
    return True


# -- the inputs ----------------------------------------------------------------------------


def make_inputs(folder):
    """Writes every input into its own folder under `folder` (index/name)."""
    from PIL import Image

    sys.path.insert(0, HERE)
    from helpers import hostile_pictures, media_files, two_readers
    from helpers.media_files import grey_png, png_video

    for index, item in enumerate(INPUTS):
        target = input_path(folder, index)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        plain = os.path.join(os.path.dirname(target), "made" + os.path.splitext(item.name)[1])
        if item.special in ("fifo", "device", "folder"):
            {"fifo": os.mkfifo, "device": lambda t: os.symlink("/dev/zero", t), "folder": os.mkdir}[item.special](target)
            continue
        if item.special == "swap":  # the file renamed over it, in a folder of its own
            other = swapped_in(folder, index)
            os.makedirs(os.path.dirname(other))
            with open(other, "wb") as f:
                f.write(two_readers.gif_growing(*item.data[1:]))
        writer = item.data and (getattr(two_readers, item.data[0], None) or getattr(hostile_pictures, item.data[0]))
        if item.special == "playlist":
            folder_of = os.path.dirname(target)
            _video(os.path.join(folder_of, "clip.avi"), item.size, index)
            with open(os.path.join(folder_of, "c0.avi"), "wb") as f:
                f.write(grey_png((20000, 20000)))
            with open(plain, "w") as f:
                f.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.avi\n#EXT-X-ENDLIST\n")
        elif item.maker:
            getattr(media_files, item.maker[0])(plain, *item.maker[1:])
        elif writer and item.data[0].startswith("sparse_"):
            pieces, size = writer(*item.data[1:])
            with open(plain, "wb") as f:
                for at, piece in pieces:
                    f.seek(at)
                    f.write(piece)
                f.truncate(size)
        elif writer and item.special != "swap":
            with open(plain, "wb") as f:
                f.write(writer(*item.data[1:]))
        elif item.special == "hole" and item.kind == "video":
            open(plain, "wb").close()
        elif item.kind == "picture":
            if item.mode in ("I;16", "1"):  # made in its mode: an RGBA bomb would cost what it declares
                Image.new(item.mode, item.size, 40000 if item.mode == "I;16" else 1).save(plain, format="PNG")
            else:
                picture = Image.new("RGBA", item.size, (200, 40, 40, 255))
                picture = picture.convert(item.mode) if item.mode != "RGBA" else picture
                picture.save(plain, format=item.format)

        elif item.kind == "gif":
            frames = [Image.new("RGB", item.size, (i * 60,) * 3) for i in range(3)]
            frames[0].save(plain, save_all=True, append_images=frames[1:], duration=100, loop=0)
        elif item.kind == "video" and item.frames:
            png_video(plain, item.frames, depth=item.depths or (16 if item.mode == "I;16" else 1))
        elif item.kind == "video":
            _video(plain, item.size, index)
        else:
            _archive(plain, item.size, item.member)
        if item.special == "hole":
            with open(plain, "r+b") as f:
                f.truncate(os.path.getsize(plain) + HOLE)
        os.rename(os.fsencode(plain), os.fsencode(target))


def _video(path, size, seed, frames=4):
    """Frames of one grey each; `seed` makes each video's content its own
    (the icons keep derived frames by content)."""
    import cv2
    import numpy

    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 25, size)
    for i in range(frames):
        writer.write(numpy.full((size[1], size[0], 3), (40 * i + 7 * seed) % 256, numpy.uint8))
    writer.release()


def _archive(path, size, member=""):
    import subprocess

    sys.path.insert(0, HERE)
    from helpers.psd import flat_psd

    from material_archives import write_encrypted_zip

    width, height = size
    layer = ("图", (0, 0, width, height), (200, 40, 40, 255))
    groups = {
        "": [layer],
        # the layer in NESTED groups, each in the next
        "nested": [("止", (0, 0, 0, 0), "end of group")] * NESTED + [layer] + [("组", (0, 0, 0, 0), "group")] * NESTED,
        # SIBLINGS groups of a layer each, none in another
        "siblings": [("止", (0, 0, 0, 0), "end of group"), layer, ("组", (0, 0, 0, 0), "group")] * SIBLINGS,
    }
    if member in groups:
        write_encrypted_zip(path, {"素材.psd": flat_psd(width, height, groups[member])}, PASSWORD)
        return
    folder = os.path.join(os.path.dirname(path), "member")
    os.makedirs(folder)
    with open(os.path.join(folder, "m.psd"), "wb") as f:
        if member == "resources past its end":  # an RGB header, no colour mode data, then 1,984 MiB said
            f.write(b"8BPS\0\1" + bytes(6) + b"\0\3" + width.to_bytes(4, "big") + height.to_bytes(4, "big") +
                    b"\0\x08\0\3" + bytes(4) + (1984 << 20).to_bytes(4, "big"))
            f.truncate(1 << 20)
        else:
            f.truncate(ZEROS)  # a hole: nothing written
    subprocess.run(["zip", "-q", "-P", PASSWORD, os.path.abspath(path), "m.psd"], cwd=folder, check=True)
    shutil.rmtree(folder)


# -- running one input -----------------------------------------------------------------------


def _status(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))


def _bytes_read(pid="self"):
    with open(f"/proc/{pid}/io") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("rchar:"))


def _door_workers():
    """{pid: bytes read} of the picture door's worker processes alive now.
    A child's reads become its parent's when it is reaped: what a worker
    read for earlier inputs is not this input's."""
    workers = {}
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/children") as f:
                pids = f.read().split()
        except OSError:
            continue
        for pid in pids:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"_picture_worker.py" in f.read():
                        workers[pid] = _bytes_read(pid)
            except OSError:
                pass
    return workers


def _reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def failure_lines(text):
    return [line for line in text.splitlines() if FAILURE_LINE.match(line) and not line.startswith(PROGRESS)]


def has_reason(line):
    """Whether the line says why: an error without a message (what Pillow's
    MemoryError is) leaves only the label and the colons."""
    return bool(re.split(r"[:：]", line)[-1].strip())


def run_one(work, raises):
    """work() -> (made, detail), made True, False or "bad". An entry point
    that `raises` turns an input down with a Python error rather than a
    line. Returns the outcome record."""
    import gc

    out, err = io.StringIO(), io.StringIO()
    gc.collect()
    _reset_peak()
    before = _status("VmRSS")
    workers = _door_workers()
    read_before = _bytes_read()
    made, detail, raised = False, "", None
    started = time.monotonic()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            made, detail = work()
        except Exception as e:  # noqa: BLE001  (every error is an outcome here)
            raised, detail = e, f"{type(e).__name__}: {e}"
        seconds = time.monotonic() - started
        _shake_heap()
    growth = _status("VmHWM") - before
    read = _bytes_read() - read_before
    alive = _door_workers()
    read -= sum(done for pid, done in workers.items() if pid not in alive)
    printed = out.getvalue()
    lines = failure_lines(printed)
    if isinstance(raised, MemoryError) or MEMORY_WORDS.search(printed + err.getvalue() + detail):
        outcome = "memory"
    elif raised is not None:
        outcome = "refused" if raises else "exception"
    elif made is True:
        outcome = "ok"
    elif made == "bad":
        outcome = "bad"
    elif lines:
        outcome = "refused" if all(has_reason(line) for line in lines) else "a line without a reason"
    else:
        outcome = "silent"
    # the time is told, not judged: a slow machine takes longer
    return {"outcome": outcome, "detail": detail, "lines": lines[:3], "growth": growth, "read": read,
            "seconds": round(seconds, 3)}


def _shake_heap():
    """Allocations of a few sizes and a collection, so that a heap an input
    damaged is found while that input is the one running."""
    import gc

    import pygame

    for size in ((3, 3), (700, 300), (64, 4096)):
        surface = pygame.Surface(size, pygame.SRCALPHA)
        surface.fill((1, 2, 3, 4))
        del surface
    blocks = [bytearray(n) for n in (24, 1000, 70000, 1 << 20)]
    del blocks
    gc.collect()


# -- the entry points ------------------------------------------------------------------------


class World:
    """What the entry points stand on: a screen, the host's canvas, a folder
    of the process's own, the folder of the inputs."""

    def __init__(self, folder, inputs):
        import pygame

        from druv import mix

        pygame.init()
        pygame.display.set_mode((800, 600))
        self.folder, self.inputs = folder, inputs
        self.screen = mix.游戏屏幕(800, 600)
        self.canvases = {}

    def canvas(self, name=""):
        from helpers.boards import Canvas

        if name not in self.canvases:
            self.canvases[name] = Canvas(self.screen, os.path.join(self.folder, name or "canvas"))
        return self.canvases[name]

    def frame(self):
        from ui_driving import frame

        frame(self.screen)

    def settle(self, done, step=None):
        """Frames (`step`s, where a frame does more) until `done()` holds or
        SETTLE_SECONDS pass."""
        from ui_driving import Driver

        Driver(step or self.frame).until(done, SETTLE_SECONDS, pause=0.01)


def _printed_a_failure():
    """Whether this input has printed a failure so far."""
    return bool(failure_lines(sys.stdout.getvalue()))


def _worker_idle(lst):
    """Whether the list's thumbnail worker has nothing left to make (False
    where the list has none)."""
    state = getattr(lst, "_thumb_work", None)
    return isinstance(state, dict) and not state.get("todo") and not state.get("waiting") and not state.get("running")


def _thumbnail_row(row, container, row_height):
    """(made, detail) of a list row that should show a thumbnail."""
    if row is None:
        return False, "not listed"
    image = row.get("image_element")
    if image is None:
        return False, "no thumbnail"
    size = tuple(image.relative_rect.size)
    if size[0] > container.relative_rect.width or size[1] > row_height:
        return "bad", f"thumbnail {size} in a row of {container.relative_rect.width} × {row_height}"
    return True, f"thumbnail {size}"


def _settle_row(world, lst, row, picture):
    """Frames until the row is there and, for a `picture` in a list that
    shows thumbnails, shows its thumbnail; or until a failure is printed or
    the list's worker has nothing left to make."""
    from ui_driving import frames

    def done():
        shown = row()
        if shown is not None and (not picture or shown.get("image_element", True) is not None):
            return True
        return _printed_a_failure() or _worker_idle(lst)

    world.settle(done)
    frames(world.screen, 2)


def dialog_entry(kind):
    def work(world, index, item, path):
        import pygame

        from druv import mix

        if item.special != "swap":
            path = input_path(world.inputs, index)  # alone in its folder
        dialog = getattr(mix, kind)(pygame.Rect(20, 5, 620, 590), world.screen.ui_manager,
                                    initial_file_path=os.path.dirname(path))
        try:
            lst = dialog.file_selection_list

            def row():
                return lst.item_list[0] if lst.item_list else None

            # the lists ask thumbnails of the pictures of SUPPORTED_IMAGE_EXTS
            picture = item.kind in PICTURES and os.path.splitext(item.name)[1].lower() in THUMBNAILED
            _settle_row(world, lst, row, picture)
            if row() is None:
                return False, "not listed"
            # the save dialog's list shows names alone
            shown = _thumbnail_row(row(), lst.item_list_container, lst.list_item_height) \
                if picture and "image_element" in row() else (True, "listed")
            picked = _pick(world, kind, dialog, row())
            return shown if picked in (None, path) else ("bad", f"picked {picked!r}")
        finally:
            dialog.kill()
            mix.clear_thumbnail_cache()

    return work


def _pick(world, kind, dialog, row):
    """The path a user picks with the row: a click in the open dialog, a
    double click in the other; None for the save dialog, which picks its
    folder."""
    from pygame_gui import UI_FILE_DIALOG_PATH_PICKED
    from ui_driving import raw

    if kind == "DoubleClickFileDialog":
        events = _click(world, row["button_element"], 2)
        picked = [raw(e).text for e in events if raw(e).type == UI_FILE_DIALOG_PATH_PICKED]
        return picked[0] if len(picked) == 1 else picked
    if kind == "CustomFileDialog":
        _click(world, row["button_element"], 1)
        shown = dialog.file_path_text_line.get_text()
        return str(dialog.current_file_path) if shown == str(dialog.current_file_path) else (
            dialog.current_file_path, shown)
    return None


def _click(world, element, times):
    """Quick clicks where the element shows (a row's button reaches past
    the list's edge when a wide thumbnail pushes it right), then the frames
    that carry them to the dialog -> the events the frames handed out."""
    from ui_driving import click, drawn_area, frames, quick_clicks

    where = drawn_area(element).center
    events = []
    with quick_clicks(world.screen):
        for _ in range(times):
            events += click(world.screen, at=where)
        return events + frames(world.screen, 3)


def state_list_entry(world, index, item, path):
    import pygame

    from druv import mix

    folder = os.path.join(world.folder, "column", str(index))
    os.makedirs(folder)
    stem = os.path.splitext(item.name)[0]
    shutil.copyfile(os.fsencode(path), os.fsencode(os.path.join(folder, stem + ".png")))
    lst = mix.StateButtonList(pygame.Rect(20, 20, 500, 300), world.screen.ui_manager, thumb_by_id=True,
                              current_directory=folder)
    try:
        lst.set_state_item_list([("素材", stem)])
        _settle_row(world, lst, lambda: lst.item_list[0], True)
        return _thumbnail_row(lst.item_list[0], lst.item_list_container, lst.list_item_height)
    finally:
        lst.kill()
        mix.clear_thumbnail_cache()


class Library:
    """The cloud library on the loopback service, which serves one record
    at a time; `batches` counts the download batches that have ended."""

    def __init__(self, world):
        import queue

        sys.path.insert(0, os.path.join(os.path.dirname(HERE), "examples"))
        from cloud_service import CloudService, make_sample_root
        from host.board import Board

        from druv import mix

        root = make_sample_root(os.path.join(world.folder, "service"), PASSWORD)
        self.service = CloudService(root).start()
        os.environ["DRUV_SERVER_URL"] = self.service.url
        os.environ["DRUV_SERVER_TIMEOUT"] = "30"
        board = Board(world.screen)
        board.缩略图文件夹 = os.path.join(world.folder, "downloads")
        os.makedirs(board.缩略图文件夹)
        self.manager = mix.云库管理器(board, url="list-material", 隐藏矩形=mix.游戏矩形(1000, 1700, 1500, 2000),
                                 显示矩形=mix.游戏矩形(0, 700, 0, 500))
        self.count = 0
        self.batches = 0
        library = self

        class Events(queue.Queue):
            def put(self, record, *args, **kwargs):
                super().put(record, *args, **kwargs)
                if record.get("type") == mix.THUMB_LOAD_COMPLETE:
                    library.batches += 1

        self.manager.clip.event_queue = Events()

    def frame(self, world):
        self.manager.更新()
        self.manager.clip.update(0.016)
        world.frame()


def library_entry(world, index, item, path):
    if not hasattr(world, "library"):
        world.library = Library(world)
    library = world.library
    manager = library.manager
    library.count += 1
    # a picture is served as the PNG the columns look for, whatever it holds
    served = f"in{library.count}{'.zip' if item.kind == 'archive' else '.png'}"
    shutil.copyfile(os.fsencode(path), os.path.join(library.service.root, "files", served))
    name = f"素材{library.count}"
    library.service.data["libraries"]["list-material"]["records"] = [
        {"id": 500 + library.count, "name": name, "file": library.service.files_url + served, "category_id": 1}]

    def row():
        for column in manager.clip.file_selection_lists:
            for record in column.item_list:
                if record["text"] == name:
                    return record, column
        return None, None

    batches = library.batches
    manager.展现()
    # the listing, then the batch that downloads (and unpacks) the asset
    step = functools.partial(library.frame, world)
    world.settle(lambda: library.batches > batches and manager.clip.event_queue.empty(), step)
    record, column = row()
    world.settle(lambda: (row()[0] or {}).get("image_element") is not None
                 or _printed_a_failure() or column is not None and _worker_idle(column), step)
    from ui_driving import Driver

    Driver(step).steps(2)
    record, column = row()
    manager.关闭()
    if column is None:
        return False, "not listed"
    return _thumbnail_row(record, column.item_list_container, column.list_item_height)


def _surface(value):
    import pygame

    return isinstance(value, pygame.Surface) and min(value.get_size()) > 0


def _made_as_reported(path, surface):
    """Why a picture made of the file at `path` is not the size the door
    reported for it, or ""."""
    from druv import mix

    reported = mix._loadable_size(path)
    if reported is not None and tuple(reported) != surface.get_size():
        return f"made {surface.get_size()} of a picture reported {tuple(reported)}"
    return ""


def _within_limit(surface):
    width, height = surface.get_size()
    return "" if width * height <= PIXEL_LIMIT else f"made {surface.get_size()}, over the pixel limit"


def _shows(item, surface, card=False):
    """Why `surface` does not show the picture as the input says it is shown
    (its size, its colours at the input's points), or "". A `card` is a
    thumbnail: the picture scaled to the card's height over opaque grey."""
    if not item.colours:
        return ""
    width, height = surface.get_size()
    if not card and (width, height) != tuple(item.size):
        return f"made {(width, height)}, the picture shown is {tuple(item.size)}"
    for (fx, fy), colour in item.colours:
        seen = tuple(surface.get_at((int(fx * width), int(fy * height))))
        if card:
            colour = (*(colour[:3] if colour[3] else (240, 240, 240)), 255)
        elif not colour[3]:
            seen, colour = seen[3:], colour[3:]  # what shows through a clear pixel is any colour
        if any(abs(a - b) > 40 for a, b in zip(seen, colour)):
            return f"{seen} at {(fx, fy)} of {(width, height)}, not {colour}"
    return ""


class Swap:
    """The "swap" input being run: its file is renamed over by another at
    its second opening (an audit hook sees every opening the interpreter
    does)."""
    path = None
    other = None
    opens = 0

    @classmethod
    def arm(cls, path, other):
        cls.path, cls.other, cls.opens = os.path.abspath(path), other, 0

    @classmethod
    def disarm(cls):
        cls.path = None

    @classmethod
    def seen(cls, event, args):
        if event != "open" or cls.path is None or isinstance(args[0], int):
            return
        try:
            name = os.path.abspath(os.fsdecode(args[0]))
        except (TypeError, ValueError):
            return
        if name == cls.path:
            cls.opens += 1
            if cls.opens == 2:
                os.replace(cls.other, cls.path)


def icon_entry(world, index, item, path):
    from druv import animation

    icon = animation.图标(animation.字典({"文件": path}), world.canvas(item.canvas_folder))
    if not _surface(icon.image):
        return False, f"no picture (type {icon.type})"
    if icon.type == "photo":
        why = _made_as_reported(path, icon.origin_image) or _shows(item, icon.origin_image)
        if why:
            return "bad", why
    icon.绘制()
    icon.缩放(0.001, 系统=True)
    icon.绘制()
    icon.缩放(1, 系统=True)
    icon.旋转(5, 系统=True)
    icon.绘制()
    icon.更新内容(0, 0.1)
    why = _within_limit(icon.origin_image)
    if why:
        return "bad", why
    icon.系统绘制(world.screen)
    return _surface(icon.image), str(icon.image.get_size())


def set_icon_entry(world, index, item, path):
    world.screen.设置图标(path)
    return True, ""


def icon_record(path, **values):
    from druv import animation

    record = {
        "编号": 1, "文件": path, "横坐标": 0, "纵坐标": 0, "origin_x": 0, "origin_y": 0, "宽度": 40, "高度": 20,
        "模式": 0, "循环": True, "缩放比例": 1, "旋转中心": "", "相对坐标": None, "原始缩放比例": 1, "大盘矩形": None,
        "旋转角度": 0, "锁": False, "循环次数": 1, "大盘旋转角度": 0, "大盘缩放比例": 1, "别名": None,
    }
    record.update(values)
    return animation.字典(record)


def layer_sprite_entry(world, index, item, path):
    from druv import animation

    canvas = world.canvas(item.canvas_folder)
    sprite = animation.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(path))
    for key, values in (("a", {}), ("b", {"缩放比例": 0.001}), ("c", {"缩放比例": 1, "旋转角度": 5})):
        if not sprite.塑造(key, icon_record(path, **values), 1):
            return False, f"key {key} not shaped"
    icons = animation.列表()
    for t in (0.5, 1.0, 1.6, 1.99, 2.5, 3.0):
        sprite.渲染到屏幕(t, world.screen, icons)
        for icon in icons:
            why = _within_limit(icon.origin_image) if _surface(icon.origin_image) else ""
            if why:
                return "bad", why
            icon.系统绘制(world.screen)
    if not icons or not _surface(icons[0].image):
        return False, "nothing drawn"
    return True, str(icons[0].image.get_size())


def component_entry(world, index, item, path):
    from druv import mix

    component = mix.游戏组件(path)
    why = _made_as_reported(path, component.origin_image) or _shows(item, component.origin_image)
    if why:
        return "bad", why
    for step in (lambda: component.缩放(0.001), lambda: component.缩放(1), lambda: component.旋转(1),
                 lambda: component.旋转(5), component.draw):
        step()
    return _surface(component.image), str(component.image.get_size())


def import_entry(world, index, item, path):
    from PIL import Image

    from druv import mix

    folder = os.path.join(world.folder, "import", str(index))
    os.makedirs(folder)
    preview = os.path.join(folder, "7.png")
    made = mix.ImageHandler(folder).process_zip(preview, path, "7")
    if not made:
        return False, f"returned {made!r}"
    try:
        with Image.open(preview) as picture:
            size = picture.size
            picture.load()
    except Exception as e:  # noqa: BLE001
        return "bad", f"the preview does not open: {type(e).__name__}: {e}"
    return True, f"preview {size}"


def thumbnail_entry(world, index, item, path):
    from druv import mix

    try:
        sizes = []
        for height in item.heights:
            surface, width, made_height = mix.get_thumbnail(path, height)
            if surface is None:
                return False, f"none at height {height}"
            why = _shows(item, surface, card=True)
            if why:
                return "bad", why
            sizes.append(surface.get_size())
        return True, str(sizes)
    finally:
        mix.clear_thumbnail_cache()


def first_frame_entry(world, index, item, path):
    from druv import animation

    canvas = world.canvas(item.canvas_folder)
    if not hasattr(world, "frame_icon"):
        from PIL import Image

        still = os.path.join(world.folder, "still.png")
        Image.new("RGBA", (8, 8)).save(still)
        world.frame_icon = animation.图标(animation.字典({"文件": still}), world.canvas())
    icon = world.frame_icon
    icon.画板 = canvas
    shown = icon.获取视频首帧(path)
    if icon.video_frame_num <= 0:
        return False, "no frames"
    return os.path.isfile(os.fsencode(shown)), str(shown)


def media_entry(world, index, item, path):
    from druv import media

    helper = media.抓取视频 if item.kind == "video" else media.抓取图片
    size = tuple(helper(path).尺寸)
    return size == tuple(item.size), str(size)


class Entry(NamedTuple):
    work: object  # work(world, index, item, path) -> (made, detail)
    kinds: tuple  # the kinds of input it takes
    # It turns down what it cannot use by raising a Python error (as it
    # does for a missing or damaged file), not with a line.
    raises: bool = False


PICTURES = ("picture", "gif")
FILES = ("picture", "gif", "video", "archive")
ENTRIES = {
    "open dialog": Entry(dialog_entry("CustomFileDialog"), FILES),
    "double-click dialog": Entry(dialog_entry("DoubleClickFileDialog"), FILES),
    "save dialog": Entry(dialog_entry("SaveFileDialog"), FILES),
    "cloud column": Entry(state_list_entry, PICTURES),
    "cloud library": Entry(library_entry, ("picture", "gif", "archive")),
    "icon": Entry(icon_entry, ("picture", "gif", "video"), raises=True),
    "window icon": Entry(set_icon_entry, PICTURES, raises=True),
    "layer sprite": Entry(layer_sprite_entry, ("picture", "gif", "video")),
    "component": Entry(component_entry, PICTURES, raises=True),
    "material import": Entry(import_entry, ("archive",)),
    "thumbnail cache": Entry(thumbnail_entry, PICTURES),
    "video first frame": Entry(first_frame_entry, ("video",)),
    "media helpers": Entry(media_entry, ("picture", "gif", "video"), raises=True),
}
# The entry points that read videos, run again with no ffprobe on the PATH:
# nothing sizes a video's frames then, and none is opened.
WITHOUT_FFPROBE = " without ffprobe"
for _name in ("icon", "layer sprite", "video first frame", "media helpers"):
    ENTRIES[_name + WITHOUT_FFPROBE] = ENTRIES[_name]._replace(kinds=("video",))
# Where a canvas is used, its folder can be the odd name; elsewhere that
# input is the plain video again.
CANVAS_ENTRIES = ("icon", "layer sprite", "video first frame")
# Those given a name, which may name what is no regular file.
PATH_ENTRIES = ("icon", "window icon", "layer sprite", "component", "thumbnail cache", "video first frame",
                "media helpers", "material import")


def inputs_for(entry):
    """Indexes into INPUTS of what the entry point is given."""
    return [i for i, item in enumerate(INPUTS)
            if item.kind in ENTRIES[entry].kinds
            and (not item.canvas_folder or entry.removesuffix(WITHOUT_FFPROBE) in CANVAS_ENTRIES)
            # no list shows what is no regular file, and the cloud columns and
            # library are given a copy (of a hole too, read whole)
            and not (item.special and entry.removesuffix(WITHOUT_FFPROBE)
                     not in PATH_ENTRIES + (DIALOGS if item.special in ("hole", "sparse", "swap") else ()))
            and not (entry == "cloud library" and item.odd_name)  # stored under the record's id
            and not (entry == "cloud column" and UNDECODABLE in item.name)]  # an id comes from a JSON reply


def main(argv):
    entry, folder, results = argv[1], os.path.abspath(argv[2]), os.path.abspath(argv[3])
    start = int(argv[4]) if len(argv) > 4 else 0
    os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    os.environ["DRUV_MATERIAL_PASSWORD"] = PASSWORD
    if entry.endswith(WITHOUT_FFPROBE):
        os.environ["PATH"] = os.path.join(os.path.dirname(results), "no-programs")
    sys.path.insert(0, HERE)
    from PIL import Image

    Image.MAX_IMAGE_PIXELS = PIXEL_LIMIT
    sys.addaudithook(Swap.seen)
    work, raises = ENTRIES[entry].work, ENTRIES[entry].raises
    # beside the results, so what a process that died leaves goes with them
    scratch = os.path.join(os.path.dirname(results), f"scratch-{start}")
    os.makedirs(scratch)
    # the host's start directory, which relative names are read from: the
    # odd names are given bare, where a leading dash reads as an option
    os.chdir(scratch)
    for index in inputs_for(entry):
        if INPUTS[index].odd_name:
            shutil.copyfile(os.fsencode(input_path(folder, index)), os.fsencode(INPUTS[index].name))
    world = World(scratch, folder)
    room = _status("VmSize") + ADDRESS_SPACE_ROOM
    resource.setrlimit(resource.RLIMIT_AS, (room, room))
    with open(results, "a", encoding="utf-8") as log:
        for index in inputs_for(entry):
            if index < start:
                continue
            item = INPUTS[index]
            path = item.name if item.odd_name else input_path(folder, index)
            if item.special == "swap":  # copies of its own: other processes read the inputs meanwhile
                path = os.path.join(scratch, f"swap-{index}", item.name)
                other = os.path.join(scratch, f"swap-{index}-in", item.name)
                for source, copy in ((input_path(folder, index), path), (swapped_in(folder, index), other)):
                    os.makedirs(os.path.dirname(copy))
                    shutil.copyfile(source, copy)
                Swap.arm(path, other)
            log.write(json.dumps({"begin": index}) + "\n")
            log.flush()
            Image.MAX_IMAGE_PIXELS = item.pixel_limit or PIXEL_LIMIT
            try:
                record = run_one(lambda: work(world, index, item, path), raises)
            finally:
                Image.MAX_IMAGE_PIXELS = PIXEL_LIMIT
                Swap.disarm()
            log.write(json.dumps({"end": index, **record}) + "\n")
            log.flush()
    if hasattr(world, "library"):
        world.library.service.stop()

if __name__ == "__main__":
    main(sys.argv)
