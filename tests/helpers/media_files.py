"""Pictures, GIFs and videos the tests make: MediaFiles in a folder of its
own, and videos whose frames are as large as a case needs at the cost of a
few kilobytes."""
import functools
import os
import subprocess
from pathlib import Path


class MediaFiles:
    """Pictures, GIFs and videos made on demand in one folder. GIF and video
    frames carry their index as a grey level (index × step), so a test can
    tell which frame it got."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)

    def png(self, name="p.png", size=(40, 20), colour=(200, 30, 30, 255), mode="RGBA", pad_to=None):
        """A picture; `pad_to` grows the file to exactly that many bytes
        with a trailing chunk that decoders skip."""
        from PIL import Image

        path = self.folder / name
        picture = Image.new("RGBA", size, colour)
        picture = picture.convert(mode) if mode != "RGBA" else picture
        picture.save(path, format="PNG")
        if pad_to is not None:
            import struct
            import zlib

            data = path.read_bytes()
            assert data.endswith(b"IEND\xaeB`\x82") and pad_to >= len(data) + 12
            body = b"x" * (pad_to - len(data) - 12)
            chunk = struct.pack(">I", len(body)) + b"teXt" + body
            chunk += struct.pack(">I", zlib.crc32(b"teXt" + body) & 0xFFFFFFFF)
            path.write_bytes(data[:-12] + chunk + data[-12:])
            assert path.stat().st_size == pad_to
        return str(path)

    def gif(self, name="g.gif", frames=8, size=(30, 20), step=20):
        from PIL import Image

        path = self.folder / name
        images = [Image.new("RGB", size, (i * step,) * 3) for i in range(frames)]
        images[0].save(path, save_all=True, append_images=images[1:], duration=100, loop=0)
        return str(path)

    def avi(self, name="v.avi", frames=10, fps=25, size=(32, 24), step=20):
        import cv2
        import numpy

        path = self.folder / name
        writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"MJPG"), fps, size)
        for i in range(frames):
            writer.write(numpy.full((size[1], size[0], 3), (i * step) % 256, numpy.uint8))
        writer.release()
        return str(path)

    def png_video(self, name="pv.avi", sizes=((32, 24),) * 4, depth=1):
        return png_video(self.folder / name, sizes, depth=depth)

    @staticmethod
    def frame_index(surface, step=20):
        """The frame index a GIF or video frame shows (grey level ÷ step)."""
        return round(surface.get_at((0, 0))[0] / step)


# Videos by the size of their frames: {case: (frame sizes, the pixel limit
# (Image.MAX_IMAGE_PIXELS) the case sets, whether the frames are refused)}.
# The limits leave room for the 200 × 200 placeholder an icon shows.
VIDEO_FRAMES = {
    "over the pixel limit": (((400, 300),) * 3, 100_000, True),
    "at the pixel limit": (((400, 250),) * 3, 100_000, False),
    "without a pixel limit": (((400, 300),) * 3, None, False),
    "a side over 65535 pixels": (((65536, 1),) * 3, None, True),
    "a side of 65535 pixels": (((65535, 1),) * 3, None, False),
}


def grey_png(size, depth=1, white=False):
    """A grey PNG of one colour and `depth` bits a pixel (1, 8 or 16),
    a few kilobytes a megapixel, and no picture held whatever its size."""
    import struct
    import zlib

    from helpers.deflated import zlib_of_rows

    width, height = size
    row = b"\0" + (b"\xff" if white else b"\0") * -(-width * depth // 8)
    pixels = zlib_of_rows(row, height)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, depth, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def png_video(path, sizes, fps=25, depth=1):
    """An AVI whose frames are grey PNGs of the given sizes and `depth` bits
    a pixel (one depth for all, or one a frame), one colour each,
    alternately black and white, written
    directly: a few kilobytes a megapixel and no frame buffer to make,
    however large the frames it holds. The container declares the first
    frame's size. FFmpeg decodes the first frame as it opens such a video
    (PNG frames do not tell their pixel format to the container), at 2
    bytes a pixel for 16-bit frames."""
    import struct

    depths = depth if isinstance(depth, (tuple, list)) else (depth,) * len(sizes)
    frames = [grey_png(size, d, white=i % 2 == 1) for i, (size, d) in enumerate(zip(sizes, depths))]
    width, height = sizes[0]
    largest = max(len(f) for f in frames)

    def chunk(fourcc, body):
        return fourcc + struct.pack("<I", len(body)) + body + bytes(len(body) % 2)

    def listed(kind, body):
        return chunk(b"LIST", kind + body)

    avih = struct.pack("<14I", 1_000_000 // fps, 0, 0, 0x10, len(frames), 0, 1, largest, width, height, 0, 0, 0, 0)
    strh = b"vidsMPNG" + struct.pack("<IHHIIIIIIiI4H", 0, 0, 0, 0, 1, fps, 0, len(frames), largest, -1, 0,
                                     0, 0, min(width, 65535), min(height, 65535))
    strf = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, b"MPNG", 0, 0, 0, 0, 0)
    header = listed(b"hdrl", chunk(b"avih", avih) + listed(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi, index = b"", b""
    for f in frames:  # index offsets count from the movi list's type
        index += b"00dc" + struct.pack("<III", 0x10, 4 + len(movi), len(f))
        movi += chunk(b"00dc", f)
    body = header + listed(b"movi", movi) + chunk(b"idx1", index)
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"AVI " + body)
    return str(path)


def decoded_frames(path):
    """Frames of the video at `path` that decode (ffprobe counts them, reading
    every packet); None when ffprobe cannot read it."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", os.fsencode(path)],
                         capture_output=True, text=True, timeout=600)
    count = out.stdout.strip()
    return int(count) if out.returncode == 0 and count.isdigit() else None


def _nal_units(data):
    """The NAL units of an H.264 byte stream, without their start codes."""
    import re

    starts = [m.end() for m in re.finditer(b"\x00\x00\x01", data)]
    units = []
    for i, start in enumerate(starts):
        end = starts[i + 1] - 3 if i + 1 < len(starts) else len(data)
        units.append(data[start:end].rstrip(b"\x00"))
    return units


def h264_switching_size(path, first, later, frames=10):
    """An MP4 of H.264 frames of the size `first`, then the parameter sets
    of the size `later` and frames that use them, with no key frame among
    them: a decoder takes the new size there (and allocates for it) though
    it shows none of those frames."""
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        streams = []
        for i, size in enumerate((first, later)):
            raw = os.path.join(folder, f"{i}.h264")
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            f"testsrc=size={size[0]}x{size[1]}:rate=25", "-frames:v", str(frames), "-c:v", "libx264",
                            "-preset", "ultrafast", "-bf", "0", "-g", "1000", raw], check=True, timeout=120)
            with open(raw, "rb") as f:
                streams.append(_nal_units(f.read()))
        code = b"\x00\x00\x00\x01"
        # the second's parameter sets (7, 8) and its frames that are no key frame (1)
        spliced = b"".join(code + u for u in streams[0]) + b"".join(
            code + u for u in streams[1] if u[0] & 31 in (1, 7, 8))
        joined = os.path.join(folder, "spliced.h264")
        with open(joined, "wb") as f:
            f.write(spliced)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", joined, "-c", "copy", os.fspath(path)],
                       check=True, timeout=120)
    return str(path)


def many_streams(path, count, size=(64, 48)):
    """An MP4 holding `count` copies of one short H.264 stream."""
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        one = os.path.join(folder, "one.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        f"testsrc=size={size[0]}x{size[1]}:rate=25", "-frames:v", "5", "-c:v", "libx264", one],
                       check=True, timeout=120)
        maps = [arg for _ in range(count) for arg in ("-map", "0:v")]
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", one, *maps, "-c", "copy", os.fspath(path)],
                       check=True, timeout=120)
    return str(path)


class _Bits:
    """The bits of an H.264 RBSP, read in order (Exp-Golomb codes too)."""

    def __init__(self, data):
        self.bits = "".join(f"{b:08b}" for b in data)
        self.at = 0

    def u(self, n):
        value = int(self.bits[self.at:self.at + n] or "0", 2)
        self.at += n
        return value

    def ue(self):
        zeros = 0
        while self.bits[self.at + zeros] == "0":
            zeros += 1
        self.at += zeros + 1
        return (1 << zeros) - 1 + self.u(zeros)


def _unescaped(unit):
    import re

    return re.sub(b"\x00\x00\x03", b"\x00\x00", unit)


def _escaped(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def _as_non_idr(unit, sps):
    """A baseline IDR slice as the same picture's non-IDR I slice: its header
    without idr_pic_id, and with the one-bit reference marking of a slice
    that is no IDR (`sps` the unit of the parameter set it uses)."""
    s = _Bits(_unescaped(sps)[1:])
    s.u(24)  # profile, constraints, level
    s.ue()  # its id
    frame_num_bits = s.ue() + 4
    poc_type = s.ue()
    poc_bits = s.ue() + 4 if poc_type == 0 else 0
    b = _Bits(_unescaped(unit)[1:])
    b.ue(), b.ue(), b.ue()  # first macroblock, slice type, picture parameter set
    b.u(frame_num_bits)
    idr_at = b.at
    b.ue()
    idr_end = b.at
    b.u(poc_bits)
    marking = b.at  # an I slice of a baseline stream: its reference marking is next
    bits = b.bits[:idr_at] + b.bits[idr_end:marking] + "0" + b.bits[marking + 2:]
    bits = bits.rstrip("0")  # to the stop bit, then aligned again
    bits += "0" * (-len(bits) % 8)
    rbsp = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return bytes([(unit[0] & 0xE0) | 1]) + _escaped(rbsp)


def h264_hidden_size(path, first, later, small=40, large=6):
    """An H.264 video whose key packet carries, beside the parameter sets of
    its `small` frames of the size `first`, a second pair (id 1) of the size
    `later`, used by the `large` frames that follow: an I slice that is no
    IDR, then P slices. No parameter set comes between key frames and the
    only key frame is of the size `first`, yet a decoder makes frames of the
    size `later`. The container (by the suffix of `path`) says `first`."""
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        joined = os.path.join(folder, "spliced.h264")
        with open(joined, "wb") as f:
            f.write(_hidden_size_stream(tuple(first), tuple(later), small, large))
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-r", "25", "-i", joined, "-c", "copy",
                        os.fspath(path)], check=True, timeout=120)
    return str(path)


@functools.lru_cache(maxsize=2)
def _hidden_size_stream(first, later, small, large):
    """h264_hidden_size's raw H.264 stream: the same for every container
    that carries it, and seconds of encoding at a large `later`."""
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        streams = []
        for i, (size, frames) in enumerate(((first, small), (later, large))):
            raw = os.path.join(folder, f"{i}.h264")
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            f"testsrc=size={size[0]}x{size[1]}:rate=25", "-frames:v", str(frames), "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", "-profile:v", "baseline", "-preset", "ultrafast", "-bf", "0", "-g", "1000",
                            "-x264-params", f"sps-id={i}:ref=3", raw], check=True, timeout=120)
            with open(raw, "rb") as f:
                streams.append([u for u in _nal_units(f.read()) if u[0] & 31 != 6])  # no SEI
    a, b = streams
    sets_a = [u for u in a if u[0] & 31 in (7, 8)]
    sets_b = [u for u in b if u[0] & 31 in (7, 8)]
    sps_b = next(u for u in sets_b if u[0] & 31 == 7)
    slices_a = [u for u in a if u[0] & 31 in (1, 5)]
    slices_b = [_as_non_idr(u, sps_b) if u[0] & 31 == 5 else u for u in b if u[0] & 31 in (1, 5)]
    code = b"\x00\x00\x00\x01"
    return b"".join(code + u for u in sets_a + sets_b + slices_a + slices_b)


def grey_video(path, frames, size=(64, 48), codec=("-c:v", "libx264", "-qp", "0"), out=(), piped=False, sar=None):
    """A video whose frame i is all grey i (mod 256), encoded by ffmpeg with
    `codec` and the output options `out`; `piped`, written to a pipe, as a
    recorder that cannot seek back writes it (no duration, no index); `sar`,
    "4/3", its pixels' shape."""
    width, height = size
    args = ["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s",
            f"{width}x{height}", "-r", "25", "-i", "-", *codec, "-pix_fmt", "yuv420p"]
    if sar:
        args += ["-vf", f"setsar={sar}"]
    args += list(out)
    data = b"".join(bytes([i % 256]) * (width * height) for i in range(frames))
    if piped:
        suffix = os.path.splitext(path)[1].lstrip(".")
        made = subprocess.run(args + ["-f", suffix, "-"], input=data, capture_output=True, check=True, timeout=120)
        Path(path).write_bytes(made.stdout)
    else:
        subprocess.run(args + [os.fspath(path)], input=data, check=True, timeout=120)
    return str(path)


def claiming_more_frames(path, frames, claimed):
    """An MJPEG AVI of `frames` grey frames (frame i grey i × 20) whose
    headers say it holds `claimed`."""
    import struct

    import cv2
    import numpy

    writer = cv2.VideoWriter(os.fspath(path), cv2.VideoWriter_fourcc(*"MJPG"), 25, (32, 24))
    for i in range(frames):
        writer.write(numpy.full((24, 32, 3), i * 20 % 256, numpy.uint8))
    writer.release()
    data = bytearray(Path(path).read_bytes())
    struct.pack_into("<I", data, data.find(b"avih") + 8 + 16, claimed)  # total frames
    struct.pack_into("<I", data, data.find(b"strh") + 8 + 32, claimed)  # the stream's length
    Path(path).write_bytes(bytes(data))
    return str(path)
