"""What a killed run leaves in the temporary folder, removed by the next
one. A folder a run makes there (a video's frames, a session's scratch work
folder, the loopback service's library) says who owns it: a file in it
names the process and holds a lock that the system lets go when the
process ends, however it ends (SIGKILL included, which runs no clean-up).
A later run removes every such folder whose lock is free.

    folder, held = owned_folder("druv-frames-", "what it is for")
    ... at its end: remove the folder, then os.close(held)
    sweep_temporary_folder()   # -> (folders, bytes) removed
"""
import fcntl
import os
import shutil
import tempfile

from .options import VIDEO_SUFFIXES

OWNER = ".druv-owner"  # in an owned folder: its owner's process id and what it is for, locked while it runs


def owned_folder(prefix, owner):
    """(a new folder `prefix`… in the temporary folder, the descriptor that
    holds it); the lock goes with the descriptor's close."""
    folder = tempfile.mkdtemp(prefix=prefix)
    fd = os.open(os.path.join(folder, OWNER), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)  # a file just made: nobody else holds it
        # written once locked: a sweep takes an empty file for an owner still starting
        os.write(fd, f"{os.getpid()}\n{owner}\n".encode("utf-8", "surrogateescape"))
    except BaseException:
        os.close(fd)
        shutil.rmtree(folder, ignore_errors=True)
        raise
    return folder, fd


def user_video(path, folder):
    """A finished video the user saved into a session's scratch folder
    (where the save dialog shows it, not among the session's own clips):
    it outlives the session, killed or not."""
    name = os.path.basename(path)
    return (os.path.dirname(path) == folder and not name.startswith(".")
            and os.path.splitext(name)[1].lower() in VIDEO_SUFFIXES)


# the folders runs own in the temporary folder, and what of each outlives its owner
OWNED = {"druv-frames-": None, "druv-storyboard-": user_video, "druv-cloud-": None}


def sweep_temporary_folder(owned=OWNED):
    """Removes the folders of the temporary folder whose owner has ended
    -> (folders, bytes) removed. A folder that names no owner, or whose
    owner still runs or is only starting, is left alone; what `owned`
    keeps of a folder stays (and the folder with it)."""
    folders = size = 0
    try:
        entries = [e for e in os.scandir(tempfile.gettempdir()) if e.name.startswith(tuple(owned))]
    except OSError:
        return 0, 0
    for entry in entries:
        keep = next(k for prefix, k in owned.items() if entry.name.startswith(prefix))
        try:
            fd = os.open(os.path.join(entry.path, OWNER), os.O_RDWR | os.O_NOFOLLOW)
        except OSError:  # no owner said, or no folder: not ours to judge
            continue
        try:
            if not os.read(fd, 4096).strip():
                continue
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:  # its owner runs
                continue
            size += remove(entry.path, keep)
            folders += 1
        finally:
            os.close(fd)
    return folders, size


def remove(folder, keep=None):
    """Removes `folder` but what keep(path, folder) keeps -> the bytes
    removed."""
    removed = 0
    for root, dirs, names in os.walk(folder, topdown=False):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            if keep is not None and keep(path, folder):
                continue
            try:
                length = os.lstat(path).st_size
                os.remove(path)
                removed += length
            except OSError:
                pass
        for name in dirs:
            try:
                os.rmdir(os.path.join(root, name))
            except OSError:
                pass
    try:
        os.rmdir(folder)
    except OSError:
        pass
    return removed
