"""Small files that two picture readers read as two different pictures:
Pillow sizes them from one header, another decoder (SDL_image, which pygame's
own loader uses) reads another one of the same file and would make a picture
of a size no header Pillow read declares. Also a GIF whose later frame is
larger than its first, and an ICO that holds a PNG larger than its directory
says. Each returns the bytes of the file."""
import io
import struct
import zlib

from helpers.deflated import zlib_of_rows


def _dib(width, height, bits=32):
    """A bitmap info header (its height counts the mask too)."""
    return struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0)


def tga_by_name(side):
    """70 bytes: a 1 × 1 cursor to Pillow (which looks at the content), a
    side × side 24-bit TGA to a reader that takes a *.tga by its name: the
    TGA's width and height lie in the cursor's entry."""
    head = struct.pack("<HHH", 0, 2, 1)  # reserved, type 2 (cursor), one entry
    # width 1, height 1, colours, reserved, hot spot x, hot spot y (the TGA
    # width), bytes (the TGA height, then 24 bits a pixel), offset of the bitmap
    entry = struct.pack("<BBBBHHII", 1, 1, 0, 0, 0, side, side | 24 << 16, 22)
    bitmap = _dib(1, 1, 32) + b"\x00\x00\xff\xff" + b"\x00" * 4
    return head + entry + bitmap


def xv_two_sizes(side):
    """An XV thumbnail with two size lines: Pillow takes the first (1 × 1),
    another reader the one after #END_OF_COMMENTS."""
    return b"P7 332\n1 1 255\n#END_OF_COMMENTS\n%d %d 255\n\x00" % (side, side)


def ico_two_entries(side):
    """An ICO with two entries of a 1 × 1 directory square: Pillow shows the
    one of fewer colours, another reader the one of most colours, whose own
    header says side × side."""
    small = _dib(1, 1, 32) + b"\x00\x00\xff\xff" + b"\x00" * 4
    large = _dib(side, side, 32)
    first = 6 + 2 * 16
    head = struct.pack("<HHH", 0, 1, 2)
    entries = (struct.pack("<BBBBHHII", 1, 1, 2, 0, 1, 1, len(small), first)
               + struct.pack("<BBBBHHII", 1, 1, 0, 0, 1, 32, len(large), first + len(small)))
    return head + entries + small + large


def _png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def blank_png(width, height):
    """A clear RGBA PNG of any size in a few kilobytes a megapixel (rows of
    zeros, compressed as they are written)."""
    data = zlib_of_rows(b"\x00" * (4 * width + 1), height)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + _png_chunk(b"IDAT", data) + _png_chunk(b"IEND", b""))


def ico_holding_png(width, height):
    """An ICO whose one entry says 16 × 16 and holds a width × height PNG."""
    png = blank_png(width, height)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(png), 22) + png


def _gif_image(side, index):
    """The image blocks (descriptor, LZW data) of a side × side GIF of one
    colour, as Pillow writes them: a few kilobytes for millions of pixels."""
    from PIL import Image

    out = io.BytesIO()
    picture = Image.new("P", (side, side), index)
    picture.putpalette([0, 0, 0, 255, 255, 255] * 128)
    picture.save(out, format="GIF", optimize=False)
    data = out.getvalue()
    flags = data[10]
    at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    while data[at] == 0x21:  # extensions: label, then sub-blocks
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    assert data[at] == 0x2C and data[-1] == 0x3B
    return data[at:-1]


def gif_growing(screen, later):
    """A GIF on a screen × screen screen whose second frame is later × later,
    reaching past it; both decode whole."""
    head = b"GIF89a" + struct.pack("<HHBBB", screen, screen, 0xF7, 0, 0) + bytes([0, 0, 0, 255, 255, 255] * 128)
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    delay = b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
    return head + loop + delay + _gif_image(screen, 0) + delay + _gif_image(later, 1) + b"\x3b"


def cmyk_jpeg(size, cmyk):
    """A JPEG of one CMYK colour, as print work saves it."""
    from PIL import Image

    out = io.BytesIO()
    Image.new("CMYK", size, cmyk).save(out, format="JPEG", quality=95)
    return out.getvalue()


def turned_jpeg(size, orientation):
    """A JPEG stored `size` with an EXIF orientation: red left half, blue right."""
    from PIL import Image

    picture = Image.new("RGB", size, (0, 0, 255))
    picture.paste((255, 0, 0), (0, 0, size[0] // 2, size[1]))
    exif = Image.Exif()
    exif[0x0112] = orientation
    out = io.BytesIO()
    picture.save(out, format="JPEG", quality=95, exif=exif)
    return out.getvalue()


def keyed(format, size):
    """A picture whose left half is its transparent colour (a PNG's colour
    key, a GIF's transparent index) and whose right half is red."""
    from PIL import Image

    width, height = size
    if format == "GIF":
        picture = Image.new("P", size, 0)
        picture.putpalette([0, 255, 0, 255, 0, 0] + [0, 0, 0] * 254)
        picture.paste(1, (width // 2, 0, width, height))
        options = {"transparency": 0}
    else:
        picture = Image.new("RGB", size, (0, 255, 0))
        picture.paste((255, 0, 0), (width // 2, 0, width, height))
        options = {"transparency": (0, 255, 0)}
    out = io.BytesIO()
    picture.save(out, format=format, **options)
    return out.getvalue()


def turned_tiff(size, orientation):
    """A TIFF stored `size` with an orientation tag: its top-left quarter
    red, the rest blue."""
    from PIL import Image

    picture = Image.new("RGB", size, (0, 0, 255))
    picture.paste((255, 0, 0), (0, 0, size[0] // 2, size[1] // 2))
    exif = Image.Exif()
    exif[0x0112] = orientation
    out = io.BytesIO()
    picture.save(out, format="TIFF", exif=exif)
    return out.getvalue()


def palette_png_clear_twin(size):
    """A palette PNG whose left half is an opaque red entry (0) and whose
    right half a clear entry (1) of the same red."""
    from PIL import Image

    width, height = size
    picture = Image.new("P", size, 0)
    picture.putpalette([255, 0, 0, 255, 0, 0, 0, 0, 255] + [0, 0, 0] * 253)
    picture.paste(1, (width // 2, 0, width, height))
    out = io.BytesIO()
    picture.save(out, format="PNG", transparency=bytes([255, 0, 255]))
    return out.getvalue()


def xpm_picture():
    """An 2 × 2 XPM, as X11 programs write one."""
    return (b'/* XPM */\nstatic char *p[] = {\n"2 2 1 1",\n"a c #FF0000",\n"aa",\n"aa"\n};\n')


def qoi_header(width, height):
    """A QOI file's header declaring width × height, and its end mark."""
    return b"qoif" + width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([4, 0]) + bytes(7) + b"\x01"
