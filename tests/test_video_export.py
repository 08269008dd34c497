"""render_video: a real H.264 encode, and a stand-in ffmpeg on PATH for the
argument list, failures, progress and a missing program."""
import json
import os
import random
import shutil
import subprocess

import pytest
from PIL import Image

from helpers.media_files import decoded_frames
from helpers.processes import run_scenario
from helpers import RUNNERS
from helpers.stand_ins import stand_in

RUNNER = RUNNERS / "media_runner.py"

HAS_FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None
needs_ffmpeg = pytest.mark.skipif(not HAS_FFMPEG, reason="ffmpeg/ffprobe not installed")

def frames(folder, count=5, size=(1279, 719), first=0):
    folder.mkdir(exist_ok=True)
    for i in range(first, first + count):
        Image.new("RGB", size, (40 * i % 256, 90, 160)).save(folder / f"frame_{i:04d}.png")
    return str(folder)


@pytest.fixture
def fake_ffmpeg(tmp_path, monkeypatch):
    """Puts the logging stand-in (helpers.stand_ins) first (and alone) on
    PATH; returns a reader of its log."""
    bin_dir = stand_in(tmp_path / "bin", "ffmpeg", "logging_ffmpeg")
    log = tmp_path / "ffmpeg.json"
    monkeypatch.setenv("PATH", str(bin_dir))
    monkeypatch.setenv("FAKE_LOG", str(log))

    def called(mode="ok"):
        monkeypatch.setenv("FAKE_MODE", mode)
        return lambda: json.loads(log.read_text().splitlines()[0])  # the encode's call

    return called


def probe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,pix_fmt", "-of", "json", str(path)],
        capture_output=True, text=True, check=True, timeout=60,
    ).stdout
    return json.loads(out)["streams"][0]


@pytest.mark.slow
@needs_ffmpeg
@pytest.mark.parametrize("name", ["clip.mp4", "-clip.mp4"])  # a leading "-" is still a file name
def test_real_encode_pads_to_even_size(mix, tmp_path, monkeypatch, capfd, name):
    source = frames(tmp_path / "frames")
    monkeypatch.chdir(tmp_path)
    (tmp_path / name).write_bytes(b"an older video")  # overwritten without a question
    assert mix.render_video(source, name, 10) is True
    assert probe(tmp_path / name) == {"codec_name": "h264", "width": 1280, "height": 720, "pix_fmt": "yuv420p"}
    out, err = capfd.readouterr()
    assert out.startswith("正在渲染视频...\n") and out.endswith(f"视频已保存为: {tmp_path / name}\n")
    assert err == ""  # ffmpeg's banner and encode log are no news for a person: nothing went wrong
    assert sorted(os.listdir(tmp_path)) == sorted([name, "frames"])


@needs_ffmpeg
def test_real_failure_without_frames(mix, tmp_path, capfd):
    (tmp_path / "empty").mkdir()
    assert mix.render_video(str(tmp_path / "empty"), str(tmp_path / "x.mp4"), 30) is False
    out, err = capfd.readouterr()
    lines = out.splitlines()
    assert lines[0] == "正在渲染视频..." and lines[-2].startswith("视频渲染失败: Command '[")
    assert "returned non-zero exit status" in lines[-2]
    # what went wrong, in ffmpeg's last word, and nothing else of its console
    assert lines[-1].startswith("FFmpeg: ") and "No such file or directory" in lines[-1], lines
    assert "ffmpeg version" not in err and "libx264" not in err, err
    assert os.listdir(tmp_path) == ["empty"]


@pytest.mark.parametrize("fps, text", [(30, "30"), (29.97, "29.97"), ("25", "25")])
def test_argument_list(mix, tmp_path, fake_ffmpeg, fps, text):
    log = fake_ffmpeg("ok")
    source = frames(tmp_path / "f", count=1, size=(4, 4))
    target = tmp_path / "out.mp4"
    assert mix.render_video(frames_dir=source, output_file=str(target), fps=fps) is True
    seen = log()
    argv, temporary = seen["argv"][:-1], seen["argv"][-1]
    assert argv == ["-nostdin", "-y", "-nostats", "-progress", "pipe:1", "-framerate", text,
                    "-i", os.path.join(source, "frame_%04d.png"), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-r", text]
    # encoded beside the output under a hidden name with its suffix, then renamed
    assert os.path.dirname(temporary) == str(tmp_path) and os.path.basename(temporary).startswith(".")
    assert temporary.endswith(".mp4") and seen["stdin_null"]
    assert target.read_text() == "frame"


@pytest.mark.slow
@pytest.mark.parametrize("mode, failure", [
    ("fail", "returned non-zero exit status 1."),
    ("short", "the video holds 1 of the 2 frames encoded"),  # exit status 0 is no proof
])
def test_failed_encode_leaves_no_partial_file(mix, tmp_path, fake_ffmpeg, capsys, mode, failure):
    fake_ffmpeg(mode)
    source = frames(tmp_path / "f", count=1, size=(4, 4))
    old = tmp_path / "old.mp4"
    old.write_bytes(b"an older video")
    assert mix.render_video(source, str(tmp_path / "new.mp4"), 30) is False
    assert mix.render_video(source, str(old), 30) is False
    lines = capsys.readouterr().out.splitlines()
    assert lines[1].startswith("视频渲染失败: ") and lines[1].endswith(failure)
    assert sorted(os.listdir(tmp_path)) == ["bin", "f", "ffmpeg.json", "old.mp4"]
    assert old.read_bytes() == b"an older video"


def test_a_video_named_in_bytes_is_saved_and_said(mix, tmp_path, fake_ffmpeg, capsys):
    fake_ffmpeg("ok")
    source = frames(tmp_path / "f", count=1, size=(4, 4))
    target = tmp_path / "out.mp4"
    assert mix.render_video(source, os.fsencode(target), 30) is True
    assert target.read_text() == "frame"
    assert capsys.readouterr().out.splitlines()[-1] == f"视频已保存为: {target}"


def test_progress_is_shown_in_tenths(mix, tmp_path, fake_ffmpeg, capsys):
    fake_ffmpeg("progress")
    source = frames(tmp_path / "f", count=10, size=(4, 4), first=1)  # ffmpeg starts at the first of 0-4
    assert mix.render_video(source, str(tmp_path / "v.mp4"), 30) is True
    lines = capsys.readouterr().out.splitlines()
    assert lines[1:-1] == [f"视频渲染进度: {k}/10 帧 ({k}0%)" for k in range(1, 10)]


def test_missing_ffmpeg(mix, tmp_path, monkeypatch, capsys):
    assert mix.render_video.__doc__ == "使用FFmpeg将帧图像渲染为视频"
    empty = tmp_path / "nothing-here"
    empty.mkdir()
    monkeypatch.setenv("PATH", str(empty))
    source = frames(tmp_path / "f", count=1, size=(4, 4))
    assert mix.render_video(source, str(tmp_path / "v.mp4"), 30) is False
    assert capsys.readouterr().out == "正在渲染视频...\n未找到FFmpeg。请确保FFmpeg已安装并添加到系统路径。\n"
    assert sorted(os.listdir(tmp_path)) == ["f", "nothing-here"]


def test_frames_dir_that_is_no_path_raises(mix, capsys):
    with pytest.raises(TypeError):
        mix.render_video(5, "v.mp4", 30)
    assert capsys.readouterr().out == ""


def noise_frames(folder, count, seed, size=(160, 120)):
    """Frames that compress badly, so a few make an output of some size."""
    folder.mkdir()
    rng = random.Random(seed)
    for i in range(count):
        Image.frombytes("RGB", size, rng.randbytes(size[0] * size[1] * 3)).save(folder / f"frame_{i:04d}.png")
    return str(folder)


def render(frames_dir, output, env=None):
    """render_video in a fresh interpreter (a lost video is tested where the
    test's own process holds nothing of it) -> (what it returned, its
    printed lines)."""
    return run_scenario(RUNNER, "render", {"frames_dir": frames_dir, "output": str(output)}, env=env, timeout=600)


@pytest.mark.slow
@needs_ffmpeg
def test_full_disk_keeps_the_earlier_video(tmp_path, small_disk):
    video = small_disk / "clip.mp4"
    assert render(noise_frames(tmp_path / "old", 5, seed=1), video)[0] is True
    assert decoded_frames(video) == 5
    earlier = video.read_bytes()
    # the disk left with 8 KiB: ffmpeg fills it, cannot write its trailer, and exits 0
    free = os.statvfs(small_disk).f_bavail * os.statvfs(small_disk).f_frsize
    (small_disk / "filler").write_bytes(b"\0" * (free - 8192))
    made, lines = render(noise_frames(tmp_path / "new", 5, seed=2), video)
    assert made is False and lines[-1].startswith("视频渲染失败: "), lines
    assert video.read_bytes() == earlier and decoded_frames(video) == 5
    assert sorted(os.listdir(small_disk)) == ["clip.mp4", "filler"]


def spoiling_ffmpeg(folder):
    """A folder holding helpers.stand_ins' spoiling_ffmpeg as ffmpeg: the real
    one, then what it wrote spoilt as SPOIL says."""
    return stand_in(folder / "bin", "ffmpeg", "spoiling_ffmpeg", shutil.which("ffmpeg"))


@pytest.mark.slow
@needs_ffmpeg
@pytest.mark.parametrize("name, spoil", [
    ("clip.mp4", "cut"),  # no index: nothing can be read
    ("clip.mkv", "half"),  # readable, but only the first frames
    ("clip.mp4", "trailer"),  # whole as far as anyone can read, but ffmpeg says it is not
    ("clip.mp4", "close"),  # what the system still held back is lost
    ("d\udcff/clip.mp4", "trailer"),  # a folder whose name is not UTF-8, said back in the failure
    ("clip.mp4", "close, newer form"),
])
def test_unfinished_video_keeps_the_earlier_one(tmp_path, name, spoil):
    video = tmp_path / name
    video.parent.mkdir(exist_ok=True)
    assert render(noise_frames(tmp_path / "old", 5, seed=1), video)[0] is True
    earlier = video.read_bytes()
    bin_dir = spoiling_ffmpeg(tmp_path)
    made, lines = render(noise_frames(tmp_path / "new", 20, seed=2), video,
                         env={"PATH": f"{bin_dir}{os.pathsep}{os.environ['PATH']}", "SPOIL": spoil})
    assert made is False and lines[-1].startswith("视频渲染失败: "), lines
    assert video.read_bytes() == earlier and decoded_frames(video) == 5
    assert sorted(os.listdir(tmp_path)) == sorted(["bin", "new", "old", name.split("/")[0]])
    assert video.name in os.listdir(video.parent) and not any(".tmp" in n for n in os.listdir(video.parent))


# ffmpeg echoes the paths it is given: their text is never taken for its own
# words, a newline in a name included.
@pytest.mark.slow
@needs_ffmpeg
@pytest.mark.parametrize("frames_folder, video_folder", [
    ("Error writing trailer", "videos"),
    ("frames", "Error closing file"),
    ("x\nError writing trailer of y: No space left on device", "x\nError closing file y: No space left on device"),
    ("100%d", "videos"),  # ffmpeg's sequence pattern would read the folder's "%d"
    ("file:x", "videos"),  # relative, and ffmpeg would read "file:" as a protocol
])
def test_paths_are_no_words_of_ffmpeg(mix, tmp_path, monkeypatch, capfd, frames_folder, video_folder):
    monkeypatch.chdir(tmp_path)
    frames(tmp_path / frames_folder, count=3, size=(16, 16))
    (tmp_path / video_folder).mkdir()
    video = os.path.join(video_folder, "clip.mp4")
    assert mix.render_video(frames_folder, video, 10) is True, capfd.readouterr()
    assert decoded_frames(video) == 3 and os.listdir(video_folder) == ["clip.mp4"]


@pytest.mark.slow
@needs_ffmpeg
def test_an_echo_read_in_pieces_is_still_an_echo(mix, tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", f"{spoiling_ffmpeg(tmp_path)}{os.pathsep}{os.environ['PATH']}")
    monkeypatch.setenv("SPOIL", "echo")
    folder = tmp_path / "Error closing file"
    folder.mkdir()
    assert mix.render_video(frames(tmp_path / "f", count=3, size=(16, 16)), str(folder / "clip.mp4"), 10) is True
    assert decoded_frames(folder / "clip.mp4") == 3


@pytest.mark.parametrize("target", ["folder", "link to a folder"])
def test_a_folder_as_the_video_is_refused_before_encoding(mix, tmp_path, fake_ffmpeg, capsys, target):
    fake_ffmpeg("ok")
    source = frames(tmp_path / "f", count=1, size=(4, 4))
    folder = tmp_path / "videos"
    folder.mkdir()
    (folder / "kept.mp4").write_bytes(b"an older video")
    path = folder
    if target == "link to a folder":
        path = tmp_path / "link"
        path.symlink_to(folder)
    assert mix.render_video(source, str(path), 30) is False
    assert capsys.readouterr().out == f"正在渲染视频...\n视频渲染失败: [Errno 21] Is a directory: {str(path)!r}\n"
    assert not (tmp_path / "ffmpeg.json").exists()  # ffmpeg never ran
    assert os.listdir(folder) == ["kept.mp4"] and (folder / "kept.mp4").read_bytes() == b"an older video"
