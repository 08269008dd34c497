"""Programs that stand in for ffmpeg and ffprobe on PATH: stand_in() puts
a shim named after the program in a folder of its own, which runs one of
these with the arguments the library gave the program.

    python stand_ins.py STAND-IN [ITS OWN ARGUMENTS...] PROGRAM-ARGUMENTS...
"""
import json
import os
import resource
import shlex
import subprocess
import sys
import time


def stand_in(folder, program, name, *own):
    """`folder` (made if missing) holding `program`, which runs the stand-in
    `name` with its own arguments `own`, then the program's -> folder."""
    folder.mkdir(exist_ok=True)
    shim = folder / program
    command = [sys.executable, os.path.abspath(__file__), name, *map(str, own)]
    shim.write_text("#!/bin/sh\nexec " + " ".join(map(shlex.quote, command)) + ' "$@"\n')
    shim.chmod(0o755)
    return folder


def logging_ffmpeg(*argv):
    """Logs its arguments and whether its standard input is /dev/null (a
    JSON line per call to FAKE_LOG), then acts as FAKE_MODE says: "ok"
    writes an output of one frame, "fail" writes half of it and exits 1,
    "short" reports two frames and writes one, "progress" reports ten
    frames first. Asked to read a video back, it counts the frames it wrote
    there."""
    mode = os.environ.get("FAKE_MODE", "ok")
    stdin, null = os.fstat(0), os.stat(os.devnull)
    with open(os.environ["FAKE_LOG"], "a") as log:
        print(json.dumps({"argv": list(argv), "stdin_null": (stdin.st_rdev, stdin.st_ino) == (null.st_rdev, null.st_ino)}),
              file=log)
    if "null" in argv:
        with open(argv[argv.index("-i") + 1]) as video:
            print(f"frame={video.read().count('frame')}\nprogress=end")
        return 0
    frames = {"progress": 10, "short": 2}.get(mode, 1)
    for frame in range(1, frames):
        print(f"frame={frame}\nfps=0.0\nprogress=continue", flush=True)
    print(f"frame={frames}\nprogress=end", flush=True)
    with open(argv[-1], "w") as out:
        out.write({"fail": "partial", "short": "frame"}.get(mode, "frame" * frames))
    return 1 if mode == "fail" else 0


def spoiling_ffmpeg(ffmpeg, *argv):
    """Runs the real `ffmpeg`, then spoils what it wrote as SPOIL says and
    exits 0 all the same: a stand-in for an encode that ends on a full
    disk. Reading a video back is the real program's."""
    argv = list(argv)
    if "null" in argv:
        os.execv(ffmpeg, [ffmpeg, *argv])
    subprocess.run([ffmpeg, *argv])
    spoil, output = os.environ["SPOIL"], argv[-1]
    if spoil == "cut":
        os.truncate(output, 8192)
    elif spoil == "half":
        os.truncate(output, os.path.getsize(output) // 2)
    elif spoil == "trailer":
        say(f"Error writing trailer of {output}: No space left on device")
    elif spoil == "close":
        say(f"Error closing file {output}: No space left on device")
    elif spoil == "close, newer form":  # the muxer's own prefix in place of the name
        print("[out#0/mp4 @ 0x55d0c0a1b2c0] Error closing file: No space left on device", file=sys.stderr)
    elif spoil == "echo":  # nothing spoilt: the output's name echoed in two pieces, read apart
        echo = f"Output #0, mp4, to '{output}':\n".encode()
        cut = echo.index(b"Error clos") + 10
        os.write(2, echo[:cut])
        time.sleep(0.2)
        os.write(2, echo[cut:])
    return 0


def say(line):
    """A line on standard error as ffmpeg writes one: a name in it is its
    bytes, whether or not they are UTF-8."""
    os.write(2, os.fsencode(line + "\n"))


def peak_ffprobe(ffprobe, peak, *argv):
    """Runs the real `ffprobe`, then writes its peak resident size (KiB) to
    the file `peak`."""
    done = subprocess.run([ffprobe, *argv], close_fds=False)  # the video it is handed is an open file
    with open(peak, "w") as f:
        f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
    return done.returncode


STAND_INS = {program.__name__: program for program in (logging_ffmpeg, spoiling_ffmpeg, peak_ffprobe)}

if __name__ == "__main__":
    sys.exit(STAND_INS[sys.argv[1]](*sys.argv[2:]))
