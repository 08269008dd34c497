"""Loopback stand-in for the cloud material service.

The real service belongs to the platform; this one serves what the cloud
library and the material generation box ask of it, on 127.0.0.1, from a
folder that holds ``service.json`` and the asset files in ``files/``:

``POST /api/<library>-category/``      the library's categories
``POST /api/<library>/``               its records; one category's when the
                                       data names a "category_id"
``POST /api/assign-element-to-player/`` gives a player of "list-player" an
                                       element
``POST /api/list-element/``            the movie's elements
``GET  /files/<name>``                 asset downloads

Requests carry a JSON object; replies are JSON.  Records that hold a
"category_id", "movie_id" or "type" are listed only for requests that ask
for the same value (or do not ask).  The text ``{files}`` in a record's
"file" becomes the service's own download address.

Test routes, under ``/api/test/`` for requests and ``/test/`` for downloads
(their numbers from the data or the query):
``404``, ``slow`` (waits "seconds", default 10), ``not-json`` (an HTML page),
``truncated`` (the connection closes half way through a declared body),
``drip`` (a declared JSON body of "size" bytes, default 64, sent "rate"
bytes a second, default 1), ``drip-headers`` (the same with the status line
and headers dripped too), ``large`` (a body of "size" bytes, default
1 MiB, with its Content-Length unless "declared" is 0) and ``gzip`` (a JSON
list that inflates to "size" bytes, default 1 MiB, sent gzip-encoded and
compressed as it goes out, so a bomb of gigabytes costs the service
nothing until it is read), ``redirect`` (a 302 to ``/test/gzip?size=3``,
the reply ``[0]``, whose own body is such a gzip list of "size" bytes).

``drip`` on the service (``--drip`` alone) makes every API reply a drip at
that many bytes a second, the way a stalled service answers.

``replies`` maps an API endpoint ("list-material/") to a reply sent as it
is, with status 200, in place of the library's own: a service that answers
in the wrong shape.

Every request is logged in ``requests`` (method, path, data, whether a
token came with it (never the token) and the client's port, which tells
a reused connection from a new one).  With a token set, API requests
without ``Authorization: Bearer <token>`` get 401.

The demos and the tests start it; run alone (a sample library in a
temporary folder unless ``--root``)::

    python examples/cloud_service.py --port 8765 --delay 1.5
"""
import argparse
import copy
import hmac
import http.server
import io
import json
import os
import random
import shutil
import struct
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

__all__ = ["CloudService", "make_sample_root", "write_encrypted_zip", "make_material_psd", "PASSWORD_SETTING"]

# Where the material archive password comes from when none is given.
PASSWORD_SETTING = "DRUV_MATERIAL_PASSWORD"

_FILTER_KEYS = ("category_id", "movie_id", "type")


# ---------------------------------------------------------------------------
# material archives: a PSD in a password-protected ZIP
# ---------------------------------------------------------------------------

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


def _picture(path, colour, label_colour=(255, 255, 255, 255), size=(160, 120)):
    from PIL import Image, ImageDraw

    img = Image.new("RGBA", size, colour)
    draw = ImageDraw.Draw(img)
    draw.ellipse((size[0] // 4, size[1] // 4, 3 * size[0] // 4, 3 * size[1] // 4), fill=label_colour)
    img.save(path, format="PNG")


def make_sample_root(folder, password=None):
    """Fill ``folder`` with a sample library and return it: categories,
    materials (a material archive, pictures, a record without an asset),
    players and elements.  The archive is encrypted with ``password`` (by
    default the ``DRUV_MATERIAL_PASSWORD`` setting)."""
    if password is None:
        password = os.environ.get(PASSWORD_SETTING, "")
    files = os.path.join(folder, "files")
    os.makedirs(files, exist_ok=True)
    write_encrypted_zip(os.path.join(files, "101.zip"), {"material/猫咪.psd": make_material_psd()}, password)
    _picture(os.path.join(files, "102.png"), (200, 60, 60, 255))
    _picture(os.path.join(files, "103.png"), (60, 140, 200, 255))
    _picture(os.path.join(files, "201.png"), (40, 150, 70, 255))
    _picture(os.path.join(files, "11.png"), (230, 180, 200, 255))
    data = {
        "libraries": {
            "list-material": {
                "categories": [{"id": 1, "name": "人物"}, {"id": 2, "name": "场景"}],
                "records": [
                    {"id": 101, "name": "猫咪", "file": "{files}/101.zip", "category_id": 1,
                     "info": json.dumps({"layer_visibility": {}})},
                    {"id": 102, "name": "red apple", "file": "{files}/102.png", "category_id": 1},
                    {"id": 103, "name": "蓝色气球", "file": "{files}/103.png", "category_id": 1},
                    {"id": 201, "name": "森林", "file": "{files}/201.png", "category_id": 2},
                    {"id": 202, "name": "待上传的场景", "file": "", "category_id": 2},
                ],
            },
            "list-player": {
                "categories": [{"id": 1, "name": "主角"}],
                "records": [
                    {"id": 1, "name": "小明", "element": None, "category_id": 1},
                    {"id": 2, "name": "小红", "element": {"id": 11, "name": "女孩"}, "category_id": 1},
                ],
            },
        },
        "elements": [
            {"id": 11, "name": "女孩", "use": 0},
            {"id": 12, "name": "森林", "use": 1},
            {"id": 13, "name": "red apple", "use": 0},
        ],
    }
    with open(os.path.join(folder, "service.json"), "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=2)
    return folder


# ---------------------------------------------------------------------------
# the HTTP service
# ---------------------------------------------------------------------------

class _Handler(http.server.BaseHTTPRequestHandler):
    server_version = "druv-cloud/1"
    protocol_version = "HTTP/1.1"

    @property
    def service(self):
        return self.server.service

    def log_message(self, format, *args):  # the service keeps its own log
        pass

    # -- replies

    def _reply(self, status, body, content_type="application/json; charset=utf-8", declared=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if declared is None else declared))
        if declared is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        if declared is not None:
            self.wfile.flush()
            self.close_connection = True

    def _json(self, status, value):
        try:
            body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        except UnicodeEncodeError:  # a lone surrogate travels as a JSON escape
            body = json.dumps(value).encode("ascii")
        self._reply(status, body)

    def _drip(self, body, rate, headers_too=False):
        """Sends a 200 reply with a declared body, `rate` bytes a second,
        until it is all out or the client has gone."""
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode("ascii")
        self.close_connection = True
        data = head + body
        if not headers_too:
            self.wfile.write(head)
            data = body
        interval = 1.0 / max(float(rate), 1e-3)
        try:
            for i in range(len(data)):
                if self.service._stopping.wait(interval):
                    return
                self.wfile.write(data[i:i + 1])
        except OSError:  # the client gave up
            pass

    def _large(self, size, declared):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if declared:
            self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        block = bytes(range(256)) * 256
        try:
            while size > 0:
                piece = block[:size]
                self.wfile.write(piece)
                size -= len(piece)
        except OSError:  # the client stopped reading
            pass

    def _gzip(self, size, status=200, location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        squeeze = zlib.compressobj(9, zlib.DEFLATED, 31)
        block = b"0," * (1 << 19)
        try:
            self.wfile.write(squeeze.compress(b"["))
            for _ in range(max(size - 3, 0) // len(block)):
                self.wfile.write(squeeze.compress(block))
            self.wfile.write(squeeze.compress(b"0]") + squeeze.flush())
        except OSError:  # the client stopped reading
            pass

    def _test_route(self, name, params):
        seconds = float(params.get("seconds", 10))
        rate = float(params.get("rate", 1))
        if name in ("drip", "drip-headers"):
            size = max(int(params.get("size", 64)), 2)
            self._drip(b"[" + b" " * (size - 2) + b"]", rate, headers_too=name == "drip-headers")
        elif name == "large":
            self._large(int(params.get("size", 1 << 20)), str(params.get("declared", "1")) != "0")
        elif name == "gzip":
            self._gzip(int(params.get("size", 1 << 20)))
        elif name == "redirect":
            self._gzip(int(params.get("size", 1 << 20)), 302, "/test/gzip?size=3")
        elif name == "404":
            self._json(404, {"error": "not found"})
        elif name == "slow":
            self.service._stopping.wait(seconds)
            self._json(200, [])
        elif name == "not-json":
            self._reply(200, b"<html><body>not json</body></html>", "text/html; charset=utf-8")
        elif name == "truncated":
            body = json.dumps([{"id": i, "name": f"item {i}"} for i in range(50)]).encode()
            self._reply(200, body[: len(body) // 2], declared=len(body))
        else:
            return False
        return True

    # -- requests

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length > 0 else b""
        auth = self.headers.get("Authorization")
        try:
            data = json.loads(raw.decode("utf-8")) if raw.strip() else {}
        except ValueError:
            data = None
        self.service._log("POST", self.path, data, auth is not None, self.client_address[1])
        if not self.path.startswith("/api/"):
            return self._json(404, {"error": "unknown path"})
        if not self.service._authorized(auth):
            return self._json(401, {"error": "unauthorized"})
        if not isinstance(data, dict):
            return self._json(400, {"error": "the body must be a JSON object"})
        endpoint = urllib.parse.urlsplit(self.path).path[len("/api/"):]
        if endpoint.startswith("test/"):
            if self._test_route(endpoint[len("test/"):].strip("/"), data):
                return
        if self.service.delay:
            self.service._stopping.wait(self.service.delay)
        if endpoint in self.service.replies:
            status, reply = 200, self.service.replies[endpoint]
        else:
            status, reply = self.service._answer(endpoint, data, self._files_url())
        if self.service.drip and status == 200:
            return self._drip(json.dumps(reply).encode("ascii"), self.service.drip)
        self._json(status, reply)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        self.service._log("GET", self.path, None, self.headers.get("Authorization") is not None,
                          self.client_address[1])
        path = urllib.parse.unquote(parts.path)
        if path.startswith("/test/"):
            query = {key: values[0] for key, values in urllib.parse.parse_qs(parts.query).items()}
            if self._test_route(path[len("/test/"):].strip("/"), query):
                return
        if path.startswith("/files/"):
            name = path[len("/files/"):]
            if name and "/" not in name and "\\" not in name and name not in (".", ".."):
                file = os.path.join(self.service.root, "files", name)
                if os.path.isfile(file):
                    with open(file, "rb") as f:
                        body = f.read()
                    ctype = "image/png" if name.lower().endswith(".png") else "application/octet-stream"
                    return self._reply(200, body, ctype)
        self._json(404, {"error": "not found"})

    def _files_url(self):
        host, port = self.server.server_address[:2]
        return f"http://{host}:{port}/files"


class CloudService:
    """The service on 127.0.0.1, on a port of its own unless one is given.

    ``root`` is the data folder; without one a sample library is made in a
    temporary folder (removed again by ``stop``).  ``delay`` holds every API
    reply back that many seconds, so a loading overlay can be watched;
    ``drip`` (bytes a second, 0 for none) sends every API reply that slowly.
    """

    def __init__(self, root=None, port=0, token=None, delay=0.0, password=None, drip=0.0):
        self._own_root = root is None
        self.root = root or make_sample_root(tempfile.mkdtemp(prefix="druv-cloud-"), password)
        self.token = token
        self.delay = float(delay)
        self.drip = float(drip)
        self.requests = []
        self.replies = {}
        self._stopping = threading.Event()
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), _Handler)
        self._server.daemon_threads = True
        self._server.service = self
        self._thread = None
        self.reset()

    # -- life

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, name="druv-cloud", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        if self._thread is not None:
            self._thread.join(10)
        if self._own_root:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def url(self):
        """Base URL of the API, the media client's ``DRUV_SERVER_URL``."""
        return f"http://127.0.0.1:{self.port}/api/"

    @property
    def files_url(self):
        return f"http://127.0.0.1:{self.port}/files/"

    def reset(self):
        """Reload the data folder (undoing assignments) and empty the log."""
        with open(os.path.join(self.root, "service.json"), encoding="utf-8") as f:
            self.data = json.load(f)
        self.requests.clear()
        self.replies.clear()

    def posted(self, endpoint=None):
        """The data of the logged API requests, of one endpoint if given."""
        return [entry["data"] for entry in list(self.requests)
                if entry["method"] == "POST" and (endpoint is None or entry["path"] == "/api/" + endpoint)]

    # -- work

    def _log(self, method, path, data, with_token, port):
        self.requests.append({"method": method, "path": path, "data": data, "token": with_token, "port": port})

    def _authorized(self, header):
        if not self.token:
            return True
        return header is not None and hmac.compare_digest(header.encode(), f"Bearer {self.token}".encode())

    def _answer(self, endpoint, data, files_url):
        name = endpoint.rstrip("/")
        if name == "list-element":
            return 200, self._listed(self.data.get("elements", []), data, files_url)
        if name == "assign-element-to-player":
            return self._assign(data)
        libraries = self.data.get("libraries", {})
        if name.endswith("-category") and name[: -len("-category")] in libraries:
            return 200, copy.deepcopy(libraries[name[: -len("-category")]].get("categories", []))
        if name in libraries:
            return 200, self._listed(libraries[name].get("records", []), data, files_url)
        return 404, {"error": f"no endpoint {endpoint!r}"}

    def _listed(self, records, data, files_url):
        out = []
        for record in records:
            if any(key in record and data.get(key) is not None and record[key] != data[key]
                   for key in _FILTER_KEYS):
                continue
            record = copy.deepcopy(record)
            if isinstance(record.get("file"), str):
                record["file"] = record["file"].replace("{files}", files_url)
            out.append(record)
        return out

    def _assign(self, data):
        players = self.data.get("libraries", {}).get("list-player", {}).get("records", [])
        player = next((p for p in players if p.get("id") == data.get("player_id")), None)
        element = next((e for e in self.data.get("elements", []) if e.get("id") == data.get("element_id")), None)
        if player is None or element is None:
            return 404, {"error": "no such player or element"}
        player["element"] = {"id": element["id"], "name": element.get("name")}
        return 200, {"ok": True}


def main(argv=None):
    parser = argparse.ArgumentParser(description="Loopback stand-in for the cloud material service.")
    parser.add_argument("--root", help="data folder (service.json and files/) (default: a sample library made "
                        "in a temporary folder)")
    parser.add_argument("--port", type=int, default=8765, help="port on 127.0.0.1 (default: 8765)")
    parser.add_argument("--delay", type=float, default=0.0,
                        help="seconds every API reply is held back (default: 0, none)")
    # the token's value is never shown, not even as a default in --help
    parser.add_argument("--token", help="bearer token to require (default: DRUV_SERVER_TOKEN when set, else none)")
    parser.add_argument("--drip", type=float, default=0.0,
                        help="bytes a second every API reply is sent at (default: 0, all at once)")
    args = parser.parse_args(argv)
    if args.token is None:
        args.token = os.environ.get("DRUV_SERVER_TOKEN")
    service = CloudService(args.root, args.port, args.token, args.delay, drip=args.drip).start()
    print(f"cloud service at {service.url} (files under {service.root})", file=sys.stderr)
    seen = 0
    try:
        while True:
            time.sleep(0.2)
            for entry in service.requests[seen:]:
                print(entry["method"], entry["path"], json.dumps(entry["data"], ensure_ascii=False),
                      file=sys.stderr)
            seen = len(service.requests)
    except KeyboardInterrupt:
        pass
    finally:
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
