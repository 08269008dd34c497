"""Files from outside are opened one way, whichever entry point is given
the name (a picture, a GIF's frames, a video and its probe, the key of what
is made of a file, an icon's file, a material archive, a shot document, the
media stand-in's picture, video and audio objects):
only a regular file is read, a FIFO is never opened (a writer waiting on it
is not let through), a device or a folder is refused in the same words,
and a name swapped for a FIFO as it is opened is judged by what was opened.
What the door hands on is an ordinary descriptor that blocks as any file's
does."""
import pytest

from helpers import RUNNERS
from helpers.processes import run_scenario
from outside_files_runner import ENTRIES

pytestmark = pytest.mark.slow  # fresh interpreters throughout

RUNNER = RUNNERS / "outside_files_runner.py"
ENV = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
WORDS = {"fifo": "a FIFO, not a regular file", "device": "a device, not a regular file",
         "folder": "a folder, not a file", "swapped": "a FIFO, not a regular file"}


@pytest.mark.parametrize("kind", list(WORDS))
def test_what_is_no_regular_file_is_refused_by_every_entry_point(kind, tmp_path):
    # a bound on waiting for an entry point that blocks, not on speed
    seen, _ = run_scenario(RUNNER, "not_regular", {"folder": str(tmp_path), "kind": kind}, env=ENV, timeout=180)
    assert [entry for entry, *_ in seen] == list(ENTRIES)
    problems = []
    for entry, result, printed, released in seen:
        suffix = ENTRIES[entry][0]
        name = str(tmp_path / (entry.replace(" ", "-") + suffix))
        if entry == "video probed ahead":  # it says nothing: a refused video is probed at its open
            ok = result == "None" and printed == ""
        elif entry == "material archive":  # its one line names the archive that does not read
            ok = result == "None" and printed == f"ZIP文件损坏: {name}\n"
        else:
            ok = WORDS[kind] in result + printed
        if released:
            ok = False  # something opened the FIFO that was refused
        if not ok:
            problems.append(f"{entry}: {result!r} {printed!r}{' (its writer let through)' if released else ''}")
    assert not problems, "\n".join(problems)


def test_an_open_file_handed_on_blocks_as_a_files_descriptor_does(tmp_path):
    seen, _ = run_scenario(RUNNER, "handed_on", {"folder": str(tmp_path)}, env=ENV, timeout=120)
    assert seen == {"file opened for icons": False, "picture frames": False}

