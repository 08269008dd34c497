"""Deflated data of any size in a moment: the pixels of the huge pictures
and tiles the tests make are one row over and over."""
import struct
import zlib

_PIECE = 1 << 20  # the bytes of rows deflated once, then repeated


def zlib_of_rows(row, count):
    """The zlib stream (a PNG's IDAT, a deflated TIFF tile) of `row`
    repeated `count` times. Deflating a gigabyte of rows takes seconds; so a
    megabyte's worth is deflated once, ending at a full flush (so it is
    byte-aligned and refers to nothing before it), and that piece repeated;
    the rows left over end the stream. A megabyte of rows still takes about
    a kilobyte."""
    per_piece = max(1, _PIECE // len(row))
    pieces, rest = divmod(count, per_piece)
    rows = row * per_piece

    def deflated(data, mode):
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        return packer.compress(data) + packer.flush(mode)

    checksum = 1
    for _ in range(pieces):
        checksum = zlib.adler32(rows, checksum)
    checksum = zlib.adler32(row * rest, checksum)
    body = deflated(rows, zlib.Z_FULL_FLUSH) * pieces + deflated(row * rest, zlib.Z_FINISH)
    return b"\x78\xda" + body + struct.pack(">I", checksum)
