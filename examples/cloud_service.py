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
import json
import os
import shutil
import sys
import threading
import time
import urllib.parse

from material_archives import PASSWORD_SETTING, make_material_psd, write_encrypted_zip

__all__ = ["CloudService", "Handler", "make_sample_root"]

_FILTER_KEYS = ("category_id", "movie_id", "type")


# ---------------------------------------------------------------------------
# the sample library
# ---------------------------------------------------------------------------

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

class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "druv-cloud/1"
    protocol_version = "HTTP/1.1"

    @property
    def service(self):
        return self.server.service

    def log_message(self, format, *args):  # the service keeps its own log
        pass

    # -- replies

    def _reply(self, status, body, content_type="application/json; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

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
                if self.service.pause(interval):
                    return
                self.wfile.write(data[i:i + 1])
        except OSError:  # the client gave up
            pass

    def extra_route(self, path, params):
        """-> bool: whether a route of a subclass answered this request,
        given its path ("/api/list-material/", "/files/102.png") and its data
        (a JSON object) or query ({name: value}). The service itself has
        none; the tests add the routes of a failing service this way."""
        return False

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
        path = urllib.parse.urlsplit(self.path).path
        if self.extra_route(path, data):
            return
        endpoint = path[len("/api/"):]
        if self.service.delay:
            self.service.pause(self.service.delay)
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
        query = {key: values[0] for key, values in urllib.parse.parse_qs(parts.query).items()}
        if self.extra_route(path, query):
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
    A subclass serves more routes with a ``handler`` of its own.
    """

    handler = Handler

    def __init__(self, root=None, port=0, token=None, delay=0.0, password=None, drip=0.0):
        self._own_root = root is None
        self._held = None  # a root of its own says who owns it: a run killed leaves it to the next to remove
        if root is None:
            from host.leftovers import owned_folder

            root, self._held = owned_folder("druv-cloud-", "云素材服务的样本库")
            make_sample_root(root, password)
        self.root = root
        self.token = token
        self.delay = float(delay)
        self.drip = float(drip)
        self.requests = []
        self.replies = {}
        self._stopping = threading.Event()
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), self.handler)
        self._server.daemon_threads = True
        self._server.service = self
        self._thread = None
        self.reset()

    # -- life

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, name="druv-cloud", daemon=True)
        self._thread.start()
        return self

    def pause(self, seconds):
        """-> bool: waits `seconds`, or until the service stops, and says
        whether it stopped."""
        return self._stopping.wait(seconds)

    def stop(self):
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        if self._thread is not None:
            self._thread.join(10)
        if self._own_root:
            shutil.rmtree(self.root, ignore_errors=True)
            if self._held is not None:
                os.close(self._held)
                self._held = None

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
