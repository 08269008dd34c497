"""The files a storyboard session writes into its work folder, as a later run
meets them: whole or absent after a disk that filled up, narration kept
apart per voice, one session at a time in a folder, and a recording that
would not fit where its frames go refused before it starts."""
import errno
import json
import os
import shutil
import subprocess
import wave

import pytest
from PIL import Image

from helpers.disks import fill, mounted_tmpfs
from helpers.session import HAS_ESPEAK

needs_espeak = pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")


def lengths(work):
    return [shot["时长"] for shot in json.loads((work / "storyboard.json").read_text(encoding="utf-8"))["分镜"]]


def broken_files(folder):
    """The files under `folder` that are not whole: a WAV with fewer samples
    than its header counts, a picture that does not decode, an empty file,
    a temporary left beside."""
    bad = []
    for path in folder.rglob("*"):
        if not path.is_file() or path.name == ".druv-session.lock":  # the folder's lock, empty or not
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


@pytest.mark.slow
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


def traced_writes(log, folder):
    """(the files under `folder` opened for writing, the renames there as
    {source: target}) from an strace log of open, openat, creat and the
    renames."""
    import codecs
    import re

    def path(quoted):
        return os.fsdecode(codecs.escape_decode(quoted.encode("latin-1"))[0])

    opened, moved = set(), {}
    call = re.compile(r'(open|openat|creat)\((?:AT_FDCWD, |\d+, )?"((?:[^"\\]|\\.)*)"(?:, ([A-Z_|]+))?')
    renamed = re.compile(r'rename(?:at2?)?\((?:AT_FDCWD, )?"((?:[^"\\]|\\.)*)", (?:AT_FDCWD, )?"((?:[^"\\]|\\.)*)"')
    inside = str(folder) + os.sep
    for line in log.read_text("latin-1").splitlines():
        m = renamed.search(line)
        if m:
            moved[path(m.group(1))] = path(m.group(2))
            continue
        m = call.search(line)
        if m and (m.group(1) == "creat" or re.search(r"O_WRONLY|O_RDWR", m.group(3) or "")):
            opened.add(path(m.group(2)))
    return {p for p in opened if p.startswith(inside)}, {a: b for a, b in moved.items() if b.startswith(inside)}


@pytest.mark.slow
@needs_espeak
@pytest.mark.skipif(shutil.which("strace") is None, reason="strace not installed")
def test_every_file_the_session_writes_is_written_beside_and_moved(tmp_path):
    """A kill mid-write leaves the old file or none: each file the session
    writes in its work folder (narration, clause sounds, pictures, clips,
    derived frames, the records, the video, the last frame), on a first run
    and on a second that writes some again, is opened for writing under
    another name only and moved onto its own. The system calls of the
    session and of every program it runs say so, whatever library writes."""
    import sys

    from helpers import DEMO
    from helpers.processes import python_env

    work = tmp_path / "work"
    work.mkdir()
    for run in (1, 2):
        log = tmp_path / f"strace-{run}.txt"
        r = subprocess.run(["strace", "-f", "-qq", "-s", "4096", "-e", "trace=open,openat,creat,rename,renameat,"
                            "renameat2", "-o", str(log), sys.executable, str(DEMO), "--headless", "--frames", "4",
                            "--folder", str(work), "--video", str(work / "story.mp4")],
                           env=python_env({"TMPDIR": str(tmp_path)}), cwd=tmp_path, capture_output=True, text=True,
                           timeout=600)
        assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
        opened, moved = traced_writes(log, work)
        opened.discard(str(work / ".druv-session.lock"))  # the folder's lock: never read as a file
        # written where it stays (a probe of the folder, made and removed, stays nowhere)
        in_place = sorted(p for p in opened if (p not in moved or moved[p] == p) and os.path.lexists(p))
        assert in_place == [], in_place
        if run == 1:  # everything the session keeps came into place by a move
            kept = {str(p) for p in work.rglob("*") if p.is_file() and p.name != ".druv-session.lock"}
            assert kept and kept <= set(moved.values()), sorted(kept - set(moved.values()))


@pytest.mark.slow
def test_a_last_frame_that_cannot_be_saved_is_said_and_fails_the_run(run_demo, tmp_path):
    """--out onto a full disk: one line naming the file and why, exit
    status 1, nothing left there."""
    with mounted_tmpfs(tmp_path / "disk", "512k") as disk:
        fill(disk, 4 * 1024)
        out = disk / "last.png"
        r = run_demo("--headless", "--frames", 4, "--out", out, cwd=tmp_path, timeout=300,
                     env={"DRUV_ESPEAK": shutil.which("false") or "/bin/false"})
        assert r.returncode == 1, r.stdout[-3000:] + r.stderr[-3000:]
        said = [line for line in r.stdout.splitlines() if str(out) in line]
        assert said == [f"写入失败：{out}：No space left on device"], r.stdout[-3000:]
        assert "Traceback" not in r.stderr and sorted(p.name for p in disk.iterdir()) == ["filler"]


@pytest.mark.slow
@needs_espeak
@pytest.mark.parametrize("free_kib", [1795, 1800, 1810])
def test_a_derived_frame_the_disk_cannot_hold_never_breaks_the_folder(run_demo, tmp_path, free_kib):
    """The example storyboard on a 4 MB disk with about 1.8 MB free, where
    the backdrop's middle frame (canvas/<key>.png) is among what does not
    fit: no traceback, each failure one line naming its file and why,
    nothing cut short left in place (a writer that answers success on a
    full disk included); once space is freed the next run on the folder
    plays every shot at its full length."""
    args = ("--headless", "--frames", 4, "--folder")
    fresh = run_demo(*args, tmp_path / "fresh", cwd=tmp_path, timeout=300)
    assert fresh.returncode == 0, fresh.stdout[-3000:] + fresh.stderr[-3000:]
    with mounted_tmpfs(tmp_path / "disk", "4m") as disk:
        filler = fill(disk, free_kib * 1024)
        work = disk / "work"
        r = run_demo(*args, work, cwd=tmp_path, timeout=300)
        assert r.returncode in (0, 1) and "Traceback" not in r.stderr, r.stdout[-3000:] + r.stderr[-3000:]
        failed = [line for line in r.stdout.splitlines() if "No space left on device" in line]
        assert all(str(work) in line for line in failed), failed
        assert not [line for line in r.stdout.splitlines() if line.rstrip().endswith(("：", ":"))], r.stdout
        assert broken_files(work) == []
        filler.unlink()
        again = run_demo(*args, work, cwd=tmp_path, timeout=300)
        assert again.returncode == 0, again.stdout[-3000:] + again.stderr[-3000:]
        assert lengths(work) == lengths(tmp_path / "fresh")
        assert broken_files(work) == []


# -- one session at a time in a work folder ------------------------------------------------------


@pytest.mark.slow
def test_a_work_folder_is_used_by_one_session_at_a_time(run_demo, tmp_path):
    """A second session on a folder in use says so in one line and exits
    2, writing nothing; once the first is killed (its lock left behind),
    the folder is free again."""
    import signal
    import sys

    from helpers import DEMO
    from helpers.processes import python_env

    work = tmp_path / "work"
    stuck = tmp_path / "stuck-espeak"  # the first session's narration never ends
    stuck.write_text("#!/bin/sh\nexec sleep 600\n")
    stuck.chmod(0o755)
    first = subprocess.Popen([sys.executable, str(DEMO), "--headless", "--frames", "4", "--folder", str(work)],
                             env=python_env({"DRUV_ESPEAK": str(stuck)}), cwd=tmp_path, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        for line in first.stdout:
            if line.startswith("正在给分镜1合成声音"):
                break
        else:
            pytest.fail("the first session did not start narrating")
        before = {p: p.stat().st_mtime_ns for p in work.rglob("*")}
        second = run_demo("--headless", "--frames", 4, "--folder", work, cwd=tmp_path, timeout=120)
        assert second.returncode == 2, second.stdout[-3000:] + second.stderr[-3000:]
        said = (second.stdout + second.stderr).strip().splitlines()
        assert len(said) == 1 and str(work) in said[0] and "另一个会话" in said[0], said
        assert {p: p.stat().st_mtime_ns for p in work.rglob("*")} == before
    finally:
        os.killpg(first.pid, signal.SIGKILL)
        first.wait(timeout=60)
        first.stdout.close()
    third = run_demo("--headless", "--frames", 4, "--folder", work, cwd=tmp_path, timeout=120,
                     env={"DRUV_ESPEAK": shutil.which("false") or "/bin/false"})
    assert third.returncode == 0, third.stdout[-3000:] + third.stderr[-3000:]
    assert "分镜 3 个" in third.stdout


# -- a session killed, then run again ---------------------------------------------------------------


def left_behind(work, tmp):
    """What a killed session may leave: the temporaries of its writes in the
    work folder (hidden, ".tmp" in the name) and frames' folders in the
    temporary folder."""
    hidden = [p for p in work.rglob(".*") if p.is_file() and ".tmp" in p.name]
    return sorted(map(str, hidden + list(tmp.glob("druv-frames-*"))))


@pytest.mark.slow
@pytest.mark.parametrize("phase", ["recording", "encoding"])
def test_a_killed_session_leaves_nothing_behind_once_the_next_one_starts(run_demo, tmp_path, phase):
    """SIGKILL while the session records its video's frames, or while ffmpeg
    encodes them (a stand-in that has begun the video beside its name and
    never ends): ffmpeg ends with the session, and the next session on the
    folder removes what the killed one left, in the work folder and in the
    temporary folder, in one line."""
    import signal
    import sys

    from helpers import DEMO
    from helpers.processes import alive, python_env, sleeping_program, wait_until

    work, tmp, programs = tmp_path / "work", tmp_path / "tmp", tmp_path / "bin"
    work.mkdir()
    tmp.mkdir()
    env = {"TMPDIR": str(tmp), "DRUV_ESPEAK": shutil.which("false") or "/bin/false"}
    if phase == "encoding":
        # the encoder begins its video and never ends; any other run of
        # ffmpeg (a scan of a backdrop clip's frames) is the real one's
        sleeping_program(programs, "ffmpeg", f'for last; do :; done\ncase "$last" in *.mp4) ;; *) exec '
                         f'"{shutil.which("ffmpeg")}" "$@";; esac\necho begun > "$last"')
        env["PATH"] = f"{programs}{os.pathsep}{os.environ['PATH']}"
    frames = 900 if phase == "recording" else 8
    session = subprocess.Popen([sys.executable, str(DEMO), "--headless", "--frames", str(frames), "--folder",
                                str(work), "--video", str(work / "story.mp4")], env=python_env(env), cwd=tmp_path,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    encoder = programs / "ffmpeg.pid"
    try:
        if phase == "recording":
            assert wait_until(lambda: len(list(tmp.glob("druv-frames-*/frame_*.png"))) >= 20, 240)
        else:
            assert wait_until(lambda: encoder.exists() and encoder.read_text().strip(), 240)
    finally:
        session.send_signal(signal.SIGKILL)
        session.wait(timeout=60)
    left = left_behind(work, tmp)
    assert any("druv-frames-" in p for p in left), left
    if phase == "encoding":
        assert any(".tmp.mp4" in p for p in left), left
        ffmpeg = int(encoder.read_text())
        try:
            assert wait_until(lambda: not alive(ffmpeg), 20), "ffmpeg runs on after the session was killed"
        finally:
            if alive(ffmpeg):
                os.kill(ffmpeg, signal.SIGKILL)
    again = run_demo("--headless", "--frames", 4, "--folder", work, cwd=tmp_path, timeout=300,
                     env={"TMPDIR": str(tmp), "DRUV_ESPEAK": env["DRUV_ESPEAK"]})
    assert again.returncode == 0, again.stdout[-3000:] + again.stderr[-3000:]
    assert left_behind(work, tmp) == [] and list(tmp.iterdir()) == []  # the killed one's service library too
    said = [line for line in again.stdout.splitlines() if "中断的会话" in line]
    assert len(said) == 1 and "MB" in said[0], again.stdout[-3000:]


# -- room for a recording's frames ------------------------------------------------------------------


@pytest.mark.slow
@pytest.mark.parametrize("disk, frames, refused", [("2m", 60, True), ("64m", 20, False)],
                         ids=["does not fit", "fits"])
def test_a_recording_that_cannot_fit_where_its_frames_go_is_refused_before_it_starts(
        run_demo, tmp_path, disk, frames, refused):
    """Frames go to the temporary folder: a pass whose frames would not fit
    there is refused with one line saying how much it needs and how much is
    free, before a frame is written; one that fits is recorded."""
    video = tmp_path / "story.mp4"
    with mounted_tmpfs(tmp_path / "tmp", disk) as tmp:
        r = run_demo("--headless", "--frames", frames, "--folder", tmp_path / "work", "--video", video,
                     cwd=tmp_path, timeout=300, env={"TMPDIR": str(tmp), "DRUV_ESPEAK": shutil.which("false") or
                                                      "/bin/false"})
        said = [line for line in r.stdout.splitlines() if "临时空间" in line]
        if refused:
            assert r.returncode == 1, r.stdout[-3000:] + r.stderr[-3000:]
            assert len(said) == 1 and str(tmp) in said[0] and "MB" in said[0], r.stdout[-3000:]
            assert "录制帧" not in r.stdout and "写帧失败" not in r.stdout and not video.exists()
        else:
            assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
            assert said == [] and video.stat().st_size > 0
        assert list(tmp.iterdir()) == []


# -- the records' paths ------------------------------------------------------------------------------


def record_paths(value):
    """Every 文件 and 声音 path in the records, however deep."""
    if isinstance(value, dict):
        found = [v for k, v in value.items() if k in ("文件", "声音") and isinstance(v, str)]
        return found + [p for v in value.values() for p in record_paths(v)]
    if isinstance(value, list):
        return [p for v in value for p in record_paths(v)]
    return []


@needs_espeak
def test_a_clip_cut_short_is_said_in_the_sessions_words(tmp_path, monkeypatch):
    """A backdrop clip that holds fewer frames than were written (OpenCV's
    writer says nothing of a full disk): the line's reason is the system's,
    what the clip holds the session's own words."""
    import cv2
    import numpy

    from helpers import EXAMPLES

    monkeypatch.syspath_prepend(str(EXAMPLES))
    from storyboard_session.media import _whole_clip

    path = tmp_path / "clip.avi"
    writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"MJPG"), 10, (32, 24))
    for _ in range(2):
        writer.write(numpy.zeros((24, 32, 3), numpy.uint8))
    writer.release()
    with pytest.raises(OSError) as raised:
        _whole_clip(str(path), 5)
    assert raised.value.filename == str(path) and raised.value.strerror.endswith("（片段只写成了 5 帧中的 2 帧）")


@pytest.mark.slow
def test_the_records_name_every_file_in_one_form(run_demo, tmp_path):
    """A work folder given relative to where the session starts: the
    narration and every layer's file are named alike, as absolute paths,
    so a reader anywhere finds them."""
    r = run_demo("--headless", "--frames", 4, "--folder", "work", cwd=tmp_path, timeout=300)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    records = json.loads((tmp_path / "work" / "storyboard.json").read_text(encoding="utf-8"))
    paths = record_paths(records)
    assert {os.path.splitext(p)[1] for p in paths} >= {".wav", ".png", ".gif", ".avi"}
    assert [p for p in paths if not (os.path.isabs(p) and os.path.isfile(p))] == []


@pytest.mark.slow
def test_records_that_cannot_be_saved_are_said_on_the_stage(narrated):
    """A confirmed edit whose records cannot be written (the file's place
    taken by a folder here, a full disk alike): said over the stage, the
    records as last saved stay, and the session's status is 1."""
    from helpers.session import session_scenario

    (shown, status), kept = session_scenario("records_unsaved", narrated)[0]
    assert shown.startswith("记录未保存：写入失败：") and "storyboard.json：" in shown, shown
    assert status == 1 and kept == [True, []], (status, kept)


@pytest.mark.parametrize("refusal, held", [(None, True), (errno.ENOLCK, False), (errno.EACCES, None)],
                         ids=["a second holder", "a file system without locks", "a lock refused"])
def test_the_folder_lock_in_one_process(tmp_path, monkeypatch, capsys, refusal, held):
    """Two holders in one process exclude each other as two processes do; a
    file system that keeps no locks lets the session run, saying it is
    unguarded; any other refusal is raised."""
    import fcntl

    from storyboard_session.files import FolderInUse, FolderLock

    if refusal is not None:
        def flock(fd, how):
            raise OSError(refusal, os.strerror(refusal))
        monkeypatch.setattr(fcntl, "flock", flock)
    first = None if refusal is not None else FolderLock(str(tmp_path))
    try:
        if held is None:
            with pytest.raises(OSError):
                FolderLock(str(tmp_path))
            return
        if held:
            with pytest.raises(FolderInUse, match=f"进程 {os.getpid()}"):
                FolderLock(str(tmp_path))
            first.release()
            FolderLock(str(tmp_path)).release()  # let go: free again
        else:
            FolderLock(str(tmp_path)).release()
            assert "不支持加锁" in capsys.readouterr().out
    finally:
        if first is not None:
            first.release()


# -- what a person sees in the window ---------------------------------------------------------------


def in_a_window(tmp_path, argv, until, keep, click_after=None, env=None):
    """session_runner's in_a_window: examples/demo.py in a window with these
    arguments -> (its exit status, what the scenario found, the lines
    printed)."""
    from helpers.demos import demo_scenario
    from helpers.session import RUNNER

    status, found, lines, _ = demo_scenario(RUNNER, "in_a_window", {
        "argv": [str(a) for a in argv], "until": until, "keep": keep, "click_after": click_after},
        cwd=tmp_path, timeout=400, env={"DRUV_ESPEAK": shutil.which("false") or "/bin/false", **(env or {})})
    return status, found, lines


@pytest.mark.parametrize("free_kib", [0, 148], ids=["nothing free", "too little for the media"])
def test_a_write_that_ends_the_session_stays_said_in_the_window_until_seen(tmp_path, free_kib):
    """A session in a window on a disk too full for its work: why it ends
    (the file and the system's reason) is drawn over the stage and stays
    there, frame after frame, until the person clicks; the run then ends
    with status 1, as the terminal said."""
    with mounted_tmpfs(tmp_path / "disk", "2m") as disk:
        fill(disk, free_kib * 1024)
        work = disk / "work"
        status, found, lines = in_a_window(tmp_path, ["--folder", work, "--frames", 60], "写入失败",
                                           ["写入失败", "退出"], click_after=20)
    said = [line for line in lines if line.startswith("写入失败") and line.endswith("会话结束")]
    assert status == 1 and len(said) == 1 and "No space left on device" in said[0], lines[-30:]
    assert "".join(said[0].split()) in "".join("".join(found["drawn"]).split()), found  # broken into lines
    assert any("退出" in text for text in found["drawn"]), found  # how to end it, said with it
    assert found["clicked"] and found["after"] >= 20, found


def test_what_the_session_says_of_the_users_folder_is_said_in_the_window(tmp_path):
    """A narration that fails (the shot plays silent) and what a killed
    session left behind, swept by this one: each line the terminal has is
    drawn in the window too."""
    tmp = tmp_path / "tmp"
    dead = tmp / "druv-frames-killed"
    dead.mkdir(parents=True)
    (dead / ".druv-owner").write_text("999999\n一段视频的帧\n")  # its owner is gone: no lock held
    (dead / "frame_000001.png").write_bytes(b"\0" * 4096)
    status, found, lines = in_a_window(tmp_path, ["--folder", tmp_path / "work", "--frames", 30], "朗读失败",
                                       ["朗读失败", "中断的会话"], env={"TMPDIR": str(tmp)})
    assert status == 0, lines[-30:]
    told = [line for line in lines if "朗读失败" in line or "中断的会话" in line]
    assert sum("中断的会话" in line for line in told) == 1 and len(told) > 1, lines[-40:]  # a sweep, silent shots
    assert all(line in found["drawn"] for line in told), (told, found)


def test_frames_in_a_window_are_frames_of_playback_starting_over(tmp_path):
    """--frames N in a window: N frames of playback, the storyboard (6 s of
    three silent shots, 360 frames at 60 fps) starting over at its end, and
    the session's closing line counts the N frames played."""
    status, found, lines = in_a_window(tmp_path, ["--folder", tmp_path / "work", "--frames", 500, "--fps", 60],
                                       "never drawn", [])
    assert status == 0, lines[-30:]
    played = found["played"]
    starts = [k for k in range(1, len(played)) if played[k] < played[k - 1]]
    assert len(played) == 500 and played[0] == 0 and starts == [360] and played[360] == 0, (starts, played[:3])
    assert max(played) > 5.9  # the whole storyboard, then again from its start
    [times] = [line for line in lines if line.startswith("阶段耗时：")]
    assert "play_frames 500" in times, times
