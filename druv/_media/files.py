"""Paths, files and the programs the stand-in runs."""
import contextlib
import functools
import hashlib
import os
import shutil
import uuid

from .records import 列表

# The package folder: resources and assets are found from it.
_PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

def _is_path_like(path):
    # os.path.exists(3) would test file descriptor 3, so only real path
    # values are looked at.
    return isinstance(path, (str, bytes, os.PathLike)) and os.fspath(path) not in ("", b"")


def 路径(*部分):
    """Join path parts in order; the result is a str."""
    return os.path.join(*(os.fspath(p) for p in 部分))


def 是否存在(path):
    return _is_path_like(path) and os.path.exists(path)


def 是否文件夹(path):
    return _is_path_like(path) and os.path.isdir(path)


def 是否视频(path):
    """True when the name ends in a video suffix; the content is not read."""
    if not _is_path_like(path):
        return False
    # mix's video suffixes, from the video door's table of kinds: a file the
    # dialogs offer as a video is one here too
    from .. import mix  # at the call: mix imports the media module as it starts

    return os.path.splitext(os.fsdecode(path))[1].lower() in mix.视频文件后缀


def 新建文件夹(path):
    """Make the folder and any missing parents; an existing folder is fine."""
    os.makedirs(path, exist_ok=True)
    return os.fspath(path)


def _is_file(entry):
    """Whether a folder entry is a regular file (or a link to one). A link
    that loops or cannot be looked through is not, as Path.is_file says;
    the test stats the entry and follows no link any further."""
    try:
        return entry.is_file()
    except OSError:
        return False


def 遍历文件夹(文件夹):
    """Names (not paths) of the regular files in the folder, sorted."""
    with os.scandir(文件夹) as entries:
        names = [e.name for e in entries if _is_file(e)]
    return 列表(sorted(names))


def 删除(path):
    """Remove a file, a link or an empty folder.

    Returns False when there was nothing to remove.  A folder that still
    holds files is refused (OSError) rather than emptied: callers only
    ever mean to drop single cache files.
    """
    if not _is_path_like(path):
        return False
    if os.path.islink(path) or os.path.isfile(path):
        os.remove(path)
        return True
    if os.path.isdir(path):
        os.rmdir(path)
        return True
    return False


def make_sure_dir(file_path):
    """Make the folder that will hold ``file_path``; a bare name needs none."""
    folder = os.path.dirname(os.fspath(file_path))
    if folder:
        os.makedirs(folder, exist_ok=True)


def _resource_dir():
    base = os.environ.get("DRUV_RESOURCE_DIR") or os.path.join(_PACKAGE_DIR, "resources")
    return os.path.abspath(base)


def create_resource_path(name):
    """Path of the resource ``name``.

    An absolute path (what the file dialogs pick) is returned as it is.  A
    relative name is resolved in the resource folder and must stay inside
    it, so a name such as ``../x`` raises ValueError.
    """
    name = os.fspath(name)
    if os.path.isabs(name):
        return name
    base = _resource_dir()
    path = os.path.normpath(os.path.join(base, name))
    if os.path.commonpath([base, path]) != base:
        raise ValueError(f"resource name leaves the resource folder: {name!r}")
    return path


def file_to_md5(path):
    """Hex MD5 of the file's content (a cache key, not a security check)."""
    # fspath first: open() takes an int for a file descriptor it then closes
    path = os.fspath(path)
    digest = hashlib.md5(usedforsecurity=False)
    with open(path, "rb") as f:
        for chunk in iter(functools.partial(f.read, 1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def random_str():
    """A fresh name made of 32 hex digits, safe as a file name."""
    return uuid.uuid4().hex


@contextlib.contextmanager
def _atomic_output(final_path):
    """Yield a temporary path beside ``final_path`` and move it into place
    only when the body succeeds, so a failed write never leaves a partial
    file under the final name. An OSError names the final file (a write
    that fails on a full disk names none, and the temporary name means
    nothing to whoever reads the error)."""
    final_path = os.fspath(final_path)
    folder = os.path.dirname(os.path.abspath(final_path))
    tmp = os.path.join(folder, f".druv-{uuid.uuid4().hex}.tmp")
    try:
        os.makedirs(folder, exist_ok=True)
        # Not mkstemp: its 0600 mode would stay on the finished file.
        os.close(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
    except OSError as exc:
        raise OSError(exc.errno, exc.strerror or str(exc), final_path) from exc
    try:
        yield tmp
        os.replace(tmp, final_path)
    except BaseException as exc:
        with contextlib.suppress(OSError):
            os.remove(tmp)
        if isinstance(exc, OSError) and exc.errno is not None and exc.filename in (None, tmp):
            raise OSError(exc.errno, exc.strerror or str(exc), final_path) from exc
        raise


def _run_child(argv, **how):
    """subprocess.run(argv, **how) for a program of the stand-in's, started
    as a child that ends with this process: a host killed while espeak-ng
    or ffmpeg runs leaves neither running on its own."""
    from druv import mix  # at call time: mix imports the stand-in while it starts

    return mix._run_child(argv, **how)


def _tool(env_name, default):
    """Full path of a program: the setting `env_name` names it, else `default`
    on the PATH."""
    exe = os.environ.get(env_name) or default
    found = shutil.which(exe)
    if not found:
        raise RuntimeError(f"{exe} is needed but was not found (set {env_name} to its path)")
    return found
