"""The loopback material service with the routes of a service that fails:
what the tests (and the request benchmarks) send requests and downloads to
when the client must survive a bad answer.

Under ``/api/test/`` for requests and ``/test/`` for downloads, their
numbers from the data or the query:
``404``; ``slow`` (waits "seconds", default 10); ``not-json`` (an HTML
page); ``truncated`` (the connection closes half way through a declared
body); ``drip`` (a declared JSON body of "size" bytes, default 64, sent
"rate" bytes a second, default 1) and ``drip-headers`` (the same with the
status line and headers dripped too); ``large`` (a body of "size" bytes,
default 1 MiB, with its Content-Length unless "declared" is 0); ``gzip`` (a
JSON list that inflates to "size" bytes, default 1 MiB, sent gzip-encoded
and compressed as it goes out, so a bomb of gigabytes costs the service
nothing until it is read); ``redirect`` (a 302 to ``/test/gzip?size=3``,
the reply ``[0]``, whose own body is such a gzip list of "size" bytes).
"""
import json
import zlib

from cloud_service import CloudService, Handler

PREFIXES = ("/api/test/", "/test/")


class FaultRoutes(Handler):
    def extra_route(self, path, params):
        for prefix in PREFIXES:
            if path.startswith(prefix):
                return self._fault(path[len(prefix):].strip("/"), params)
        return False

    def _fault(self, name, params):
        if name in ("drip", "drip-headers"):
            size = max(int(params.get("size", 64)), 2)
            self._drip(b"[" + b" " * (size - 2) + b"]", float(params.get("rate", 1)),
                       headers_too=name == "drip-headers")
        elif name == "large":
            self._large(int(params.get("size", 1 << 20)), str(params.get("declared", "1")) != "0")
        elif name == "gzip":
            self._gzip(int(params.get("size", 1 << 20)))
        elif name == "redirect":
            self._gzip(int(params.get("size", 1 << 20)), 302, "/test/gzip?size=3")
        elif name == "404":
            self._json(404, {"error": "not found"})
        elif name == "slow":
            self.service.pause(float(params.get("seconds", 10)))
            self._json(200, [])
        elif name == "not-json":
            self._reply(200, b"<html><body>not json</body></html>", "text/html; charset=utf-8")
        elif name == "truncated":
            self._truncated(json.dumps([{"id": i, "name": f"item {i}"} for i in range(50)]).encode())
        else:
            return False
        return True

    def _closing_head(self, headers, status=200):
        """The status line and `headers` ((name, value) pairs) of a reply
        whose end is the connection's end."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def _truncated(self, body):
        self._closing_head([("Content-Type", "application/json"), ("Content-Length", str(len(body)))])
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()

    def _large(self, size, declared):
        self._closing_head([("Content-Type", "application/octet-stream")]
                           + ([("Content-Length", str(size))] if declared else []))
        block = bytes(range(256)) * 256
        try:
            while size > 0:
                piece = block[:size]
                self.wfile.write(piece)
                size -= len(piece)
        except OSError:  # the client stopped reading
            pass

    def _gzip(self, size, status=200, location=None):
        self._closing_head(([("Location", location)] if location else [])
                           + [("Content-Type", "application/json"), ("Content-Encoding", "gzip")], status)
        squeeze = zlib.compressobj(9, zlib.DEFLATED, 31)
        block = b"0," * (1 << 19)
        try:
            self.wfile.write(squeeze.compress(b"["))
            for _ in range(max(size - 3, 0) // len(block)):
                self.wfile.write(squeeze.compress(block))
            self.wfile.write(squeeze.compress(b"0]") + squeeze.flush())
        except OSError:  # the client stopped reading
            pass


class FaultyService(CloudService):
    """CloudService (same arguments) that also serves the routes above."""

    handler = FaultRoutes
