"""What runs leave in the temporary folder, as the next run meets it: the
folders a run owns there (a video's frames, a session's scratch work
folder, the loopback service's library) are left alone while their owner
runs, and removed once it has ended however it ended, but for a video the
user saved into a scratch work folder."""
import os
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from helpers import EXAMPLES
from helpers.processes import python_env

OWNER = textwrap.dedent("""
    import os, sys
    sys.path.insert(0, {examples!r})
    from host.leftovers import owned_folder
    folder, held = owned_folder({prefix!r}, "测试的主人")
    for name in {files!r}:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"x" * 1000)
    print(folder, flush=True)
    sys.stdin.read()  # runs until the test ends it
""")

# what each owner keeps in its folder, and what of it outlives the owner
OWNED = {
    "druv-frames-": (["frame_0001.png", "frame_0002.png"], []),
    "druv-storyboard-": (["我的视频.mp4", "素材/backdrop0.avi", ".druv-1234.tmp.mp4", "storyboard.json"],
                         ["我的视频.mp4"]),
    "druv-cloud-": (["files/101.zip", "files/102.png", "data.json"], []),
}


def start_owner(tmp, prefix, files):
    """A process that owns a folder `prefix`… in `tmp` holding `files` ->
    (the process, the folder)."""
    code = OWNER.format(examples=str(EXAMPLES), prefix=prefix, files=files)
    proc = subprocess.Popen([sys.executable, "-c", code], env=python_env({"TMPDIR": str(tmp)}),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return proc, Path(proc.stdout.readline().strip())


def left(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


@pytest.mark.parametrize("prefix", list(OWNED))
def test_a_folder_is_swept_only_once_its_owner_has_ended(tmp_path, monkeypatch, prefix):
    """While its owner runs, a sweep (the next session's start) leaves its
    folder whole; once the owner is killed, the sweep removes it, keeping
    only a video the user saved into a scratch work folder."""
    import tempfile

    monkeypatch.syspath_prepend(str(EXAMPLES))
    from host.leftovers import OWNER as OWNER_FILE
    from host.leftovers import sweep_temporary_folder

    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    files, kept = OWNED[prefix]
    proc, folder = start_owner(tmp_path, prefix, files)
    try:
        assert sweep_temporary_folder() == (0, 0)
        assert left(folder) == sorted([OWNER_FILE, *files])  # a running owner's: nothing taken
        owner_size = os.path.getsize(folder / OWNER_FILE)
    finally:
        proc.send_signal(signal.SIGKILL)  # no clean-up of its own
        proc.wait(60)
    assert sweep_temporary_folder() == (1, 1000 * (len(files) - len(kept)) + owner_size)
    assert (left(folder) if folder.exists() else []) == kept
    assert sweep_temporary_folder() == (0, 0)  # what is kept names no owner: never swept
