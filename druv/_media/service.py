"""The request client of the material service."""
import json
import os
import urllib.parse

import requests

from .settings import number_setting

_DEFAULT_SERVER_URL = "http://127.0.0.1:8765/api/"
# Far above any real reply: the cap is for a service gone wrong.
_DEFAULT_REPLY_MAX_BYTES = 32 << 20


def _redact(url):
    """The URL without any user:password part, for messages."""
    parts = urllib.parse.urlsplit(url)
    if parts.username is None and parts.password is None:
        return url
    host = parts.hostname or ""
    if parts.port:
        host += f":{parts.port}"
    return urllib.parse.urlunsplit(parts._replace(netloc=host))


class _CastClient:
    """JSON-over-HTTP client of the material service.

    Every request is a POST of a JSON object to base URL + endpoint; the
    reply is decoded JSON.  A token, when set, travels in the
    Authorization header and is never shown.  ``timeout`` is the whole
    request's time, from the name lookup to the reply's last byte, and
    ``max_bytes`` the most a reply may hold once inflated.  The requests of
    one client share its connections; mix's bounded exchange sends them,
    the way it sends downloads.
    """

    def __init__(self, base_url=None, token=None, timeout=None, max_bytes=None):
        self.base_url = base_url or os.environ.get("DRUV_SERVER_URL") or _DEFAULT_SERVER_URL
        self._token = token if token is not None else (os.environ.get("DRUV_SERVER_TOKEN") or None)
        if timeout is None:
            timeout = number_setting("DRUV_SERVER_TIMEOUT", 30.0, "s")
        if max_bytes is None:
            max_bytes = number_setting("DRUV_REPLY_MAX_BYTES", _DEFAULT_REPLY_MAX_BYTES, "bytes")
        self.timeout = float(timeout)
        self.max_bytes = int(max_bytes)
        self._session = None

    def __repr__(self):
        return f"<union_cast_handler {_redact(self.base_url)!r}>"

    def _url(self, postfix):
        postfix = str(postfix or "").replace("\\", "/")
        if "://" in postfix or any(seg in (".", "..") for seg in postfix.split("/")):
            raise ValueError(f"bad endpoint: {postfix!r}")
        return self.base_url.rstrip("/") + "/" + urllib.parse.quote(postfix.lstrip("/"), safe="/-_.~")

    def cast_movie(self, postfix="", data=None):
        """POST ``data`` to the endpoint ``postfix``; return the decoded reply.

        Raises requests' HTTPError for an error status, ValueError for a
        reply that is not JSON, TimeoutError for one not complete within
        the client's time and requests' own errors for network failures.
        An empty reply body gives None.
        """
        from druv import mix  # at call time: mix imports this module while it starts

        url = self._url(postfix)
        headers = {"Accept": "application/json"}
        if self._token:
            headers["Authorization"] = "Bearer " + self._token
        if self._session is None:
            self._session = mix._request_session()
        reply, body = mix._read_reply(
            self._session, "POST", url, {"json": {} if data is None else data, "headers": headers},
            self.timeout, self.max_bytes, what=f"the request to {_redact(url)}",
            time_setting="DRUV_SERVER_TIMEOUT", size_setting="DRUV_REPLY_MAX_BYTES")
        if reply.status_code >= 400:
            raise requests.HTTPError(
                f"{reply.status_code} {reply.reason} from {_redact(url)}", response=reply
            )
        if not body.strip():
            return None
        try:
            return json.loads(body)
        except ValueError:
            raise ValueError(f"reply from {_redact(url)} is not JSON") from None


def union_cast_handler():
    """A fresh client of the material service (settings read now)."""
    return _CastClient()
