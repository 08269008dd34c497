"""Material archives as the cloud service hands them out: a small layered
PSD in a ZIP whose members are encrypted with a password (the traditional
PKWARE cipher, the one ``zipfile`` reads). The loopback service's sample
library, the demos, the tests and the benchmarks make theirs here.
"""
import io
import os
import random
import struct
import zlib

__all__ = ["PASSWORD_SETTING", "make_material_psd", "write_encrypted_zip"]

# The setting that holds the password of the material archives: the
# archive reader's, and the sample library's when it is given none.
PASSWORD_SETTING = "DRUV_MATERIAL_PASSWORD"


def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


_CRC = _crc_table()


class _ZipCrypto:
    """The traditional PKWARE stream cipher, the one encryption ``zipfile``
    can read."""

    def __init__(self, password):
        self.k0, self.k1, self.k2 = 0x12345678, 0x23456789, 0x34567890
        for b in password:
            self._update(b)

    def _update(self, b):
        self.k0 = _CRC[(self.k0 ^ b) & 0xFF] ^ (self.k0 >> 8)
        self.k1 = ((self.k1 + (self.k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        self.k2 = _CRC[(self.k2 ^ (self.k1 >> 24)) & 0xFF] ^ (self.k2 >> 8)

    def encrypt(self, data):
        out = bytearray(len(data))
        for i, b in enumerate(data):
            t = (self.k2 | 2) & 0xFFFF
            out[i] = b ^ (((t * (t ^ 1)) >> 8) & 0xFF)
            self._update(b)
        return bytes(out)


def write_encrypted_zip(path, members, password):
    """Write a ZIP whose members ({name: bytes}) are deflated and encrypted
    with ``password`` (bytes or ASCII text); the file appears complete or
    not at all."""
    if isinstance(password, str):
        password = password.encode("ascii")
    buf = io.BytesIO()
    central = []
    dos_time, dos_date = 0, (2024 - 1980) << 9 | 1 << 5 | 1
    for name, data in members.items():
        raw_name = name.encode("utf-8")
        crc = zlib.crc32(data) & 0xFFFFFFFF
        squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = squeeze.compress(data) + squeeze.flush()
        cipher = _ZipCrypto(password)
        # 11 filler bytes, then the CRC's high byte, which readers check. The
        # filler is drawn from a generator seeded by the member, so the same
        # archive comes out every time: with a fresh draw, one wrong password
        # in 256 would pass that one-byte check and the tests would flicker.
        filler = random.Random(raw_name + b"\0" + password + b"\0" + data)
        header = bytes(filler.getrandbits(8) for _ in range(11)) + bytes([crc >> 24])
        body = cipher.encrypt(header) + cipher.encrypt(packed)
        flags = 0x1 | 0x800  # encrypted, UTF-8 names
        offset = buf.tell()
        buf.write(struct.pack("<4s5H3L2H", b"PK\x03\x04", 20, flags, 8, dos_time, dos_date, crc, len(body),
                              len(data), len(raw_name), 0))
        buf.write(raw_name)
        buf.write(body)
        central.append(struct.pack("<4s6H3L5H2L", b"PK\x01\x02", 20, 20, flags, 8, dos_time, dos_date, crc,
                                   len(body), len(data), len(raw_name), 0, 0, 0, 0, 0o100644 << 16, offset)
                       + raw_name)
    start = buf.tell()
    for entry in central:
        buf.write(entry)
    buf.write(struct.pack("<4s4H2LH", b"PK\x05\x06", 0, 0, len(central), len(central), buf.tell() - start,
                          start, 0))
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "wb") as f:
        f.write(buf.getvalue())
    os.replace(tmp, path)


def make_material_psd(size=(240, 320)):
    """A small layered PSD (bytes): a background, a group "身体" holding
    "头" and "躯干", and a top-level "尾巴"."""
    from PIL import Image, ImageDraw
    from psd_tools import PSDImage
    from psd_tools.api.layers import Group, PixelLayer

    w, h = size
    psd = PSDImage.new("RGBA", size)

    def shape(box, colour, ellipse=True):
        layer = Image.new("RGBA", (box[2] - box[0], box[3] - box[1]), (0, 0, 0, 0))
        draw = ImageDraw.Draw(layer)
        (draw.ellipse if ellipse else draw.rectangle)((0, 0, layer.width - 1, layer.height - 1), fill=colour)
        return layer, box[1], box[0]

    def add(parent, name, box, colour, ellipse=True):
        img, top, left = shape(box, colour, ellipse)
        # the name setter also writes the Unicode name that readers prefer
        PixelLayer.frompil(img, parent, "layer", top, left).name = name

    add(psd, "背景", (0, 0, w, h), (235, 225, 200, 255), ellipse=False)
    body = Group.new(psd, "身体")
    add(body, "躯干", (w // 4, h // 3, 3 * w // 4, 5 * h // 6), (200, 120, 60, 255))
    add(body, "头", (w // 3, h // 12, 2 * w // 3, h // 3 + 10), (230, 160, 90, 255))
    add(psd, "尾巴", (3 * w // 4 - 20, 2 * h // 3, w - 10, 2 * h // 3 + 30), (120, 70, 30, 255))
    out = io.BytesIO()
    psd.save(out, encoding="utf-8")  # the Unicode names are what readers show
    return out.getvalue()
