"""Small picture files whose content says more than their header, or other
bytes than a check in front of a decoder reads: a GIF frame behind a byte
the decoder steps over, a PNG whose IHDR is not its first chunk, containers
the program does not open holding large pictures, a TIFF tile far larger
than its picture, lengths of gigabytes (in files mostly hole), a JPEG whose
decoding repeats one scan.

Functions that return bytes make a file whole; those named `sparse_*`
return (pieces, size): the file is `size` bytes of which only the pieces
((offset, bytes)) are written, the rest a hole that takes no room."""
import io
import struct

from helpers.deflated import zlib_of_rows
from helpers.two_readers import _gif_image, _png_chunk, blank_png


def _gif(screen, frames, junk=b""):
    """A GIF on a screen × screen screen (a global palette of 256 entries)
    with `frames`, each the image blocks of _gif_image or (left, top) for a
    1 × 1 dot placed there; `junk` before every frame after the first."""
    head = b"GIF89a" + struct.pack("<HHBBB", screen, screen, 0xF7, 0, 0) + bytes([0, 0, 0, 255, 255, 255] * 128)
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    delay = b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
    body = b""
    for i, frame in enumerate(frames):
        if isinstance(frame, tuple):
            # one pixel: LZW minimum code size 2, the clear code, the index, the end code
            frame = b"\x2c" + struct.pack("<HHHHB", *frame, 1, 1, 0) + b"\x02\x02\x44\x01\x00"
        body += (junk if i else b"") + delay + frame
    return head + loop + body + b"\x3b"


def gif_junk_between_frames(screen, later):
    """A GIF whose second frame, later × later, comes after a byte that is
    no block: the decoder steps over it, a walk of the blocks stops there."""
    return _gif(screen, [_gif_image(screen, 0), _gif_image(later, 1)], junk=b"\x42")


def gif_dot_at(width, height):
    """A 1 × 1 GIF whose second frame is a 1 × 1 dot at (width - 1, height -
    1): the picture grows to width × height."""
    return _gif(1, [(0, 0), (width - 1, height - 1)])


def gif_behind_local_table(later):
    """A 64 × 64 GIF whose second frame has a local colour table of 256
    entries, and whose third frame is later × later."""
    local = _gif_image(64, 1)
    local = local[:9] + bytes([local[9] | 0x87]) + bytes([255, 0, 0] * 256) + local[10:]
    return _gif(64, [_gif_image(64, 0), local, _gif_image(later, 1)])


def _png_with_chunks(width, height, before=()):
    """A clear RGBA PNG with `before` ((type, data) chunks) ahead of its IHDR."""
    png = blank_png(width, height)
    return png[:8] + b"".join(_png_chunk(kind, data) for kind, data in before) + png[8:]


def ico_png_ancillary_first(side):
    """An ICO whose one entry (16 × 16 by its directory) is a side × side PNG
    with an ancillary chunk ahead of its IHDR: bytes 16 to 24 of the entry
    are that chunk's, not the picture's size."""
    png = _png_with_chunks(side, side, [(b"prVt", bytes(16))])
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(png), 22) + png


def _jpeg(side, colour=(200, 40, 40)):
    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", (side, side), colour).save(out, format="JPEG", quality=50)
    return out.getvalue()


def _iptc_head(record, tag, length):
    if length < 0x8000:
        return struct.pack(">BBBH", 0x1C, record, tag, length)
    # a long field as Pillow reads one: the count of length bytes, a byte it skips, the length
    return struct.pack(">BBBBBI", 0x1C, record, tag, 0x84, 0, length)


def _iptc_field(record, tag, data):
    return _iptc_head(record, tag, len(data)) + data


def iptc_holding_jpeg(side):
    """An IPTC/NAA stream declaring a 1 × 1 picture whose data is a side ×
    side JPEG."""
    return (_iptc_field(3, 60, b"\x01\x00") + _iptc_field(3, 20, b"\x01") + _iptc_field(3, 30, b"\x01")
            + _iptc_field(3, 120, b"\x05") + _iptc_field(8, 10, _jpeg(side)))


def icns_holding_png(side):
    """An ICNS whose one entry (512 × 512 by its type) is a side × side PNG."""
    png = blank_png(side, side)
    entry = b"ic09" + struct.pack(">I", 8 + len(png)) + png
    return b"icns" + struct.pack(">I", 8 + len(entry)) + entry


def blp1_holding_jpeg(side):
    """A BLP1 declaring 1 × 1 whose mipmap is a side × side JPEG."""
    jpeg = _jpeg(side)
    head = b"BLP1" + struct.pack("<iIIIii", 0, 0, 1, 1, 5, 0)
    at = len(head) + 16 * 4 * 2 + 4 + len(jpeg)
    offsets = struct.pack("<16I", at, *([0] * 15))
    lengths = struct.pack("<16I", 0, *([0] * 15))
    return head + offsets + lengths + struct.pack("<I", len(jpeg)) + jpeg


def _tiff(width, height, tags, data_at, data):
    """A little-endian grey TIFF: one IFD of `tags` ((tag, type, count,
    value)), then `data` at `data_at`."""
    entries = sorted(tags)
    ifd = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *e) for e in entries) + b"\0\0\0\0"
    head = b"II*\x00" + struct.pack("<I", 8)
    return [(0, head + ifd), (data_at, data)]


def tiff_one_large_tile(side, tile):
    """A side × side grey TIFF of one deflated tile × tile tile (zeros): a
    megabyte that decodes a gigabyte."""
    data = zlib_of_rows(bytes(tile), tile)
    at = 512
    pieces = _tiff(side, side, [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 1, 8), (259, 3, 1, 8),
                                (262, 3, 1, 1), (277, 3, 1, 1), (322, 4, 1, tile), (323, 4, 1, tile),
                                (324, 4, 1, at), (325, 4, 1, len(data))], at, data)
    return pieces[0][1] + bytes(at - len(pieces[0][1])) + data


def sparse_tiff_long_tag(length):
    """A 16 × 16 grey TIFF with a tag of `length` bytes (a hole)."""
    pixels_at, tag_at = 512, 1024
    pieces = _tiff(16, 16, [(256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                            (273, 4, 1, pixels_at), (277, 3, 1, 1), (278, 4, 1, 16), (279, 4, 1, 256),
                            (65000, 7, length, tag_at)], pixels_at, bytes([90]) * 256)
    return pieces, tag_at + length


def sparse_png_long_chunk(length):
    """A 16 × 16 PNG with an ancillary chunk of `length` bytes (a hole)
    between its IHDR and its pixels."""
    png = blank_png(16, 16)
    ihdr_end = 8 + 25
    head = png[:ihdr_end] + struct.pack(">I", length) + b"zzZz"
    tail = b"\0\0\0\0" + png[ihdr_end:]
    return [(0, head), (len(head) + length, tail)], len(head) + length + len(tail)


def sparse_psd_long_resources(length):
    """A 16 × 16 RGB PSD whose image resources take `length` bytes (a hole)."""
    head = b"8BPS\0\1" + bytes(6) + struct.pack(">HIIHH", 3, 16, 16, 8, 3) + b"\0\0\0\0" + struct.pack(">I", length)
    tail = b"\0\0\0\0" + b"\0\0" + bytes(16 * 16 * 3)
    return [(0, head), (len(head) + length, tail)], len(head) + length + len(tail)


def sparse_iptc_long_field(length):
    """An IPTC/NAA stream with a field of `length` bytes (a hole) before its
    picture."""
    head = _iptc_field(3, 60, b"\x01\x00") + _iptc_head(2, 5, length)
    tail = (_iptc_field(3, 20, b"\x10") + _iptc_field(3, 30, b"\x10") + _iptc_field(3, 120, b"\x01")
            + _iptc_field(8, 10, bytes(256)))
    return [(0, head), (len(head) + length, tail)], len(head) + length + len(tail)


def repeated_scan_jpeg(side, size):
    """A side × side progressive grey JPEG of about `size` bytes whose one AC
    scan is repeated: each repetition is a few bytes, and its decoding visits
    every block of the picture again."""
    from PIL import Image

    out = io.BytesIO()
    Image.new("L", (side, side), 128).save(out, format="JPEG", progressive=True, quality=90)
    data = out.getvalue()
    at, scans = 2, []
    while data[at + 1] != 0xD9:  # to the end of the picture
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xDA:  # a scan: its header, then entropy-coded data to the next marker
            end = at + 2 + length
            while not (data[end] == 0xFF and data[end + 1] not in (0x00, *range(0xD0, 0xD8))):
                end += 1
            scans.append((at, end))
            at = end
        else:
            at += 2 + length
    # the last scan: an AC refinement over the whole picture
    start, end = scans[-1]
    scan = data[start:end]
    copies = max(1, (size - len(data)) // len(scan))
    return data[:end] + scan * copies + data[end:]
