"""Material documents the tests make: PSDs built with psd-tools (layers,
groups, layers without pixels, fills), flat documents of any size written
directly, and the password-protected ZIPs that carry them."""
import subprocess
from pathlib import Path

ARCHIVE_PASSWORD = "tEst-pw8"  # the tests' own material password


def psd_layer(parent, name, size, colour=(255, 0, 0, 255), left=0, top=0, visible=True, mode="RGBA"):
    """A pixel layer of one colour on a psd-tools document or group."""
    from PIL import Image

    layer = parent.create_pixel_layer(Image.new(mode, size, colour), name=name, top=top, left=left)
    layer.name = name  # psd-tools writes the Unicode name only once it is set again
    layer.visible = visible
    return layer


def psd_group(parent, name, visible=True):
    group = parent.create_group(name=name)
    group.name = name
    group.visible = visible
    return group


def psd_bytes(psd):
    import io

    buffer = io.BytesIO()
    psd.save(buffer, encoding="utf-8")
    return buffer.getvalue()


# colour modes flat_psd writes: {name: (the header's mode, colour planes)}
FLAT_MODES = {"Grayscale": (1, 1), "RGB": (3, 3), "CMYK": (4, 4), "Lab": (9, 3)}


def flat_psd(width, height, layers, depth=8, mode="RGB"):
    """The bytes of a PSD in a FLAT_MODES mode, RGB unless said (8, 16 or 32
    bits a sample), whose layers are each
    one colour, written directly (run-length rows), so a document of any
    size costs a few megabytes and no pixel buffer to make. layers: (name,
    (left, top, right, bottom), (r, g, b, a)) from the bottom up; names in
    Unicode. A colour "noise" is random bytes in every channel instead
    (seeded), rows of literal runs as editors write them: about 4 bytes a
    pixel in the file (8 at 16 bits). Other modes take the colour's first
    planes (grey: its red; CMYK: red, green, blue and blue again as the
    plates, Lab: its three as they are). A colour "group" or "end of group"
    makes the record that opens a group (above its layers) or closes it
    (below them), of no pixels."""
    import struct

    import numpy

    def run(value, n):  # one row of n equal bytes, PackBits
        row = bytearray()
        while n > 0:
            k = min(n, 128)
            row += bytes((257 - k if k > 1 else 0, value))
            n -= k
        return bytes(row)

    def literal_rows(rows):  # each row as PackBits literal runs of at most 128 bytes
        h, w = rows.shape
        full, rest = divmod(w, 128)
        parts = [numpy.concatenate([numpy.full((h, full, 1), 127, numpy.uint8),
                                    rows[:, :full * 128].reshape(h, full, 128)], axis=2).reshape(h, -1)]
        if rest:
            parts += [numpy.full((h, 1), rest - 1, numpy.uint8), rows[:, full * 128:]]
        return numpy.concatenate(parts, axis=1)

    noise = numpy.random.default_rng(11)

    def planes(values, w, h):  # (channel data of each plane, with its row counts)
        out = []
        w *= depth // 8  # a row's bytes; a sample of 16 bits repeats its byte
        for value in values:
            if value is None:
                encoded = literal_rows(noise.integers(0, 256, (h, w), numpy.uint8)) if w and h else None
                length = encoded.shape[1] if encoded is not None else 0
                out.append(struct.pack(">H", 1) + struct.pack(">H", length) * h +
                           (encoded.tobytes() if encoded is not None else b""))
                continue
            row = run(value, w) if w else b""
            out.append(struct.pack(">H", 1) + struct.pack(">H", len(row)) * h + row * h)
        return out

    mode_number, colour_planes = FLAT_MODES[mode]
    records, data = b"", b""
    sections = {"group": 1, "end of group": 3}
    for name, (left, top, right, bottom), colour in layers:
        section = sections.get(colour) if isinstance(colour, str) else None
        if section:
            left = top = right = bottom = 0
            colour = (0, 0, 0, 0)
        w, h = max(right - left, 0), max(bottom - top, 0)
        r, g, b, a = (None,) * 4 if colour == "noise" else colour
        channels = planes((a, *(r, g, b, b)[:colour_planes]), w, h)
        record = struct.pack(">iiiiH", top, left, bottom, right, colour_planes + 1)
        for channel_id, plane in zip(range(-1, colour_planes), channels):
            record += struct.pack(">hI", channel_id, len(plane))
        pascal = b"x"
        pascal = bytes((len(pascal),)) + pascal
        pascal += bytes(-len(pascal) % 4)
        text = name.encode("utf-16-be")
        unicode = struct.pack(">I", len(name)) + text
        unicode += bytes(-len(unicode) % 4)
        extra = struct.pack(">I", 0) + struct.pack(">I", 0) + pascal + b"8BIMluni" + struct.pack(">I", len(unicode)) + unicode
        if section:
            extra += b"8BIMlsct" + struct.pack(">II", 4, section)
        record += b"8BIMnorm" + bytes((255, 0, 8, 0)) + struct.pack(">I", len(extra)) + extra
        records += record
        data += b"".join(channels)
    info = struct.pack(">h", len(layers)) + records + data
    info += bytes(len(info) % 2)
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    merged = planes((255,) * colour_planes, width, height)
    # the merged image: one compression mark, every plane's row counts, then the rows
    rows = [p[2:2 + 2 * height] for p in merged]
    pixels = [p[2 + 2 * height:] for p in merged]
    image = struct.pack(">H", 1) + b"".join(rows) + b"".join(pixels)
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", colour_planes, height, width, depth,
                                                                    mode_number)
    return header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section + image


def new_psd(width, height, mode="RGBA"):
    from psd_tools import PSDImage

    return PSDImage.new(mode, (width, height))


def psd_without_pixels(parent, name, kind=None):
    """A layer with no pixels and the box (0, 0, 0, 0), as image editors
    save adjustment and fill layers: kind None (an empty layer), "invert",
    "curves" (an adjustment psd-tools composites with scipy) or
    "huesaturation" (two colour ranges shifted, through HSL and HSV)."""
    from psd_tools.constants import Compression, Tag
    from psd_tools.psd.adjustments import CurvesExtraItem, CurvesExtraMarker

    layer = psd_layer(parent, name, (1, 1))
    record = layer._record
    record.top = record.left = record.bottom = record.right = 0
    for channel in layer._channels:
        channel.compression, channel.data = Compression.RAW, b""
    if kind == "invert":
        record.tagged_blocks.set_data(Tag.INVERT)
    elif kind == "curves":
        points = [(0, 0), (128, 200), (255, 255)]
        record.tagged_blocks.set_data(Tag.CURVES, is_map=False, version=1, count_map=1, data=[points],
                                      extra=CurvesExtraMarker(version=4, items=[CurvesExtraItem(0, points)]))
    elif kind == "huesaturation":
        ranges = [[(0, 15, 45, 60), (30, 20, 10)], [(300, 330, 0, 30), (-20, 40, -10)]]
        ranges += [[(60, 90, 120, 150), (5, 0, 0)]] * 4
        record.tagged_blocks.set_data(Tag.HUE_SATURATION, version=2, enable=0, colorization=(0, 0, 0),
                                      master=(10, 20, 5), items=ranges)
    return layer


def psd_fill(parent, name, size, stored, fill, left=0, top=0, visible=True):
    """A solid-colour fill layer whose stored pixels (`stored`) differ from
    its fill colour (`fill`, RGB): psd-tools shows the stored pixels of a
    document as it was saved, and draws the fill once the document counts
    as edited (a visibility flag switched)."""
    from psd_tools.constants import Tag
    from psd_tools.psd.descriptor import Descriptor, Double
    from psd_tools.terminology import Key, Klass

    layer = psd_layer(parent, name, size, stored, left=left, top=top, visible=visible)
    colour = Descriptor(classID=Klass.RGBColor.value)
    for key, value in zip((Key.Red, Key.Green, Key.Blue), fill):
        colour[key.value] = Double(float(value))
    setting = Descriptor(classID=b"null")
    setting[Key.Color.value] = colour
    layer._record.tagged_blocks.set_data(Tag.SOLID_COLOR_SHEET_SETTING, setting)
    return layer


def material_archive(folder, members, password=ARCHIVE_PASSWORD, name="m.zip", stored=False, streamed=False):
    """A ZIP in `folder` made by Info-ZIP's zip -> its path; members maps
    member names to bytes. A streamed archive carries its sizes and CRC
    after the data."""
    folder = Path(folder)
    work = folder / f"zip-{name}"
    work.mkdir()
    for member, data in members.items():
        (work / member).write_bytes(data)
    archive = folder / name
    options = ["-q"] + (["-P", password] if password else []) + (["-0"] if stored else [])
    if streamed:
        with open(archive, "wb") as out:
            subprocess.run(["zip", *options, "-", *members], cwd=work, stdout=out, check=True, timeout=60)
    else:
        subprocess.run(["zip", *options, str(archive), *members], cwd=work, check=True, timeout=60)
    return str(archive)


def member_stored_as(path, method, flags=0):
    """Rewrites the first member's compression method and flag bits, in its
    local header and its central-directory entry, as another tool would
    have written them (AES encryption is method 99 with flag bit 0)."""
    data = bytearray(open(path, "rb").read())
    for signature, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        entry = data.index(signature)
        data[entry + at:entry + at + 2] = flags.to_bytes(2, "little")
        data[entry + at + 2:entry + at + 4] = method.to_bytes(2, "little")
    open(path, "wb").write(data)
    return path
