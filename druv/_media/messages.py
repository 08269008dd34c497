"""Message lines shown to the user."""
import contextlib
import sys


def 输出(*args):
    """Show one message line to the user on standard output."""
    stream = sys.stdout
    if stream is None:  # windowed Windows builds have no console
        return
    line = " ".join(str(a) for a in args) + "\n"
    try:
        stream.write(line)
    except UnicodeEncodeError:
        # A console that cannot show Chinese still gets a readable line.
        enc = getattr(stream, "encoding", None) or "ascii"
        stream.write(line.encode(enc, "backslashreplace").decode(enc))
    with contextlib.suppress(OSError, ValueError, AttributeError):
        stream.flush()
