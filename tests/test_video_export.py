"""render_video: a real H.264 encode, and a stand-in ffmpeg on PATH for the
argument list, failures, progress and a missing program."""
import json
import os
import shutil
import subprocess
import sys

import pytest
from PIL import Image

HAS_FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None
needs_ffmpeg = pytest.mark.skipif(not HAS_FFMPEG, reason="ffmpeg/ffprobe not installed")

# Reports its arguments and whether its standard input is /dev/null, then
# acts as FAKE_MODE says: "ok" writes the output, "fail" writes half of it
# and exits 1, "progress" reports ten frames first.
FAKE = """\
#!{python}
import json, os, sys
mode = os.environ.get("FAKE_MODE", "ok")
stdin = os.fstat(0)
null = os.stat(os.devnull)
with open(os.environ["FAKE_LOG"], "w") as log:
    json.dump({{"argv": sys.argv[1:], "stdin_null": (stdin.st_rdev, stdin.st_ino) == (null.st_rdev, null.st_ino)}}, log)
if mode == "progress":
    for frame in range(1, 11):
        print(f"frame={{frame}}\\nfps=0.0\\nprogress=continue", flush=True)
    print("frame=10\\nprogress=end", flush=True)
with open(sys.argv[-1], "wb") as out:
    out.write(b"partial" if mode == "fail" else b"video")
sys.exit(1 if mode == "fail" else 0)
"""


def frames(folder, count=5, size=(1279, 719), first=0):
    folder.mkdir(exist_ok=True)
    for i in range(first, first + count):
        Image.new("RGB", size, (40 * i % 256, 90, 160)).save(folder / f"frame_{i:04d}.png")
    return str(folder)


@pytest.fixture
def fake_ffmpeg(tmp_path, monkeypatch):
    """Puts the stand-in first (and alone) on PATH; returns a reader of its log."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    script = bin_dir / "ffmpeg"
    script.write_text(FAKE.format(python=sys.executable))
    script.chmod(0o755)
    log = tmp_path / "ffmpeg.json"
    monkeypatch.setenv("PATH", str(bin_dir))
    monkeypatch.setenv("FAKE_LOG", str(log))

    def called(mode="ok"):
        monkeypatch.setenv("FAKE_MODE", mode)
        return lambda: json.loads(log.read_text())

    return called


def probe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,pix_fmt", "-of", "json", str(path)],
        capture_output=True, text=True, check=True, timeout=60,
    ).stdout
    return json.loads(out)["streams"][0]


@needs_ffmpeg
@pytest.mark.parametrize("name", ["clip.mp4", "-clip.mp4"])  # a leading "-" is still a file name
def test_real_encode_pads_to_even_size(mix, tmp_path, monkeypatch, capfd, name):
    source = frames(tmp_path / "frames")
    monkeypatch.chdir(tmp_path)
    (tmp_path / name).write_bytes(b"an older video")  # overwritten without a question
    assert mix.render_video(source, name, 10) is True
    assert probe(tmp_path / name) == {"codec_name": "h264", "width": 1280, "height": 720, "pix_fmt": "yuv420p"}
    out = capfd.readouterr().out
    assert out.startswith("正在渲染视频...\n") and out.endswith(f"视频已保存为: {tmp_path / name}\n")
    assert sorted(os.listdir(tmp_path)) == sorted([name, "frames"])


@needs_ffmpeg
def test_real_failure_without_frames(mix, tmp_path, capfd):
    (tmp_path / "empty").mkdir()
    assert mix.render_video(str(tmp_path / "empty"), str(tmp_path / "x.mp4"), 30) is False
    lines = capfd.readouterr().out.splitlines()
    assert lines[0] == "正在渲染视频..." and lines[-1].startswith("视频渲染失败: Command '[")
    assert "returned non-zero exit status" in lines[-1]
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
    assert target.read_bytes() == b"video"


def test_failed_encode_leaves_no_partial_file(mix, tmp_path, fake_ffmpeg, capsys):
    fake_ffmpeg("fail")
    source = frames(tmp_path / "f", count=1, size=(4, 4))
    old = tmp_path / "old.mp4"
    old.write_bytes(b"an older video")
    assert mix.render_video(source, str(tmp_path / "new.mp4"), 30) is False
    assert mix.render_video(source, str(old), 30) is False
    lines = capsys.readouterr().out.splitlines()
    assert lines[1].startswith("视频渲染失败: ") and "returned non-zero exit status 1." in lines[1]
    assert sorted(os.listdir(tmp_path)) == ["bin", "f", "ffmpeg.json", "old.mp4"]
    assert old.read_bytes() == b"an older video"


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
