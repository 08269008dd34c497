"""File names as a folder listing gives them, through every place a path
reaches a native library (OpenCV, pygame's image and font loading and
saving) or an outside program (ffmpeg, espeak-ng): a byte that is not UTF-8
(a surrogate escape in Python's str), a space, a leading dash, a newline,
a protocol's name in front.
Each case runs in a fresh interpreter, where a crash is an exit status, and
must end with the file read or written under its own name."""
import json
import os
import shutil
import subprocess
import sys

import pytest

from helpers import DEMO, RUNNERS
from helpers.processes import python_env, said_result

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "names_runner.py"

HAS_FFMPEG = shutil.which("ffmpeg") is not None
HAS_ESPEAK = shutil.which("espeak-ng") is not None

NAMES = {
    "plain": "name",
    "not UTF-8": os.fsdecode(b"n\xffme"),
    "space": "a name",
    "leading dash": "-name",
    "newline": "a\nname",
    "protocol": "file:name",  # FFmpeg reads "file:" in front of a name as the protocol, not the name
}

class Starts(str):
    """Equal to a text that starts with it."""

    def __eq__(self, other):
        return isinstance(other, str) and other.startswith(self)

    __hash__ = str.__hash__


# What each case of names_runner makes of files that carry the name (NAME in
# what it lists); a case that needs a program it cannot find is skipped.
CASES = {
    "video info": {"size": [32, 24], "frames": 10},
    # a plainly named video: only the derived frame's folder holds the name
    "video icon": {"type": "video", "size": [32, 24], "first frame saved": True, "updated": True,
                   "plain size": [16, 8]},
    "video sized before it opens": {"size": [400, 300], "opened": False, "why": Starts("400 × 300 = 120000 pixels")},
    "layer sprite of a video": [["video", [32, 24]]],
    # the big one shows a palette copy
    "picture icon": {"sizes": [[40, 20], [30, 10]], "refreshed": [True, [40, 20]], "state size": [30, 10]},
    "component": {"size": [40, 20], "swapped": True, "refreshed": True, "saved": [40, 20], "mirrored": [40, 20],
                  "listing": ["NAME", "NAME mirrored.png", "NAME saved.png", "NAME.png"]},
    "thumbnail": [120, 60],
    "font": {"font file": "NAME/NAME.ttf", "drew a line": True},
    "video export": {"rendered": True, "written": True, "videos": ["NAME.mp4"]},
    "audio through ffmpeg": pytest.approx(0.1, abs=0.01),
    "speech": {"saved": "NAME/NAME.wav", "listing": ["NAME", "NAME.wav"]},
}
NEEDS = {"video export": HAS_FFMPEG, "audio through ffmpeg": HAS_FFMPEG, "speech": HAS_ESPEAK}


def run(argv, folder, env=None):
    """A fresh interpreter in `folder` with these arguments; what it prints
    may hold any byte of the names."""
    return subprocess.run([sys.executable, *argv], cwd=str(folder), env=python_env(env), capture_output=True,
                          text=True, errors="backslashreplace", timeout=600)


@pytest.mark.parametrize("name", NAMES.values(), ids=NAMES.keys())
@pytest.mark.parametrize("case", CASES)
def test_a_name_reaches_the_library_whole(tmp_path, case, name):
    if not NEEDS.get(case, True):
        pytest.skip("needs ffmpeg and espeak-ng")
    r = run([str(RUNNER), "name_reaches", json.dumps({"case": case, "name": name})], tmp_path)
    assert r.returncode == 0, (r.returncode, r.stdout[-2000:], r.stderr[-3000:])
    made, _ = said_result(r.stdout)
    assert made == CASES[case]


# The demos: the session's work folder (its generated media, frames and
# video) and the temporary folder of the others carry the name.
DEMOS = {
    "storyboard session": ["--frames=6", "--folder={name}", "--video={name}/{name}.mp4", "--out={name}/{name}.png"],
    "icons": ["--icons", "--frames=6", "--out={name}/{name}.png"],
    "archives": ["--archives", "--frames=6", "--out={name}/{name}.png"],
}


@pytest.mark.skipif(not (HAS_FFMPEG and HAS_ESPEAK), reason="needs ffmpeg and espeak-ng")
@pytest.mark.parametrize("name", NAMES.values(), ids=NAMES.keys())
@pytest.mark.parametrize("demo", DEMOS)
def test_a_name_in_the_demos_folders(tmp_path, demo, name):
    os.mkdir(tmp_path / name)
    temporary = os.path.join(str(tmp_path), name, "tmp")
    os.mkdir(temporary)
    argv = [a.format(name=name) for a in DEMOS[demo]]
    r = run([str(DEMO), *argv], tmp_path, env={"TMPDIR": temporary})
    assert r.returncode == 0, (r.returncode, r.stdout[-2000:], r.stderr[-3000:])
    made = [name + ".png", name + ".mp4"] if demo == "storyboard session" else [name + ".png"]
    assert set(made) <= set(os.listdir(tmp_path / name)), r.stdout[-2000:]
