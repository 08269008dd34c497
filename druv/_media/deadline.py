"""Whole-request deadlines for the media stand-in's client.

requests' time limit applies to each read, so a service that sends a byte
now and then keeps a request going for as long as it likes.  Inside
``with Deadline(seconds) as d:`` every socket the thread connects is shut
down once the time is up, which ends whatever read or connect waits on it;
``d.expired`` then tells the caller that what it received was cut off.

The sockets are met through the interpreter's audit event
"socket.connect" on the connecting thread, and duplicated: the deadline
shuts down its own copy, never a number the client may have closed and the
process reused meanwhile.
"""
import socket
import sys
import threading

__all__ = ["Deadline"]

_local = threading.local()
_install_lock = threading.Lock()
_installed = False


def _audit(event, args):
    if event != "socket.connect":
        return
    deadlines = getattr(_local, "deadlines", None)
    if not deadlines:
        return
    for deadline in deadlines:
        deadline._watch(args[0])


def _install():
    global _installed
    with _install_lock:
        if not _installed:
            sys.addaudithook(_audit)  # for the process's life: hooks cannot be removed
            _installed = True


def _shut(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:  # not connected yet, or already closed by the peer
        pass


class Deadline:
    def __init__(self, seconds):
        self.seconds = float(seconds)
        self.expired = False
        self._sockets = []
        self._lock = threading.Lock()
        self._done = False
        self._timer = None

    def __enter__(self):
        _install()
        self._timer = threading.Timer(self.seconds, self._expire)
        self._timer.daemon = True
        self._timer.start()
        _local.__dict__.setdefault("deadlines", []).append(self)
        return self

    def __exit__(self, *exc):
        self._timer.cancel()
        _local.deadlines.remove(self)
        with self._lock:
            self._done = True
            for sock in self._sockets:
                sock.close()
            self._sockets.clear()
        return False

    def _watch(self, sock):
        try:
            copy = sock.dup()
        except OSError:
            return
        with self._lock:
            if self._done:
                copy.close()
                return
            self._sockets.append(copy)
            if self.expired:
                _shut(copy)

    def _expire(self):
        with self._lock:
            if self._done:
                return
            self.expired = True
            for sock in self._sockets:
                _shut(sock)
