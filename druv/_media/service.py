"""The request client of the material service."""
import os
import urllib.parse

import requests

from .deadline import Deadline as _Deadline
from .records import _number

_DEFAULT_SERVER_URL = "http://127.0.0.1:8765/api/"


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
    request's time, from connect to the reply's last byte.
    """

    def __init__(self, base_url=None, token=None, timeout=None):
        self.base_url = base_url or os.environ.get("DRUV_SERVER_URL") or _DEFAULT_SERVER_URL
        self._token = token if token is not None else (os.environ.get("DRUV_SERVER_TOKEN") or None)
        if timeout is None:
            timeout, _ = _number(os.environ.get("DRUV_SERVER_TIMEOUT"), 30.0)
        self.timeout = float(timeout) if float(timeout) > 0 else 30.0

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
        url = self._url(postfix)
        headers = {"Accept": "application/json"}
        if self._token:
            headers["Authorization"] = "Bearer " + self._token
        with _Deadline(self.timeout) as deadline:
            try:
                reply = requests.post(url, json={} if data is None else data, headers=headers, timeout=self.timeout)
            except requests.RequestException as e:
                if not deadline.expired:
                    raise
                cut_off = e
            else:
                cut_off = None
        if deadline.expired:
            raise TimeoutError(f"the request to {_redact(url)} took longer than {self.timeout:g} s") from cut_off
        if reply.status_code >= 400:
            raise requests.HTTPError(
                f"{reply.status_code} {reply.reason} from {_redact(url)}", response=reply
            )
        if not reply.content.strip():
            return None
        try:
            return reply.json()
        except ValueError:
            raise ValueError(f"reply from {_redact(url)} is not JSON") from None


def union_cast_handler():
    """A fresh client of the material service (settings read now)."""
    return _CastClient()
