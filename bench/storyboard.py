"""Storyboard benchmark: the whole path of the storyboard session on the
example storyboard (examples/storyboard), timed stage by stage on an
off-screen 1920 x 1080 screen, printed as a table:

- read: the shot and role documents (阅读结构化文档);
- narrate: every shot spoken into its WAV (生成全部声音, espeak-ng, no cache);
- shape: shot lengths from the WAVs, the layers' media, the editor's layout
  and one layer sprite per layer and shot (检测是否终结);
- play: every frame of the storyboard at 60 frames a second of its clock,
  drawn by the sprites (渲染到屏幕), as fast as it goes: it must hold 60 fps;
- export: the stage's frames at 30 fps saved as PNG and encoded to H.264
  (render_video), as the session's --video does: the frame loop hands each
  frame to a few writer threads. Paired on the harness against an export
  that saves every frame with pygame on the frame loop, the two videos
  compared byte for byte.

    PYTHONPATH=. python bench/storyboard.py [--samples N]
"""
import argparse
import hashlib
import math
import os
import statistics
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

import contextlib  # noqa: E402
import io  # noqa: E402

import pygame  # noqa: E402

from druv import animation, mix  # noqa: E402
from harness import Measured, compare, header  # noqa: E402
from host import Recorder, demo_settings  # noqa: E402
from host.narration import STORY, narrate_shot  # noqa: E402
from storyboard_session.design import DESIGN, STAGE, STAGE_COLOUR  # noqa: E402
from storyboard_session.documents import read_story  # noqa: E402
from storyboard_session.layout import Studio, build_story, render  # noqa: E402

SIZE = (1920, 1080)
PLAY_FPS, VIDEO_FPS = 60, 30


def timed(fn, *args):
    started = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()):  # the stages' own progress lines
        result = fn(*args)
    return result, time.perf_counter() - started


def play(story, screen, stage):
    """Every frame at PLAY_FPS of the storyboard clock; per-frame seconds."""
    playback, times = animation.列表(), []
    total = sum(shot.length for shot in story)
    for i in range(int(math.ceil(total * PLAY_FPS))):
        started = time.perf_counter()
        screen.screen.fill(STAGE_COLOUR, stage)
        render(story, i / PLAY_FPS, screen, playback)
        times.append(time.perf_counter() - started)
    return times


class SerialRecorder(Recorder):
    """The export's baseline: every frame saved by pygame on the frame loop,
    one after the other, no writer threads."""

    def capture(self):
        if self.frames_dir:
            path = os.path.join(self.frames_dir, f"frame_{self.captured:04d}.png")
            pygame.image.save(self.screen.screen.subsurface(self.area), path)
            self.captured += 1


def export(story, screen, stage, path, recorder=Recorder, parts=None):
    """Every frame at VIDEO_FPS drawn, captured and encoded: (written,
    frames, seconds). `parts` collects where the seconds went."""
    started = time.perf_counter()
    recorder = recorder(screen, video=path, area=stage)
    playback = animation.列表()
    total = sum(shot.length for shot in story)
    drawing = capturing = 0.0
    with contextlib.redirect_stdout(io.StringIO()), quiet_stderr():  # render_video's lines, FFmpeg's console
        for i in range(int(math.ceil(total * VIDEO_FPS))):
            a = time.perf_counter()
            screen.screen.fill(STAGE_COLOUR, stage)
            render(story, i / VIDEO_FPS, screen, playback)
            b = time.perf_counter()
            recorder.capture()
            drawing, capturing = drawing + b - a, capturing + time.perf_counter() - b
        drained = time.perf_counter()
        recorder.writer.close()  # the frames still being written (finish would wait for them too)
        encoded = time.perf_counter()
        written = recorder.finish(VIDEO_FPS)
    ended = time.perf_counter()
    if parts is not None:
        parts.append({"draw": drawing, "capture": capturing, "wait for writers": encoded - drained,
                      "FFmpeg": ended - encoded})
    return written, recorder.captured, ended - started


@contextlib.contextmanager
def quiet_stderr():
    """FFmpeg inherits the process's standard error; the table stays readable."""
    sys.stderr.flush()
    saved, null = os.dup(2), os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(null)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main(argv=None):
    parser = argparse.ArgumentParser(description="the storyboard path, stage by stage; the export paired")
    parser.add_argument("--samples", type=int, default=5, help="paired export samples (each about two exports)")
    args = parser.parse_args(argv)
    mix.开始游戏()
    pygame.display.set_mode((64, 64))  # the icons convert their pictures to the display's format
    screen = mix.游戏屏幕(*SIZE, 系统=True)
    assert screen.screen.get_size() == SIZE, screen.screen.get_size()
    unit = SIZE[0] / DESIGN[0]  # the layout is drawn for the session's design
    stage = pygame.Rect(0, 0, SIZE[0], int(STAGE[3] * unit))
    rows = []
    with tempfile.TemporaryDirectory(prefix="druv-bench-storyboard-") as folder:
        settings = demo_settings(folder)
        (shots, roles), seconds = timed(read_story, STORY, settings)
        rows.append(("read", seconds, f"{len(shots)} 个分镜，{len(roles)} 个角色"))
        sounds, seconds = timed(lambda: [narrate_shot(settings, shot) for shot in shots])
        rows.append(("narrate", seconds, f"{len(os.listdir(settings.声音文件夹)) - 1} 个 WAV"))
        canvas = Studio(screen, folder, settings, shots, unit=unit)
        story, seconds = timed(build_story, canvas, shots, roles, folder, sounds)
        layers = sum(len(s.sprites) for s in story)
        total = sum(s.length for s in story)
        rows.append(("shape", seconds, f"{layers} 个图层精灵，{total:.1f} 秒"))
        frames, seconds = timed(play, story, screen, stage)
        fps = len(frames) / sum(frames)
        slow = sorted(frames)[int(0.95 * (len(frames) - 1))]
        rows.append(("play", seconds, f"{len(frames)} 帧 {SIZE[0]}x{SIZE[1]}：{fps:.0f} fps，"
                                      f"中位 {1000 * statistics.median(frames):.2f} ms，p95 {1000 * slow:.2f} ms"))
        ours_video, base_video = os.path.join(folder, "ours.mp4"), os.path.join(folder, "serial.mp4")
        ok, captured, seconds = export(story, screen, stage, ours_video)
        rows.append(("export", seconds, f"{captured} 帧 {stage.width}x{stage.height} → H.264 {'成功' if ok else '失败'}"))

        print(f"{'stage':<8} {'seconds':>8}  detail")
        for name, seconds, detail in rows:
            print(f"{name:<8} {seconds:>8.3f}  {detail}")
        print(f"play holds 60 fps at {SIZE[0]}x{SIZE[1]}: {'yes' if fps >= 60 else 'NO'}")

        print(f"\nexport, {args.samples} paired samples (ours: writer threads; baseline: pygame's save on the frame loop)")
        header("writers", "serial")
        parts = {"writers": [], "serial": []}
        result = compare(f"export {captured} 帧 → H.264",
                         Measured(lambda: export(story, screen, stage, ours_video, parts=parts["writers"])[2]),
                         Measured(lambda: export(story, screen, stage, base_video, SerialRecorder, parts["serial"])[2]),
                         samples=args.samples, warmup=0, unit="s")
        same = digest(ours_video) == digest(base_video)
        print(f"export: {result.ratio:.2f}× the serial export (goal ≤ 0.40); the same video: {'yes' if same else 'NO'}")
        for side, samples in parts.items():
            print(f"  {side:8} median seconds: " + ", ".join(
                f"{name} {statistics.median(p[name] for p in samples):.1f}" for name in samples[0]))
        print(f"  load average during the run: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    mix.结束游戏()
    return 0 if fps >= 60 and ok and same and result.ratio <= 0.4 else 1


if __name__ == "__main__":
    sys.exit(main())
