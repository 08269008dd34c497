"""Pictures, videos, archives and names from outside, through every entry
point that takes one: the open and save dialogs listing a folder that holds
the input, the cloud columns and the cloud library on the loopback service,
icons, the window icon, layer sprites, components, the material import and
its preview, the thumbnail cache, a video's first frame and the media
stand-in's helpers.

Inputs (tests/runners/outside_inputs_runner.py, INPUTS): pictures of extreme shapes
(N × 1 and 1 × N up to the pixel limit, 1 × 1, a 65535 × 1 GIF), a picture
bomb (a few kilobytes declaring 16 times the pixel limit) and a square at
the limit, 16-bit and palette pictures, files that two readers read as two
pictures (a TGA by name, an XV with two size lines, an ICO with two entries
or holding a larger PNG), a GIF whose later frame is larger than its first,
names that are no regular file (a FIFO, a device, a folder) and a picture
followed by a hole of gigabytes, files whose content does more than a check
in front of a decoder reads (a byte a GIF's decoder steps over, a PNG whose
IHDR is not its first chunk, kinds the program does not open holding larger
pictures, a TIFF tile of a gigabyte, lengths of gigabytes read whole, a JPEG
repeating one scan, a GIF renamed over at its second opening), TIFF and WebP
pictures, pictures turned by EXIF or keyed or of 16-bit grey (shown as
they are shown), GIFs whose later frames grow the picture, PSDs whose groups
nest as deep as an import takes, thin PSDs in material archives, videos of ordinary and
extreme shapes, a video bomb (a few kilobytes of PNG frames at 16 times the
pixel limit) and one whose 16-bit first frame FFmpeg decodes as it opens the
file (half a gigabyte from a megabyte), a video at the limit and ones whose later frames are larger,
or larger and deeper, than their first, a playlist whose name OpenCV's reader of numbered pictures
takes as a pattern (beside a picture bomb it would read), a file of 990 streams, an H.264 stream that
takes a larger size between key frames, H.264 in AVI and Matroska whose key packet carries a larger size
for later frames that are no key frame, and files named with a byte that is not UTF-8, a space, a
leading dash or a newline.

The entry points that read videos run once more with no ffprobe on the PATH.

Each entry point runs in a process of its own, which takes the whole table:
for each input it must make what it makes or, where the input may be turned
down, print the system's line saying so (where it must be turned down, the
line or error saying why: Input.refusal), and keep its peak within
MEMORY_BOUND, reading at most READ_BOUND; a picture it makes is the size
the door reported for the file, and shows as the input says; the process
exits 0. Each input's seconds are recorded, never asserted. An input that ends the process is
recorded with its signal, and the runner starts again after it, so one run
names every input that fails."""
import json
import re
import signal
import subprocess
import sys
import time

import pytest

import outside_inputs_runner as runner
from helpers.once import made_once
from helpers import RUNNERS
from helpers.processes import python_env

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "outside_inputs_runner.py"
MIB = 1 << 20
# What one input may take (and a process before its first input or after its
# last) before it counts as hung, as a heap that an input damaged can leave
# it: a bound on waiting, far above what an input takes.
INPUT_DEADLINE = 120


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """The inputs, made once for the whole run: each test runs its own
    entry, side by side with the others across the run's workers, on
    copies where an input is changed as it is read."""
    return made_once(tmp_path_factory, "outside-inputs", lambda folder: runner.make_inputs(str(folder)))


def ended_by(returncode):
    if returncode == "hang":
        return "hang"
    if returncode < 0:
        return f"killed by {signal.Signals(-returncode).name}"
    return f"exit status {returncode}"


def last_words(stderr):
    """What a dying process said about where it died: its fatal error or
    the C library's complaint, and the innermost Python frame."""
    lines = [line.strip() for line in stderr.splitlines()]
    said = [line for line in lines if line.startswith("Fatal Python error") or line.endswith("Aborted")
            or any(word in line for word in ("malloc", "free()", "corrupted", "terminate called", "double free"))]
    frames = [line for line in lines if line.startswith("File ")]
    return "; ".join(said[:2] + frames[:1]) or stderr.strip()[-300:]


def read_log(log):
    if not log.exists():
        return []
    # the last line may be cut short where the process died writing it
    return [json.loads(line) for line in log.read_text(encoding="utf-8").splitlines() if line.endswith("}")]


def run_process(args, env, cwd, log, errors):
    """Runs the runner until it exits, or kills it once it has logged
    nothing for INPUT_DEADLINE -> its exit status, or "hang"."""
    with open(errors, "w") as stderr:
        process = subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=stderr)
    seen, since = None, time.monotonic()
    while process.poll() is None:
        time.sleep(0.2)
        records = read_log(log)
        last = records[-1] if records else None
        if last != seen:
            seen, since = last, time.monotonic()
        elif time.monotonic() - since > INPUT_DEADLINE:
            process.kill()
            process.wait()
            return "hang"
    return process.returncode


def run_entry(entry, inputs, tmp_path):
    """{index of the input: its outcome record}, and how the last process
    ended where it did not end well after its last input."""
    wanted = runner.inputs_for(entry)
    env = python_env({"HOME": str(tmp_path), "LC_ALL": "C", "MALLOC_ARENA_MAX": "2",
                      "DRUV_SERVER_URL": "http://127.0.0.1:9", "DRUV_SERVER_TIMEOUT": "5", "DISPLAY": "",
                      "WAYLAND_DISPLAY": ""})
    results, start, tail = {}, 0, ""
    while start <= wanted[-1]:
        log, errors = tmp_path / f"from-{start}.jsonl", tmp_path / f"from-{start}.stderr"
        returncode = run_process([sys.executable, str(RUNNER), entry, str(inputs), str(log), str(start)], env,
                                 tmp_path, log, errors)
        stderr = errors.read_text(errors="replace")
        records = read_log(log)
        results.update((record["end"], record) for record in records if "end" in record)
        begun = [record["begin"] for record in records if "begin" in record and record["begin"] not in results]
        if begun:  # the process ended inside this input: the rest go on in a new one
            results[begun[-1]] = {"outcome": ended_by(returncode), "detail": last_words(stderr), "lines": [],
                                  "growth": None}
            start = begun[-1] + 1
            continue
        if returncode != 0:
            tail = f"{ended_by(returncode)} outside any input: {stderr.strip()[-600:]}"
        break
    return results, tail


@pytest.mark.parametrize("entry", list(runner.ENTRIES))
def test_outside_inputs_end_nothing_and_cost_a_bounded_peak(entry, inputs, tmp_path):
    results, tail = run_entry(entry, inputs, tmp_path)
    problems = [tail] if tail else []
    for index in runner.inputs_for(entry):
        item = runner.INPUTS[index]
        record = results.get(index, {"outcome": "never run", "detail": "", "lines": [], "growth": None})
        allowed = {"ok", "refused"} if runner.may_refuse(entry, item) else {"ok"}
        said = " ".join(record["lines"]) + " " + record["detail"]
        if runner.must_refuse(entry, item):
            allowed = {"refused"} if re.search(item.refusal, said) else set()
        growth, read = record["growth"], record.get("read")
        if record["outcome"] not in allowed or growth is not None and growth > runner.MEMORY_BOUND \
                or read is not None and read > runner.READ_BOUND:
            peak = "" if growth is None else f", peak +{growth / MIB:.0f} MiB (bound {runner.MEMORY_BOUND // MIB})"
            peak += "" if read is None else f", read {read / MIB:.0f} MiB (bound {runner.READ_BOUND // MIB})"
            allowed = " or ".join(sorted(allowed)) or f"refused saying {item.refusal!r}"
            problems.append(f"{item.label}: {record['outcome']} (allowed: {allowed}){peak}; "
                            f"{record['detail']} {record['lines']}")
    assert not problems, f"{entry}:\n" + "\n".join(problems)
