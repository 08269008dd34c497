"""Videos from outside are judged by an ffprobe child, capped in total and in
time, before a worker of the picture door opens the same open file and
decodes its frames under the pictures' bound: what the entry points that
read a video (an icon's first frame, the media stand-in's video info, which
layer sprites use) do when ffprobe cannot read a video, takes too long,
fails, or is not there at all; the probe kept while its file is unchanged,
and never run by a playback frame; frames that no look ahead of the decoder
sizes (a later frame larger than the first, an H.264 key packet carrying a
larger size for later frames) decoded nowhere in this process. The frames
it refuses, and the names it reads, are tested with the entry points
(test_icon_media, test_media, test_file_names) and in the outside inputs
test."""
import os
import re
import shutil
import stat
import subprocess
import wave

import pytest

from helpers.media_files import h264_hidden_size, h264_switching_size, png_video
from helpers.stand_ins import stand_in


def fake_ffprobe(folder, body):
    """A folder holding an `ffprobe` that runs the shell `body`."""
    folder.mkdir()
    program = folder / "ffprobe"
    program.write_text("#!/bin/sh\n" + body + "\n")
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    return folder


def counting_ffprobe(folder):
    """A folder holding an `ffprobe` that runs the real one and adds a line
    to `folder`/runs each time it starts -> (folder, a function giving the
    count)."""
    runs = folder / "runs"
    fake_ffprobe(folder, f'echo run >> "{runs}"; exec "{shutil.which("ffprobe")}" "$@"')
    return folder, lambda: len(runs.read_text().splitlines()) if runs.exists() else 0


def plain_video(path):
    return png_video(path, ((32, 24),) * 2)


def not_a_video(path):
    path.write_bytes(b"not a video at all" * 50)
    return str(path)


def silence(path):
    """A WAV file: a container of none of the kinds a video comes in."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(bytes(1600))
    return str(path)


def silent_avi(path):
    """An AVI holding a sound and no video stream."""
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono",
                    "-t", "0.2", "-c:a", "pcm_s16le", str(path)], check=True, timeout=60)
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


def hls_playlist(path):
    """An HLS playlist of a plain video beside it: a container that opens
    other files, which the door never judged."""
    plain_video(path.with_name("segment.avi"))
    path = path.with_suffix(".m3u8")
    path.write_text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsegment.avi\n#EXT-X-ENDLIST\n")
    return str(path)


def concat_list(path):
    """FFmpeg's list of files to play one after another, of a plain video."""
    plain_video(path.with_name("segment.avi"))
    path = path.with_suffix(".mp4")
    path.write_text("ffconcat version 1.0\nfile segment.avi\n")
    return str(path)


def streams_64(path):
    from helpers.media_files import many_streams

    return many_streams(path.with_suffix(".mp4"), 64)


# {case: (video maker, the ffprobe put first on the PATH (a shell body) or None)}
UNREADABLE = {
    "an HLS playlist": (hls_playlist, None),
    "a list of files to concatenate": (concat_list, None),
    "64 streams": (streams_64, None),
    "not a video": (not_a_video, None),
    "no video stream": (silent_avi, None),
    "a container videos do not come in": (silence, None),
    "frames of no known size": (first_frame_of_undeclared_size, None),
    # sleeps past the time limit; says which process it was
    "a probe past its time limit": (plain_video, 'echo $$ > "$0.pid"; exec sleep 600'),
    # a video OpenCV reads, whose probe says it may not be opened
    "a probe that fails after listing the sizes": (plain_video, "echo stream,32,24,2,2; echo frame,32,24; exit 1"),
    "a probe that lists no video stream": (plain_video, "exit 0"),
    # without ffprobe nothing sizes the frames OpenCV decodes as it opens
    "no ffprobe at all": (plain_video, ""),
}


# {case: what the line or the error says of it (a pattern)}
WHY = {
    "an HLS playlist": r"its container is none of those read here \(mov,avi,matroska,asf,flv,mxf\)",
    "a list of files to concatenate": r"its container is none of those read here \(mov,avi,matroska,asf,flv,mxf\)",
    "64 streams": "ffprobe ended with exit status 1",
    "not a video": "ffprobe ended with exit status 1",
    "no video stream": "ffprobe found no video stream in it",
    "a container videos do not come in": r"its container is none of those read here \(mov,avi,matroska,asf,flv,mxf\)",
    "frames of no known size": "ffprobe could not tell the size of a video stream's frames",
    "a probe past its time limit": r"ffprobe took longer than 0.5 s",
    "a probe that fails after listing the sizes": "ffprobe ended with exit status 1",
    "a probe that lists no video stream": "ffprobe found no video stream in it",
    "no ffprobe at all": r"no ffprobe could be started to size its frames \(.*\)",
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


@pytest.mark.slow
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
    elif body == "":
        (tmp_path / "empty").mkdir()
        monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    said = read_video(entry, animation, canvas, path)
    why = WHY[case]
    if entry == "icon":  # as a video OpenCV cannot open, saying why
        assert re.fullmatch(f"视频损坏：{re.escape(path)}（{why}）\n", capsys.readouterr().out)
    else:
        assert re.fullmatch(f"video {re.escape(repr(path))} not read: {why}", said)
    if body and "sleep" in body:  # the probe was ended with its time
        pid = int((bin_folder / "ffprobe.pid").read_text())
        with pytest.raises(ProcessLookupError):
            os.kill(pid, 0)


def _status(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))


# {case: (the video's maker (path -> its path), the pixel limit the case sets
# (None: Pillow's own))}: frames that a look at the file before decoding
# would not size, and whose decoding makes frames over the limit
LATER_FRAMES = {
    "a later frame over the pixel limit": (lambda p: png_video(p, ((16, 16), (400, 300), (16, 16))), 100_000),
    "a later frame with a side over 65535 pixels": (lambda p: png_video(p, ((16, 16), (65536, 1))), None),
    # 16000 × 16000 at 16 bits: half a gigabyte decoded, 1.5 GB made BGR
    "a later frame larger and deeper than the first":
        (lambda p: png_video(p, ((16, 16), (16000, 16000)), depth=(1, 16)), None),
    "H.264 taking a larger size between key frames":
        (lambda p: h264_switching_size(p.with_suffix(".mp4"), (64, 48), (2048, 2048)), 1 << 20),
    # the key packet carries the larger size beside the first; no key frame has it
    "H.264 in AVI whose key packet carries a larger size for later frames":
        (lambda p: h264_hidden_size(p, (64, 48), (4096, 4096)), 1 << 20),
    "H.264 in Matroska whose key packet carries a larger size for later frames":
        (lambda p: h264_hidden_size(p.with_suffix(".mkv"), (64, 48), (4096, 4096)), 1 << 20),
}


@pytest.mark.slow
@pytest.mark.parametrize("entry", ["frames", "icon", "video info"])
@pytest.mark.parametrize("case", LATER_FRAMES)
def test_no_frame_over_the_limit_is_decoded_in_this_process(animation, mix, canvas, tmp_path, monkeypatch, capsys,
                                                             entry, case):
    """Each entry point that reads a video, through every frame it plays:
    the frames are decoded where the pictures' bound holds, so this
    process's peak stays far below one frame over the limit, and no frame
    it is handed is over the limit; a video may be refused (saying so) or
    shown within it."""
    from druv import media
    from PIL import Image

    make, limit = LATER_FRAMES[case]
    path = make(tmp_path / "v.avi")
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit)
    most = limit or float("inf")
    shapes = []
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak from now
    before = _status("VmRSS")
    if entry == "frames":
        capture, size, why = mix._open_video(path)
        while capture.isOpened():
            read, frame = capture.read()
            if not read:
                break
            shapes.append(frame.shape[1::-1])
        capture.release()
    elif entry == "icon":
        icon = animation.图标(animation.字典({"文件": path}), canvas)
        for t in (0.0, 0.04, 0.08, 0.5, 1.0, 1.6, 1.8):
            if icon.type == "video" and icon.更新内容(0, t):
                shapes.append(icon.origin_image.get_size())
        out = capsys.readouterr().out
        assert not out or out.startswith(("无法读取视频帧：", "视频损坏：")), out
    else:
        try:
            shapes.append(tuple(media.抓取视频(path).尺寸))
        except ValueError:
            pass
    growth = _status("VmHWM") - before
    assert growth < 64 << 20, f"+{growth >> 20} MiB"
    assert all(w * h <= most and max(w, h) <= 65535 for w, h in shapes), shapes


@pytest.mark.slow
def test_the_probe_bounds_its_own_allocations(mix, tmp_path, monkeypatch):
    """A first frame FFmpeg decodes whole to half a gigabyte: the probe
    child refuses the allocation rather than making it."""
    peak = tmp_path / "peak"
    # the real one, its peak kept
    bin_folder = stand_in(tmp_path / "bin", "ffprobe", "peak_ffprobe", shutil.which("ffprobe"), peak)
    monkeypatch.setenv("PATH", f"{bin_folder}{os.pathsep}{os.environ['PATH']}")
    path = png_video(tmp_path / "v.avi", ((16000, 16000),) * 2, depth=16)
    capture, size, why = mix._open_video(path)
    assert not capture.isOpened() and size == (16000, 16000), why
    assert int(peak.read_text()) * 1024 < 384 << 20  # the frame alone is 512 MiB


@pytest.mark.slow
def test_a_probe_is_kept_while_its_file_is_unchanged(mix, tmp_path, monkeypatch):
    from PIL import Image

    bin_folder, runs = counting_ffprobe(tmp_path / "bin")
    monkeypatch.setenv("PATH", f"{bin_folder}{os.pathsep}{os.environ['PATH']}")
    path = png_video(tmp_path / "v.avi", ((400, 300),) * 2)

    def opened():
        capture, size, why = mix._open_video(path)
        capture.release()
        return why is None

    assert opened() and opened() and runs() == 1
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 100_000)  # the kept sizes meet the limit of the moment
    assert not opened() and runs() == 1
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", None)
    png_video(tmp_path / "new.avi", ((65536, 1), (16, 16)))
    os.replace(tmp_path / "new.avi", path)  # another file under the name
    assert not opened() and runs() == 2
    png_video(path, ((400, 300),) * 2)  # rewritten in place
    assert opened() and runs() == 3
    stat_before = os.stat(path)
    os.utime(path, ns=(stat_before.st_atime_ns, stat_before.st_mtime_ns + 1))  # touched
    assert opened() and runs() == 4
    mix._probe_video(path)  # probed ahead: kept
    assert runs() == 4


def test_a_probe_ended_by_a_signal_is_not_kept(mix, tmp_path, monkeypatch):
    tried = tmp_path / "tried"
    fake_ffprobe(tmp_path / "bin", f'[ -e "{tried}" ] || {{ touch "{tried}"; kill -KILL $$; }}; '
                                   f'exec "{shutil.which("ffprobe")}" "$@"')
    monkeypatch.setenv("PATH", f"{tmp_path / 'bin'}{os.pathsep}{os.environ['PATH']}")
    path = plain_video(tmp_path / "v.avi")
    capture, size, why = mix._open_video(path)
    assert not capture.isOpened() and why == "ffprobe ended with exit status -9"
    capture, size, why = mix._open_video(path)  # asked again, it answers
    assert capture.isOpened() and why is None
    capture.release()


def test_no_probe_starts_during_playback(animation, canvas, screen, tmp_path, monkeypatch):
    from outside_inputs_runner import icon_record

    bin_folder, runs = counting_ffprobe(tmp_path / "bin")
    monkeypatch.setenv("PATH", f"{bin_folder}{os.pathsep}{os.environ['PATH']}")
    path = png_video(tmp_path / "v.avi", ((32, 24),) * 50)
    sprite = animation.图层精灵(画板=canvas, 编号=1, 图标字典=icon_record(path))  # the storyboard's build
    assert sprite.塑造("a", icon_record(path), 1) and sprite.塑造("b", icon_record(path, 缩放比例=0.5), 1)
    before = runs()
    icons = animation.列表()
    for t in (0.0, 0.5, 1.0, 1.5):
        sprite.渲染到屏幕(t, screen, icons)
        for icon in icons:
            icon.系统绘制(screen)
    assert len(icons) == 1 and icons[0].type == "video" and icons[0].video_cap.isOpened()
    assert runs() == before


def test_the_probe_is_capped_in_total(mix, tmp_path, monkeypatch):
    """Not one allocation alone: the probe child's whole address space,
    whatever this process may take."""
    from PIL import Image

    cap = tmp_path / "cap"
    fake_ffprobe(tmp_path / "bin", f'ulimit -v > "{cap}"; exec "{shutil.which("ffprobe")}" "$@"')
    monkeypatch.setenv("PATH", f"{tmp_path / 'bin'}{os.pathsep}{os.environ['PATH']}")
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1 << 22)
    capture, size, why = mix._open_video(plain_video(tmp_path / "v.avi"))
    assert capture.isOpened() and why is None
    capture.release()
    kib = cap.read_text().strip()
    assert kib != "unlimited" and int(kib) << 10 <= 1 << 30


def test_the_probe_and_opencv_read_one_open_file(mix, tmp_path, monkeypatch):
    """A name replaced after the probe has judged the file: OpenCV opens
    the file the probe judged, not the one the name holds now."""
    small = plain_video(tmp_path / "v.avi")
    large = png_video(tmp_path / "large.avi", ((16, 16), (65536, 1)))  # refused where it is probed
    fake_ffprobe(tmp_path / "bin", f'"{shutil.which("ffprobe")}" "$@"; status=$?; mv "{large}" "{small}"; '
                                   'exit $status')
    monkeypatch.setenv("PATH", f"{tmp_path / 'bin'}{os.pathsep}{os.environ['PATH']}")
    capture, size, why = mix._open_video(small)
    assert why is None and not os.path.exists(large)
    assert (capture.get(cv2_constant("CAP_PROP_FRAME_WIDTH")), capture.get(cv2_constant("CAP_PROP_FRAME_HEIGHT"))) \
        == (32, 24)
    read, frame = capture.read()
    assert read and frame.shape[:2] == (24, 32)
    capture.release()


def cv2_constant(name):
    import cv2

    return getattr(cv2, name)


@pytest.mark.slow
def test_sizing_a_long_clip_decodes_none_of_its_later_frames(mix, tmp_path, monkeypatch):
    """A clip opens in about the time of its first frames, whatever its codec
    and length: the probe, held to a second of processor time, reads an
    MJPEG clip (every frame a key frame) whose frames take seconds to
    decode, and the clip opens and plays to its end."""
    still, path = tmp_path / "one.jpg", tmp_path / "long.avi"
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720",
                    "-frames:v", "1", "-q:v", "2", str(still)], check=True, timeout=120)
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-loop", "1", "-framerate", "25", "-i", str(still),
                    "-frames:v", "2000", "-c:v", "copy", str(path)], check=True, timeout=120)
    fake_ffprobe(tmp_path / "bin", f'ulimit -t 1; exec "{shutil.which("ffprobe")}" "$@"')
    monkeypatch.setenv("PATH", f"{tmp_path / 'bin'}{os.pathsep}{os.environ['PATH']}")
    capture, size, why = mix._open_video(str(path))
    assert why is None and capture.get(cv2_constant("CAP_PROP_FRAME_COUNT")) == 2000
    capture.set(cv2_constant("CAP_PROP_POS_FRAMES"), 1999)
    read, frame = capture.read()
    assert read and frame.shape == (720, 1280, 3)
    capture.release()
