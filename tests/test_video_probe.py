"""Videos from outside are sized by an ffprobe child, its allocations and its
time bounded, before OpenCV opens them (opening decodes a frame of some
videos): what the entry points that read a video (an icon's first frame,
the media stand-in's video info, which layer sprites use) do when ffprobe
cannot read a video, takes too long, or is not there at all. The frames it
refuses, and the names it reads, are tested with the entry points
(test_icon_media, test_media, test_file_names) and in the outside inputs
test."""
import os
import stat
import wave

import pytest

from helpers.media_files import png_video


def fake_ffprobe(folder, body):
    """A folder holding an `ffprobe` that runs the shell `body`."""
    folder.mkdir()
    program = folder / "ffprobe"
    program.write_text("#!/bin/sh\n" + body + "\n")
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    return folder


def not_a_video(path):
    path.write_bytes(b"not a video at all" * 50)
    return str(path)


def silence(path):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(bytes(1600))
    return str(path)


def first_frame_of_undeclared_size(path):
    """A PNG-codec AVI that declares 0 × 0 frames and holds frames that are
    no PNG: no one can tell their size."""
    png_video(path, ((32, 24),) * 2)
    data = bytearray(path.read_bytes())
    for at in (data.find(b"avih") + 8 + 32, data.find(b"strf") + 8 + 4):  # the two declared sizes
        data[at:at + 8] = bytes(8)
    while (at := data.find(b"\x89PNG")) >= 0:
        data[at:at + 4] = b"junk"
    path.write_bytes(bytes(data))
    return str(path)


# {case: (video maker, the ffprobe put first on the PATH (a shell body) or None)}
UNREADABLE = {
    "not a video": (not_a_video, None),
    "no video stream": (silence, None),
    "frames of no known size": (first_frame_of_undeclared_size, None),
    # sleeps past the time limit; says which process it was
    "a probe past its time limit": (lambda p: png_video(p, ((32, 24),) * 2), 'echo $$ > "$0.pid"; exec sleep 600'),
}


def read_video(entry, animation, canvas, path):
    """The outcome of reading the video through the entry point: the line
    it printed, or the error it raised."""
    from druv import media

    if entry == "icon":
        icon = animation.图标(animation.字典({"文件": path}), canvas)
        assert icon.video_cap.isOpened() is False and (icon.video_w, icon.video_h) == (0, 0)
        return None
    with pytest.raises(ValueError) as refused:
        media.抓取视频(path)
    return str(refused.value)


@pytest.mark.parametrize("entry", ["icon", "video info"])
@pytest.mark.parametrize("case", UNREADABLE)
def test_a_video_ffprobe_cannot_read_is_never_opened(animation, mix, canvas, tmp_path, monkeypatch, capsys, entry,
                                                      case):
    make, body = UNREADABLE[case]
    path = make(tmp_path / "v.avi")
    if body:
        bin_folder = fake_ffprobe(tmp_path / "bin", body)
        monkeypatch.setenv("PATH", f"{bin_folder}{os.pathsep}{os.environ['PATH']}")
        monkeypatch.setattr(mix, "_VIDEO_PROBE_SECONDS", 0.5)
    said = read_video(entry, animation, canvas, path)
    if entry == "icon":  # as a video OpenCV cannot open
        assert capsys.readouterr().out == f"视频损坏：{path}\n"
    else:
        assert said == f"cannot open video file: {path}"
    if body:  # the probe was ended with its time
        pid = int((bin_folder / "ffprobe.pid").read_text())
        with pytest.raises(ProcessLookupError):
            os.kill(pid, 0)


def test_without_ffprobe_a_video_opens_and_is_sized_once_open(mix, tmp_path, monkeypatch):
    from druv import media
    from PIL import Image

    (tmp_path / "empty").mkdir()
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    path = png_video(tmp_path / "v.avi", ((400, 300),) * 2)
    capture, size, why = mix._open_video(path)
    assert capture.isOpened() and (size, why) == (None, None)
    capture.release()
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 100_000)
    capture, size, why = mix._open_video(path)  # opened unsized: only the check once open holds it
    assert capture.isOpened() and (size, why) == (None, None)
    assert mix._video_frames_refused(capture).startswith("video frames 400 × 300 = 120000 pixels")
    with pytest.raises(ValueError, match=r"not read: 400 × 300 = 120000 pixels"):
        media.抓取视频(path)
