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
  (render_video).

    PYTHONPATH=. python bench/storyboard.py
"""
import math
import os
import statistics
import sys
import tempfile
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))

import contextlib  # noqa: E402
import io  # noqa: E402

import pygame  # noqa: E402

import demo_storyboard as sb  # noqa: E402
from demo_media import MediaDemo  # noqa: E402
from demo_narration import Settings  # noqa: E402
from druv import animation, mix  # noqa: E402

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
        screen.screen.fill(sb.STAGE_COLOUR, stage)
        sb.render(story, i / PLAY_FPS, screen, playback)
        times.append(time.perf_counter() - started)
    return times


def export(story, screen, stage, path):
    recorder = MediaDemo(screen, video=path, area=stage)
    playback = animation.列表()
    total = sum(shot.length for shot in story)
    for i in range(int(math.ceil(total * VIDEO_FPS))):
        screen.screen.fill(sb.STAGE_COLOUR, stage)
        sb.render(story, i / VIDEO_FPS, screen, playback)
        recorder.capture()
    return recorder.finish(VIDEO_FPS), recorder.captured


def main():
    mix.开始游戏()
    pygame.display.set_mode((64, 64))  # the icons convert their pictures to the display's format
    screen = mix.游戏屏幕(*SIZE, 系统=True)
    assert screen.screen.get_size() == SIZE, screen.screen.get_size()
    unit = SIZE[0] / sb.DESIGN[0]  # the layout is drawn for the session's design
    stage = pygame.Rect(0, 0, SIZE[0], int(sb.STAGE[3] * unit))
    rows = []
    with tempfile.TemporaryDirectory(prefix="druv-bench-storyboard-") as folder:
        settings = Settings(folder)
        (shots, roles), seconds = timed(sb.read_story, sb.STORY, settings)
        rows.append(("read", seconds, f"{len(shots)} 个分镜，{len(roles)} 个角色"))
        _, seconds = timed(animation.生成全部声音, settings)
        rows.append(("narrate", seconds, f"{len(os.listdir(settings.声音文件夹)) - 1} 个 WAV"))
        canvas = sb.Studio(screen, folder, settings, shots, unit=unit)
        story, seconds = timed(sb.build_story, canvas, shots, roles, folder)
        layers = sum(len(s.sprites) for s in story)
        total = sum(s.length for s in story)
        rows.append(("shape", seconds, f"{layers} 个图层精灵，{total:.1f} 秒"))
        frames, seconds = timed(play, story, screen, stage)
        fps = len(frames) / sum(frames)
        slow = sorted(frames)[int(0.95 * (len(frames) - 1))]
        rows.append(("play", seconds, f"{len(frames)} 帧 {SIZE[0]}x{SIZE[1]}：{fps:.0f} fps，"
                                      f"中位 {1000 * statistics.median(frames):.2f} ms，p95 {1000 * slow:.2f} ms"))
        (ok, captured), seconds = timed(export, story, screen, stage, os.path.join(folder, "story.mp4"))
        rows.append(("export", seconds, f"{captured} 帧 → H.264 {'成功' if ok else '失败'}"))
    mix.结束游戏()

    print(f"{'stage':<8} {'seconds':>8}  detail")
    for name, seconds, detail in rows:
        print(f"{name:<8} {seconds:>8.3f}  {detail}")
    print(f"play holds 60 fps at {SIZE[0]}x{SIZE[1]}: {'yes' if fps >= 60 else 'NO'}")
    return 0 if fps >= 60 and ok else 1


if __name__ == "__main__":
    sys.exit(main())
