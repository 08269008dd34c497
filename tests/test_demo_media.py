"""The media demo: the demo host's frames become an H.264 video, with the
waveform strip in them; the script also runs alone."""
import json
import shutil
import subprocess
from pathlib import Path

import pygame
import pytest

from helpers import RUNNERS
from helpers.demos import demo_scenario

ROOT = Path(__file__).resolve().parent.parent
RUNNER = RUNNERS / "demo_runner.py"
HAS_FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None


def run_example(script, *args):
    """The example `script` run alone with these arguments -> (its exit
    status, the lines it printed, its standard error)."""
    status, _, lines, stderr = demo_scenario(RUNNER, "example", {"argv": list(map(str, args)), "script": script},
                                             env={"SDL_VIDEODRIVER": "dummy"}, timeout=240)
    return status, lines, stderr


@pytest.mark.slow
@pytest.mark.skipif(not HAS_FFMPEG, reason="ffmpeg/ffprobe not installed")
def test_demo_host_frames_become_a_video(tmp_path):
    video, last = tmp_path / "demo.mp4", tmp_path / "last.png"
    status, lines, stderr = run_example("demo.py", "--basics", "--headless", "--frames", "24", "--out", last,
                                        "--video", video)
    assert status == 0, stderr
    assert f"视频已保存为: {video}" in "\n".join(lines)
    stream = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "json", str(video)],
        capture_output=True, text=True, check=True, timeout=60).stdout)["streams"][0]
    assert stream == {"codec_name": "h264", "width": 1024, "height": 576, "nb_read_frames": "24"}
    # the strip's bars are in the last frame: bar colour along a row near its
    # bottom (fractional bar heights may end a pixel short of the edge)
    frame = pygame.image.load(str(last))
    row = int(0.8 * (720 - 130)) + int(0.8 * 90) - 3
    assert sum(tuple(frame.get_at((x, row)))[:3] == (0, 200, 255) for x in range(1024)) > 100


@pytest.mark.slow
def test_media_demo_runs_alone(tmp_path):
    status, _, stderr = run_example("demo_media.py", "--headless", "--frames", "5")
    assert status == 0, stderr
    assert list(tmp_path.iterdir()) == []


@pytest.mark.slow
@pytest.mark.parametrize("area", [None, (0, 0, 800, 120), (37, 21, 101, 57)], ids=["screen", "rows", "inset"])
def test_frame_writers_keep_each_frame_as_pygame_saves_it(screen, tmp_path, monkeypatch, area):
    """The writers save later, on their threads: each file holds the frame as
    it was when it was handed over, pixel for pixel what pygame's own save
    writes then."""
    import numpy

    monkeypatch.syspath_prepend(str(ROOT / "examples"))
    from host import FrameWriter

    surface = screen.screen
    region = surface.subsurface(area) if area else surface
    writer, rng = FrameWriter(workers=3, backlog=2), numpy.random.default_rng(7)
    for k in range(6):
        pygame.surfarray.blit_array(surface, rng.integers(0, 1 << 24, surface.get_size(), dtype=numpy.uint32))
        pygame.image.save(region, str(tmp_path / f"pygame_{k}.png"))
        writer.put(region, str(tmp_path / f"frame_{k:04d}.png"))
    assert writer.close() is None
    for k in range(6):
        ours, theirs = (pygame.image.load(str(tmp_path / name)) for name in (f"frame_{k:04d}.png", f"pygame_{k}.png"))
        assert ours.get_size() == region.get_size()
        assert pygame.image.tobytes(ours, "RGB") == pygame.image.tobytes(theirs, "RGB")


def test_a_frame_that_cannot_be_written_leaves_no_video(screen, tmp_path, monkeypatch, capsys):
    monkeypatch.syspath_prepend(str(ROOT / "examples"))
    from host import Recorder

    video = tmp_path / "lost.mp4"
    recorder = Recorder(screen, video=str(video))
    shutil.rmtree(recorder.frames_dir)  # the disk the frames go to is gone
    for _ in range(3):
        recorder.capture()
    assert recorder.finish(30) is False
    assert "视频未生成：写帧失败：" in capsys.readouterr().out and not video.exists()
