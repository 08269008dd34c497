"""Names from outside that are no regular file, handed to every entry point
that opens a file from outside, apart from the tests: test_outside_files.py
starts a scenario here in a fresh interpreter, where an entry point that
blocks on a FIFO ends with the process's time-out instead of the test run.

    python outside_files_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what each entry point gave, as JSON
(helpers.processes.say_result); what they print comes before.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import builtins
import contextlib
import io
import os
import threading

from helpers.processes import scenario_main

_OS_OPEN = os.open  # the writers' own, whatever a scenario puts in its place

# Each entry point that opens a file from outside: (the suffix of the name
# it is given, what it is called with the name). What it gives is its
# result's repr, its error, or the reason it returns.
ENTRIES = {
    "picture load": (".png", lambda mix, path: mix._load_picture(path)),
    "picture size": (".png", lambda mix, path: mix._loadable_size(path)),
    "picture frames": (".gif", lambda mix, path: mix._picture_frames(path)),
    "video open": (".mp4", lambda mix, path: mix._open_video(path)[2]),
    "video probed ahead": (".mp4", lambda mix, path: mix._probe_video(path)),
    "derived-file key": (".png", lambda mix, path: mix._file_key(path)),
    "file opened for icons": (".gif", lambda mix, path: mix._open_regular(path)),
    "material archive": (".zip", lambda mix, path: mix.ImageHandler(os.path.dirname(path)).process_zip(
        path + ".png", path, "1")),
    "shot document": (".txt", lambda mix, path: mix.阅读结构化文档(path)),
    "picture info": (".png", lambda mix, path: _media().抓取图片(path)),
    "video info": (".mp4", lambda mix, path: _media().抓取视频(path)),
    "audio": (".wav", lambda mix, path: _media().抓取音频(path)),
}


def _media():
    from druv import media

    return media


def _waiting_writer(fifo):
    """A writer waiting to open `fifo`: let through only when something
    opens the FIFO for reading."""
    writer = threading.Thread(target=lambda: os.close(_OS_OPEN(fifo, os.O_WRONLY)), daemon=True)
    writer.start()
    return writer


def _let_go(fifo, writer):
    """Lets a writer still waiting through -> whether something else had."""
    writer.join(2)  # a writer let through by an open goes on at once
    released = not writer.is_alive()
    if not released:
        os.close(_OS_OPEN(fifo, os.O_RDONLY | os.O_NONBLOCK))
        writer.join()
    return released


@contextlib.contextmanager
def _swapped_at_open(name, fifo):
    """`name` is swapped for the FIFO `fifo` at the first open of it, by
    os.open or by Python's open: after any look at the name before, as a
    name from outside may be swapped between a look and the open. No writer
    comes: an open that waits for one never ends."""
    real = os.open, io.open, builtins.open
    state = {"swapped": False}

    def swap(path):
        if not state["swapped"] and isinstance(path, (str, bytes, os.PathLike)) \
                and os.path.abspath(os.fsdecode(path)) == name:
            state["swapped"] = True
            os.replace(fifo, name)

    def os_open(path, *args, **kwargs):
        swap(path)
        return real[0](path, *args, **kwargs)

    def io_open(file, *args, **kwargs):
        swap(file)
        return real[1](file, *args, **kwargs)

    os.open, io.open, builtins.open = os_open, io_open, io_open
    try:
        yield state
    finally:
        os.open, io.open, builtins.open = real


def _given(work, mix, path):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        try:
            result = repr(work(mix, path))
        except Exception as e:
            result = f"{type(e).__name__}: {e}"
    return result, out.getvalue()


def not_regular(folder, kind):
    """Each entry point given a name, in `folder`, that is no regular file:
    `kind` "fifo" (a writer waiting to open it), "device" (a link to
    /dev/null), "folder", or "swapped" (a regular file swapped for a FIFO
    as it is opened, no writer coming) -> [[entry, what it gave, what it printed, whether a
    writer waiting on the FIFO was let through]]."""
    import pygame

    import druv.mix as mix

    pygame.display.init()
    pygame.display.set_mode((64, 64))
    seen = []
    for entry, (suffix, work) in ENTRIES.items():
        name = os.path.join(folder, entry.replace(" ", "-") + suffix)
        writer, released = None, None
        if kind == "fifo":
            os.mkfifo(name)
            writer = _waiting_writer(name)
        elif kind == "device":
            os.symlink("/dev/null", name)
        elif kind == "folder":
            os.mkdir(name)
        if kind == "swapped":
            with open(name, "wb") as f:
                f.write(b"a file of no kind")
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)
            with _swapped_at_open(name, fifo) as state:
                result, printed = _given(work, mix, name)
            if not state["swapped"]:
                os.remove(fifo)
        else:
            result, printed = _given(work, mix, name)
            if writer is not None:
                released = _let_go(name, writer)
        seen.append([entry, result, printed, released])
    return seen


def handed_on(folder):
    """The open files the door hands on or keeps for later reads ->
    {what: whether its descriptor still does not block}."""
    import fcntl

    from PIL import Image

    import druv.mix as mix

    path = os.path.join(folder, "kept.gif")
    Image.new("P", (8, 8)).save(path)
    opened = mix._open_regular(path)
    frames = mix._picture_frames(path)
    try:
        files = {"file opened for icons": opened, "picture frames": frames._door_file}
        return {what: bool(fcntl.fcntl(f.fileno(), fcntl.F_GETFL) & os.O_NONBLOCK) for what, f in files.items()}
    finally:
        opened.close()
        frames.close()


if __name__ == "__main__":
    scenario_main(not_regular, handed_on)
