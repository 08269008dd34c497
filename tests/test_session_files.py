"""The files a storyboard session writes into its work folder, as a later run
meets them: whole or absent after a disk that filled up, narration kept
apart per voice, one session at a time in a folder, and a recording that
would not fit where its frames go refused before it starts."""
import contextlib
import json
import os
import shutil
import subprocess
import wave

import pytest
from PIL import Image

from helpers.session import HAS_ESPEAK

needs_espeak = pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")


@contextlib.contextmanager
def mounted_tmpfs(folder, size):
    """A tmpfs of `size` at `folder`, unmounted afterwards; skips where
    mounting is not allowed (no root, a container without the capability)."""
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


def lengths(work):
    return [shot["时长"] for shot in json.loads((work / "storyboard.json").read_text(encoding="utf-8"))["分镜"]]


def broken_files(folder):
    """The files under `folder` that are not whole: a WAV with fewer samples
    than its header counts, a picture that does not decode, an empty file,
    a temporary left beside."""
    bad = []
    for path in folder.rglob("*"):
        if not path.is_file():
            continue
        try:
            if path.stat().st_size == 0 or path.name.startswith(".") or path.suffix in (".tmp", ".part"):
                raise ValueError("empty or temporary")
            if path.suffix == ".wav":
                with wave.open(str(path)) as w:
                    if len(w.readframes(w.getnframes())) != w.getnframes() * w.getsampwidth() * w.getnchannels():
                        raise ValueError("cut short")
            elif path.suffix in (".png", ".gif"):
                with Image.open(path) as im:
                    im.load()
        except Exception as exc:
            bad.append(f"{path.relative_to(folder)}: {exc}")
    return bad


@needs_espeak
def test_a_full_disk_leaves_no_broken_file_for_a_later_run(run_demo, tmp_path):
    """The example storyboard on a 2 MB disk with 148 KB free: each write
    that fails is one line naming its file and why, the run ends with
    status 1 without a traceback, nothing broken stays; once space is freed
    the next run on the same folder plays every shot at its full length."""
    args = ("--headless", "--frames", 4, "--folder")
    fresh = run_demo(*args, tmp_path / "fresh", cwd=tmp_path, timeout=300)
    assert fresh.returncode == 0, fresh.stdout[-3000:] + fresh.stderr[-3000:]
    with mounted_tmpfs(tmp_path / "disk", "2m") as disk:
        filler = fill(disk, 148 * 1024)
        work = disk / "work"
        r = run_demo(*args, work, cwd=tmp_path, timeout=300)
        assert r.returncode == 1, r.stdout[-3000:] + r.stderr[-3000:]
        assert "Traceback" not in r.stderr, r.stderr[-3000:]
        failed = [line for line in r.stdout.splitlines() if "No space left on device" in line]
        assert failed, r.stdout[-3000:]
        # a line names the file it could not write (under the work folder) and why
        assert all(str(work) in line for line in failed), failed
        assert not [line for line in r.stdout.splitlines() if line.rstrip().endswith(("：", ":"))], r.stdout
        assert broken_files(work) == []
        filler.unlink()
        again = run_demo(*args, work, cwd=tmp_path, timeout=300)
        assert again.returncode == 0, again.stdout[-3000:] + again.stderr[-3000:]
        assert lengths(work) == lengths(tmp_path / "fresh")
        assert broken_files(work) == []
