"""Narration demo: three storyboard shots spoken by two roles into WAV files,
shown as waveform bars with a play head.

The host (host/narration.py, its settings object from host/settings.py)
copies the shot document and the role file of the example storyboard
(examples/storyboard) into the demo's folder and narrates each shot with
``朗读声音`` (espeak-ng through the media module); the WAV it names becomes a
row of bars through ``calc_audio_bar_heights`` and ``draw_bar_heights``.

    python examples/demo_narration.py                       # a window
    python examples/demo_narration.py --headless --frames 60 --out narration.png
    python examples/demo_narration.py --folder my-narration  # keep the WAV files
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
import pygame  # noqa: E402
from host.narration import narrate  # noqa: E402

FPS = 30
BARS = 120


class NarrationView(host.Demo):
    """One row per shot: its number and role, its bars, and a play head."""

    background = host.BACKGROUND

    def __init__(self, screen, rows):
        from druv import animation

        self.an = animation
        self.screen = screen
        px = screen.标准数据转实际画板
        self.font = animation.游戏字体(screen, 字体大小=22, 颜色=(230, 230, 230))
        self.rows = []
        for k, (shot, path) in enumerate(rows):
            audio = animation.抓取音频(path)
            heights = animation.calc_audio_bar_heights(audio.数据, audio.采样率, 0, audio.时长, BARS)
            rect = pygame.Rect(px(340), px(120 + 180 * k), px(900), px(130))
            label = self.font.渲染(f"分镜{shot.获取('序号')} · {shot.获取('角色')} · {audio.时长:.1f} 秒")
            label.移动(px(40), rect.y + px(50))
            bars = animation.draw_bar_heights(heights, rect.width, rect.height, BARS)
            self.rows.append((rect, label, bars, audio.时长))

    def draw(self, frame):
        seconds = frame / FPS
        surface = self.screen.screen
        for rect, label, bars, length in self.rows:
            pygame.draw.rect(surface, (16, 20, 30), rect)
            surface.blit(bars, rect.topleft)
            self.screen.粘贴(label, label.矩形)
            x = rect.x + int(rect.width * min(1.0, (seconds % (length + 1)) / length))
            pygame.draw.line(surface, (250, 200, 60), (x, rect.y), (x, rect.bottom - 1), 2)

    def end_line(self, frames):
        return None


def run(frames=None, out=None, folder=None, headless=False):
    """Narrates the shots into `folder` (default: a temporary folder), then
    shows their bars for `frames` frames (default: until the window closes)
    and saves the last frame to `out` when given."""
    with tempfile.TemporaryDirectory(prefix="druv-narration-") as scratch:
        rows = narrate(folder or scratch)
        for shot, path in rows:
            print(f"分镜{shot.获取('序号')}: {path}")
        return host.run(lambda screen: NarrationView(screen, rows), "druv 朗读演示", frames=frames, out=out, fps=FPS,
                        headless=headless)


def main(argv=None):
    args = host.options.parse(__doc__, argv, folder=True, headless=True)
    return run(args.frames, args.out, args.folder, args.headless)


if __name__ == "__main__":
    sys.exit(main())
