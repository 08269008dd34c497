"""Number settings from the environment, read the way mix reads its own
(mix's settings reader): the same text means the same number in both."""
import math
import os
import sys
import threading

__all__ = ["number_setting"]

_said = set()
_said_lock = threading.Lock()


def number_setting(name, default, unit):
    """The setting ``name`` read now: a positive, finite number of seconds
    (``unit`` "s", a float) or a positive whole number of bytes ("bytes",
    an int), as ``float()`` reads the text without its surrounding spaces.
    Unset or empty, it is ``default``; any other text is ignored for
    ``default`` and said once for that name and text on standard error."""
    if unit not in ("s", "bytes"):
        raise ValueError("unit must be 's' or 'bytes'")
    text = os.environ.get(name)
    if text is None or not text.strip():
        return _typed(default, unit)
    try:
        value = float(text.strip())
    except ValueError:
        value = math.nan
    if math.isfinite(value) and value > 0 and (unit == "s" or value == math.floor(value)):
        return _typed(value, unit)
    with _said_lock:
        first = (name, text) not in _said
        _said.add((name, text))
    if first:
        what, used = ("whole number of bytes", int(default)) if unit == "bytes" else ("number of seconds", format(float(default), "g"))
        print(f"{name}={text!r} is not a positive {what} and is ignored; {used} is used", file=sys.stderr)
    return _typed(default, unit)


def _typed(value, unit):
    return int(value) if unit == "bytes" else float(value)
