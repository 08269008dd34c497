"""The session's first phase: every shot narrated on a background task, one
after the other under a progress bar; then the storyboard built from the
narration (its timeline, layout and sprites) and the records the host would
save written to storyboard.json."""
import contextlib
import json
import os
import time

from host.narration import narrate_shot
from host.timeline import Timeline

from .design import PIECE_LIST, TIMELINE_ROW
from .layout import build_story


def silent(shot):
    return shot.获取("类型") == "静音"


def narrate_or_say(settings, shot):
    """The shot's WAV, or None when it has nothing to speak or its
    narration failed: the failure is said once, here, and the shot plays
    silent (a task that raised would leave the session waiting for it)."""
    try:
        return narrate_shot(settings, shot)
    except Exception as exc:
        why = f"{type(exc).__name__}: {exc}".encode("utf-8", "backslashreplace").decode("utf-8")
        print(f"分镜{shot.获取('序号')}朗读失败，按静音播放：{why}", flush=True)
        return None


class Narration:
    """The session's narration: one task per shot, in order (the shots
    still to speak in `pending`, the WAVs written in `sounds`)."""

    def next_narration(self):
        while self.pending and silent(self.pending[0]):  # not narrated: it lasts SILENT_SHOT
            self.pending.pop(0)
            self.sounds.append(None)
        done = len(self.shots) - len(self.pending)
        if not self.pending:
            self.times["narrate"] = time.perf_counter() - self.narrate_started
            self.progress.hide()
            self.build()
            return
        shot = self.pending[0]
        self.progress.show(f"朗读分镜 {done + 1}/{len(self.shots)}", done / len(self.shots))
        self.screen.启动任务("朗读", narrate_or_say, (self.settings, shot), None)

    def build(self):
        """Shot lengths from the narration, the timeline, the layout and the
        sprites."""
        started = time.perf_counter()
        self.story = build_story(self.canvas, self.shots, self.roles, self.folder, self.sounds)
        self.total = sum(shot.length for shot in self.story)
        rows = [(shot.record, shot.wav) for shot in self.story if shot.wav]
        self.timeline = Timeline(self.screen, rows, row=TIMELINE_ROW, list_at=PIECE_LIST, hint=False)
        self.times["shape"] = time.perf_counter() - started
        self.save_records()
        print(f"分镜 {len(self.story)} 个，图层 {sum(len(s.sprites) for s in self.story)} 个，"
              f"共 {self.total:.2f} 秒", flush=True)
        self.start_playback(self.video)

    def save_records(self):
        """What the host would save: every shot with its items and
        backdrops as last confirmed in 素材配置, its narration and the icon
        records of each action key; written again after each change."""
        data = {"分镜": [{"序号": s.record.获取("序号"), "物品": s.record.获取("物品") or "",
                         "背景": s.record.获取("背景") or "", "声音": s.wav, "时长": s.length, "开始": s.start,
                         "动作键": {k: [dict(r) for r in s.records[k]] for k in s.keys},
                         "精灵": [dict(sp.报告()) for sp in s.sprites]} for s in self.story],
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
