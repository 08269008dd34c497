"""The storyboard as the narration leaves it: every shot timed by its WAV and
laid out (its layers, their places per action key, the layer sprites), the
timeline of the narration below the stage, and the records the host would
save written to storyboard.json, again after each edit of a shot."""
import contextlib
import json
import os
import time

import pygame
from host.timeline import Timeline

from .design import PIECE_LIST, TIMELINE_ROW
from .layout import build_story, lay_again, render, shot_at


def _laid_out(size, icons, *args):
    """(build_story's shots, None), or (None, the exception it raised): a
    task that raised would leave the session waiting for it. Each shot is
    drawn once off the screen, into a surface of `size`: the icons its
    layers are drawn through (`icons`) are made here, not at the shot's
    first frame (a video's opening probes it, a process start)."""
    from druv import animation

    try:
        shots = build_story(*args)
        scratch = animation.游戏屏幕(*size, 系统=True)
        for shot in shots:
            render([shot], shot.start, scratch, icons)
        return shots, None
    except Exception as exc:
        return None, exc


class Storyboard:
    """The shots the session plays. Empty (no `shots`, no `timeline`) until
    the narration's WAVs are in and laid out (build)."""

    KIND = "布置"  # the kind of its task: the session hands its result to result()

    def __init__(self, screen, canvas, records, roles, folder, keep, stage_rect):
        """`records`, `roles`: the documents as narration reads them;
        `keep`: the work folder stays, so the records' path is worth
        saying."""
        from druv import animation

        self.screen, self.canvas, self.records, self.roles = screen, canvas, records, roles
        self.folder, self.keep, self.stage_rect = folder, keep, stage_rect
        self.shots = []  # [layout.Shot], in play order
        self.total = 0.0  # seconds of the whole storyboard
        self.timeline = None
        self.icons = animation.列表()  # the icons the sprites draw through
        self.times = {}  # shape: seconds the build took

    def build(self, sounds, then):
        """Shot lengths from the narration (`sounds`, the WAV of each
        shot), the media, the layout and the sprites, made on a background
        task (they take longer than many frames); then, on the frame, the
        timeline, the records saved and then() called."""
        self.started, self.then = time.perf_counter(), then
        self.screen.启动任务(self.KIND, _laid_out, (self.screen.screen.get_size(), self.icons, self.canvas, self.records,
                                                   self.roles, self.folder, sounds), None)

    def result(self, value, extra):
        """The shots the build's task laid out."""
        shots, error = value
        if error is not None:
            raise error  # where it came from before the build went off the frame
        self.shots = shots
        self.total = sum(shot.length for shot in self.shots)
        rows = [(shot.record, shot.wav) for shot in self.shots if shot.wav]
        self.timeline = Timeline(self.screen, rows, row=TIMELINE_ROW, list_at=PIECE_LIST, hint=False)
        self.times["shape"] = time.perf_counter() - self.started
        self.save_records()
        print(f"分镜 {len(self.shots)} 个，图层 {sum(len(s.sprites) for s in self.shots)} 个，"
              f"共 {self.total:.2f} 秒", flush=True)
        self.then()

    def shot_at(self, t):
        return shot_at(self.shots, t)

    def render(self, t):
        """The sprites of the shot playing at `t`, on the stage."""
        render(self.shots, t, self.screen, self.icons)

    def draw_timeline(self, t):
        """The timeline, a play head at `t`."""
        self.timeline.draw()
        px = self.screen.标准数据转实际画板
        left, top, width, height = TIMELINE_ROW
        x = px(left + width * min(t / self.total, 1.0)) if self.total else px(left)
        pygame.draw.line(self.screen.screen, (250, 200, 60), (x, px(top) - 4), (x, px(top + height) + 4), 3)

    def handle(self, event):
        """An event nothing over the timeline took."""
        if self.timeline is not None:
            self.timeline.handle(event)

    def configured(self, items, backgrounds, record):
        """The shot box's 确定: the texts as they stand are the shot's; a
        text left as the box showed it leaves the record's value (or its
        lack of one) alone. A change shows on the stage at once (the shot's
        items and backdrop laid again) and goes into the saved records."""
        changed = False
        for key, text in (("物品", items), ("背景", backgrounds)):
            if text != (record.获取(key) or ""):
                record.填写(key, text)
                changed = True
        print(f"分镜{record.获取('序号')} 物品：{items} 背景：{backgrounds}", flush=True)
        shot = next((shot for shot in self.shots if shot.record is record), None)
        if changed and shot is not None:
            lay_again(self.canvas, shot)
            self.save_records()

    def save_records(self):
        """What the host would save: every shot with its items and
        backdrops as last confirmed in 素材配置, its narration and the icon
        records of each action key; written again after each change."""
        data = {"分镜": [{"序号": s.record.获取("序号"), "物品": s.record.获取("物品") or "",
                         "背景": s.record.获取("背景") or "", "声音": s.wav, "时长": s.length, "开始": s.start,
                         "动作键": {k: [dict(r) for r in s.records[k]] for k in s.keys},
                         "精灵": [dict(sp.报告()) for sp in s.sprites]} for s in self.shots],
                "画面": list(self.stage_rect.size)}
        path = os.path.join(self.folder, "storyboard.json")
        # a path or text holding a surrogate escape (a byte that was no UTF-8)
        # is written as the JSON escape \udcXX, which reads back as the same
        # text, and so as the same file name
        try:
            with open(path + ".tmp", "w", encoding="utf-8", errors="backslashreplace") as f:
                json.dump(data, f, ensure_ascii=False, indent=1, default=str)
            os.replace(path + ".tmp", path)
        except OSError as exc:  # a full disk: the records as last saved stay
            print(f"记录未保存：{exc}", flush=True)
            with contextlib.suppress(OSError):
                os.remove(path + ".tmp")
            return
        if self.keep:  # a temporary folder goes at exit, and the path with it
            print(f"记录：{path}", flush=True)
