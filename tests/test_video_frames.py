"""What a video shows as real tools write it: its frame count and its
middle frame come from the stream as it is read, not from the container's
claim alone, and non-square pixels are shown at the display size; through
an icon (its first frame is the video's middle one) and the media
stand-in's video info."""
import pytest

from helpers.media_files import claiming_more_frames, grey_video, h264_hidden_size, png_video

# {case: (maker of the video (path -> path), its suffix, frames it holds,
# grey step between frames)}
CLAIMS = {
    # a recorder's fragments: the moov indexes the first alone
    "fragmented MP4": (lambda p: grey_video(p, 240, out=("-g", "25", "-movflags", "frag_keyframe")), ".mp4", 240, 1),
    # a browser's recording: no duration, no cues
    "WebM written to a pipe": (lambda p: grey_video(p, 120, codec=("-c:v", "libvpx", "-b:v", "1M", "-g", "25"),
                                                    piped=True), ".webm", 120, 1),
    "AVI whose headers claim 100 times its frames": (lambda p: claiming_more_frames(p, 10, 1000), ".avi", 10, 20),
}


@pytest.mark.parametrize("case", CLAIMS)
def test_the_middle_frame_is_the_streams(animation, canvas, tmp_path, capsys, case):
    make, suffix, frames, step = CLAIMS[case]
    path = make(tmp_path / f"v{suffix}")
    icon = animation.图标(animation.字典({"文件": path}), canvas)
    assert capsys.readouterr().out == ""
    assert icon.type == "video" and icon.video_frame_num == frames
    middle = (frames - 1) // 2
    assert abs(icon.image.get_at((0, 0))[0] - middle * step) <= 3
    # played on to its last frame, and no further
    assert icon.更新内容(0, (frames - 1) / icon.video_fps)
    assert abs(icon.origin_image.get_at((0, 0))[0] - (frames - 1) * step % 256) <= 3


@pytest.mark.parametrize("sar, shown", [("4/3", (192, 108)), ("3/4", (144, 144))])
def test_non_square_pixels_are_shown_at_the_display_size(animation, canvas, tmp_path, sar, shown):
    from druv import media

    path = grey_video(tmp_path / "v.mp4", 20, size=(144, 108), sar=sar)
    assert tuple(media.抓取视频(path).尺寸) == shown
    icon = animation.图标(animation.字典({"文件": path}), canvas)
    assert (icon.video_w, icon.video_h) == shown and icon.image.get_size() == shown
    assert icon.更新内容(0, 0.2) and icon.origin_image.get_size() == shown


# {case: (maker of the video (path -> path), the frames before the first
# that takes a size too large for the room the limit gives)}
TOO_LARGE_TO_DECODE = {
    "PNG frames, the second 16000 × 16000 at 16 bits":
        (lambda p: png_video(p, ((16, 16), (16000, 16000), (16, 16)), depth=(1, 16, 1)), 1),
    "H.264 whose key packet carries 4096 × 4096 for later frames":
        (lambda p: h264_hidden_size(p, (64, 48), (4096, 4096), small=10), 10),
}


@pytest.mark.parametrize("case", TOO_LARGE_TO_DECODE)
def test_a_frame_the_bound_does_not_hold_is_never_shown(mix, tmp_path, monkeypatch, case):
    """OpenCV shows every frame at the stream's first size, whatever size
    the decoder made it at: a frame whose decoding takes more than the
    room the pixel limit gives (its size over the limit) fails where it is
    decoded, and playback ends there rather than show it scaled."""
    from PIL import Image

    make, shown = TOO_LARGE_TO_DECODE[case]
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1 << 20)
    capture, size, why = mix._open_video(make(tmp_path / "v.avi"))
    assert why is None
    frames = []
    while True:
        read, frame = capture.read()
        if not read:
            break
        frames.append(frame.shape)
    capture.release()
    assert len(frames) == shown, frames
