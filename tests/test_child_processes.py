"""The programs the library and the media stand-in run (ffmpeg for a video
and for audio, espeak-ng for speech) end with the process that started
them, however it ends: a host killed while one runs leaves none running on
its own. And the one helper that starts them (mix._run_child) as a caller
meets it: its streams, its time limit, its memory cap, nothing of the host
handed on."""
import os
import signal
import subprocess
import sys

import pytest

from helpers.processes import alive, python_env, sleeping_program, wait_until


# what starts each program: the video export, speech, audio that is no WAV
STARTS = {
    "render_video": ("ffmpeg", "from druv import mix; mix.render_video({frames!r}, {out!r}, 30)"),
    "朗读": ("espeak-ng", "from druv import media; media.朗读('你好', 保存位置={out!r})"),
    "抓取音频": ("ffmpeg", "from druv import media; media.抓取音频({sound!r})"),
    "_run_child": ("sleeper", "from druv import mix; mix._run_child([{program!r}])"),
}


@pytest.mark.slow
@pytest.mark.parametrize("thread", [False, True], ids=["main thread", "worker thread"])
@pytest.mark.parametrize("start", list(STARTS))
def test_a_child_ends_with_the_process_that_started_it(tmp_path, start, thread):
    """The starter, killed with SIGKILL (no clean-up of its own runs) while
    its program runs, from its main thread or a worker (the session
    exports on a background task): the program is killed too."""
    name, call = STARTS[start]
    bin_dir = tmp_path / "bin"
    program = sleeping_program(bin_dir, name)
    (tmp_path / "frames").mkdir()
    (tmp_path / "sound.mp3").write_bytes(b"\0" * 64)
    code = call.format(frames=str(tmp_path / "frames"), out=str(tmp_path / "out.mp4" if name == "ffmpeg" else
                                                               tmp_path / "out.wav"),
                       sound=str(tmp_path / "sound.mp3"), program=str(program))
    if thread:
        code = "import threading\ndef work():\n    " + code.replace("; ", "\n    ") + \
               "\nt = threading.Thread(target=work)\nt.start()\nt.join()"
    env = python_env({"PATH": f"{bin_dir}{os.pathsep}{os.environ['PATH']}", "DRUV_ESPEAK": str(bin_dir / name),
                      "DRUV_FFMPEG": str(bin_dir / name)})
    starter = subprocess.Popen([sys.executable, "-c", code], env=env, cwd=tmp_path, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    pid_file = bin_dir / f"{name}.pid"
    child = None
    try:
        assert wait_until(lambda: pid_file.exists() and pid_file.read_text().strip(), 120), "the program never started"
        child = int(pid_file.read_text())
        assert alive(child)
        starter.send_signal(signal.SIGKILL)
        starter.wait(timeout=60)
        assert wait_until(lambda: not alive(child), 20), f"{name} ({child}) runs on after its starter was killed"
    finally:
        starter.kill()
        starter.wait(timeout=60)
        if child is not None and alive(child):
            os.kill(child, signal.SIGKILL)


def test_run_child_takes_what_subprocess_run_takes(mix, tmp_path):
    """Input through a pipe, both outputs kept, a stream to a file, the
    exit status and a signal's as subprocess says them."""
    done = mix._run_child(["sh", "-c", "cat; echo err >&2; exit 3"], input=b"x" * 300_000, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    assert (done.returncode, len(done.stdout), done.stderr) == (3, 300_000, b"err\n")
    with open(tmp_path / "out.txt", "wb") as out:
        done = mix._run_child(["echo", "in a file"], stdout=out, stderr=subprocess.DEVNULL)
    assert (done.returncode, done.stdout, (tmp_path / "out.txt").read_bytes()) == (0, None, b"in a file\n")
    assert mix._run_child(["sh", "-c", "kill -TERM $$"]).returncode == -signal.SIGTERM
    with pytest.raises(FileNotFoundError):
        mix._run_child([str(tmp_path / "no such program")])
    (tmp_path / "not-executable").write_text("#!/bin/sh\n")
    with pytest.raises(PermissionError):
        mix._run_child([str(tmp_path / "not-executable")])


def test_run_child_kills_the_child_at_its_time_limit(mix, tmp_path):
    program = sleeping_program(tmp_path / "bin", "sleeper")
    with pytest.raises(subprocess.TimeoutExpired):
        mix._run_child([str(program)], timeout=1)
    assert not alive(int((tmp_path / "bin" / "sleeper.pid").read_text()))


def test_run_child_caps_the_childs_memory(mix):
    """An allocation past the cap fails in the child (however much the
    machine has); under it the same child runs."""
    grab = [sys.executable, "-c", "bytearray(400 * 1024 * 1024)"]
    assert mix._run_child(grab, stderr=subprocess.PIPE, max_memory=300 * 1024 * 1024).returncode != 0
    assert mix._run_child(grab, max_memory=2 * 1024 * 1024 * 1024).returncode == 0


def test_a_child_gets_no_descriptor_and_no_signal_setting_of_the_host(mix, tmp_path):
    """A descriptor the host left inheritable (a lock file's, say, which would
    keep the lock while the child lives) stays with the host, unless it is
    handed on; a signal the interpreter ignores (SIGPIPE) is the program's
    default again."""
    fd = os.open(tmp_path / "lock", os.O_RDWR | os.O_CREAT)
    os.set_inheritable(fd, True)
    try:
        held = mix._run_child([sys.executable, "-c", f"import os; os.fstat({fd})"], stderr=subprocess.DEVNULL)
        ignored = mix._run_child(["grep", "SigIgn", "/proc/self/status"], stdout=subprocess.PIPE)
    finally:
        os.close(fd)
    assert held.returncode != 0, "the child holds the host's descriptor"
    fd = os.open(tmp_path / "lock", os.O_RDONLY)
    try:  # handed on when asked for, as an open file the child reads
        passed = mix._run_child([sys.executable, "-c", f"import os; os.fstat({fd})"], pass_fds=[fd])
    finally:
        os.close(fd)
    assert passed.returncode == 0
    assert int(ignored.stdout.split()[-1], 16) & (1 << (signal.SIGPIPE - 1)) == 0
