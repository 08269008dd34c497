"""Small file systems that fill up: a tmpfs mounted over a test's folder."""
import contextlib
import os
import shutil
import subprocess

import pytest


@contextlib.contextmanager
def mounted_tmpfs(folder, size):
    """A tmpfs of `size` (mount's form: "512k", "2m") at `folder`, unmounted
    afterwards; skips where mounting is not allowed (no root, a container
    without the capability)."""
    folder.mkdir(parents=True, exist_ok=True)
    if shutil.which("mount") is None or os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root and mount(8)")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)],
                       capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {r.stderr.strip()}")
    try:
        yield folder
    finally:
        subprocess.run(["umount", "-l", str(folder)], capture_output=True, timeout=600)


def fill(disk, leave):
    """Fills `disk` up to `leave` bytes free -> the filler's path."""
    st = os.statvfs(disk)
    filler = disk / "filler"
    filler.write_bytes(b"\0" * max(st.f_bavail * st.f_frsize - leave, 0))
    return filler
