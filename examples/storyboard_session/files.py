"""How the session writes a file into its work folder: beside its final
name, then moved into place, so a later run finds each file whole or not
at all; a write that fails names the file and why."""
import contextlib
import errno
import os
import re
import uuid


@contextlib.contextmanager
def beside(path):
    """A temporary path beside `path`, with its suffix (writers pick the
    format by it), moved to `path` once the body is done; removed when the
    body raises. An OSError names `path` (a write that fails on a full disk
    names no file, and the temporary's name means nothing to the user)."""
    folder, name = os.path.split(path)
    tmp = os.path.join(folder, f".{uuid.uuid4().hex}.tmp{os.path.splitext(name)[1]}")
    try:
        yield tmp
        os.replace(tmp, path)
    except BaseException as exc:
        with contextlib.suppress(OSError):
            os.remove(tmp)
        if isinstance(exc, OSError) and exc.filename in (None, tmp, os.fsencode(tmp)):
            raise OSError(exc.errno, exc.strerror or str(exc), path) from exc
        raise


# The names of the files written beside their final name, by the session
# (beside) and by the library and the media module (".druv-" and a hex
# token, the final suffix kept): hidden, a hex token, ".tmp".
TEMPORARY = re.compile(r"\.(?:druv-)?[0-9a-f]{8}(?:[0-9a-f]{24})?\.tmp(?:\.[^./]*)?")


def sweep_temporaries(folder):
    """Removes what a session killed while it wrote left in its work
    `folder` (the temporaries of its writes, never moved into place) ->
    (files, bytes) removed. Only while the folder is held (FolderLock): no
    other session writes there then, so every temporary is a dead one's."""
    files = size = 0
    for root, folders, names in os.walk(folder):
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(root, f))]
        for name in names:
            if TEMPORARY.fullmatch(name):
                path = os.path.join(root, name)
                with contextlib.suppress(OSError):
                    length = os.lstat(path).st_size
                    os.remove(path)
                    files, size = files + 1, size + length
    return files, size


def write_text(path, text, errors="strict"):
    with beside(path) as tmp:
        with open(tmp, "w", encoding="utf-8", errors=errors) as f:
            f.write(text)


def failed_write(exc):
    """The line that says a write failed: which file and why (never an
    empty reason)."""
    why = exc.strerror or str(exc) or type(exc).__name__
    line = f"写入失败：{exc.filename}：{why}" if exc.filename else f"写入失败：{why}"
    return line.encode("utf-8", "backslashreplace").decode("utf-8")  # a name may hold any byte


class FolderInUse(Exception):
    """Another session holds the work folder; the text is the line to say."""


class FolderLock:
    """The work folder held by this session: an exclusive lock on a file in
    it, which the system lets go when the process ends however it ends (a
    killed session leaves the file, never the lock). It holds the holder's
    process id, for the line the next session says."""

    NAME = ".druv-session.lock"

    def __init__(self, folder):
        import fcntl

        path = os.path.join(folder, self.NAME)
        where = os.fsencode(folder).decode("utf-8", "backslashreplace")  # a name may hold any byte
        self.fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            holder = os.read(self.fd, 32).decode("ascii", "replace").strip() or "?"
            self.release()
            raise FolderInUse(f"工作文件夹 {where} 正被另一个会话使用（进程 {holder}）：等它结束，或换一个 --folder")
        except OSError as exc:
            if exc.errno not in (errno.ENOLCK, errno.EOPNOTSUPP, errno.ENOTSUP):
                self.release()
                raise
            # a file system that keeps no locks: the session runs unguarded rather than not at all
            print(f"注意：工作文件夹 {where} 所在的文件系统不支持加锁，请勿同时在这里开第二个会话", flush=True)
        except BaseException:
            self.release()
            raise
        with contextlib.suppress(OSError):  # the id only helps the line above; a full disk may refuse it
            os.ftruncate(self.fd, 0)
            os.write(self.fd, f"{os.getpid()}\n".encode())

    def release(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
