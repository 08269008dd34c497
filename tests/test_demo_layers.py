"""The layer sprite demo runs headless through demo.py: three layers are
shaped from the editor's records key by key, played into frames and
exported as H.264."""

import cv2
import pytest
from PIL import Image

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout


def test_layer_demo_plays_and_exports(run_demo, tmp_path):
    out, video = tmp_path / "layers.png", tmp_path / "layers.mp4"
    r = run_demo("--layers", "--headless", "--frames", "40", "--out", out, "--video", video, timeout=180)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[-1] == "40 frames"
    assert [line for line in lines if line.endswith("秒")] == ["开场_1：0.0 秒", "出发_2：4.0 秒", "抵达_1：2.0 秒"]
    assert "时间片段：[4, 4, 2]" in lines  # states in the sun's second and the car's third key
    sprites = [line for line in lines if line.startswith("（")]
    assert [line.split(" : ")[0] for line in sprites] == ["（1000.0，40.0）", "（960.0，470.0）", "（1080.0，390.0）"]
    assert "播放图标：3" in lines  # one playback icon per layer, found again every frame

    frame = Image.open(out).convert("RGB")
    assert frame.size == (1024, 576)  # 1280 x 720 at the dummy desktop's fit ratio 0.8
    colours = [c for _, c in frame.getcolors(1 << 20)]
    # sky, ground, sun, car, flag (the layers smooth-scaled by the fit ratio)
    for want in [(120, 180, 230), (90, 150, 80), (255, 220, 60), (210, 50, 50), (40, 90, 220)]:
        assert any(max(abs(a - b) for a, b in zip(c, want)) <= 4 for c in colours), want

    def near(point, want):
        got = frame.getpixel((int(point[0] * 0.8), int(point[1] * 0.8)))
        return max(abs(a - b) for a, b in zip(got, want)) <= 4

    # the car has arrived on the right with the flag on it; the sun stands high
    assert near((1060, 530), (210, 50, 50)) and near((1110, 410), (40, 90, 220))
    assert near((1080, 120), (255, 220, 60))

    capture = cv2.VideoCapture(str(video))
    assert capture.get(cv2.CAP_PROP_FRAME_COUNT) == 40
    assert (capture.get(cv2.CAP_PROP_FRAME_WIDTH), capture.get(cv2.CAP_PROP_FRAME_HEIGHT)) == (1024, 576)
