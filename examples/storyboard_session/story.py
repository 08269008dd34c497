"""The storyboard as the narration leaves it: every shot timed by its WAV and
laid out (its layers, their places per action key, the layer sprites), the
timeline of the narration below the stage, and the records the host would
save written to storyboard.json, again after each edit of a shot."""
import json
import os
import time

import pygame
from host.timeline import Timeline

from .design import PIECE_LIST, TIMELINE_ROW
from .files import failed_write, write_text
from .layout import lay_again, lay_out, make_icons_ahead, media_work, render, shot_at, timed_shots
from .media import make_media


class FrameEnd(tuple):
    """The progress a build step yields when the step after it starts a
    frame of its own."""


class MediaUnderWay(FrameEnd):
    """The progress a build step yields while the storyboard's pictures and
    clips are made on their background task: how far that is, the build
    cannot tell, and the frame has nothing else to do."""


def made(make, args):
    """make(*args) and None, or None and the exception it raised: a task
    that raised would leave its caller waiting for a result."""
    try:
        return make(*args), None
    except Exception as exc:
        return None, exc


class Storyboard:
    """The shots the session plays. Empty (no `shots`, no `timeline`) until
    the narration's WAVs are in and the build is done: at once (build) or
    a step at a time over the session's frames (start_build, then step)."""

    KIND = "布置"  # the kind of its task (the media, made off the frame): the session hands its result to result()

    def __init__(self, screen, canvas, records, roles, folder, keep, stage_rect, notice=None):
        """`records`, `roles`: the documents as narration reads them;
        `keep`: the work folder stays, so the records' path is worth
        saying; `notice`: where a save that failed is said on the stage."""
        from druv import animation

        self.screen, self.canvas, self.records, self.roles = screen, canvas, records, roles
        self.folder, self.keep, self.stage_rect, self.notice = folder, keep, stage_rect, notice
        self.shots = []  # [layout.Shot], in play order
        self.total = 0.0  # seconds of the whole storyboard
        self.timeline = None
        self.icons = animation.列表()  # the icons the sprites draw through
        self.times = {}  # shape: seconds the build took
        self.steps = None  # the build under way (building)
        self.media = None  # (paths, None) or (None, exception) from the media task
        self.unsaved = None  # why the records could not be saved last time, or None

    def build(self, sounds):
        """The whole build at once, the media made here."""
        for _ in self.building(sounds, off_frame=False):
            pass

    def start_build(self, sounds):
        """The build, to be taken a step at a time (step)."""
        self.steps = self.building(sounds, off_frame=True)
        self.longest = 0.0  # seconds of the build's longest step yet

    @property
    def waiting(self):
        """The build waits on its media, made on a background task."""
        return self.steps is not None and self.media is None

    def step(self, budget):
        """Steps of the build for up to `budget` seconds: one at least, and
        another only where the longest step so far still fits (and none
        past one that yields a FrameEnd); (shots laid out, shots) while it
        goes on, None once it is done."""
        until = time.perf_counter() + budget
        while True:
            started = time.perf_counter()
            try:
                done = next(self.steps)
            except StopIteration:
                self.steps = None
                return None
            except BaseException:
                self.steps = None  # a build that raised is over: nothing of it runs again
                raise
            now = time.perf_counter()
            self.longest = max(self.longest, now - started)
            if isinstance(done, FrameEnd) or now + self.longest >= until:
                return done

    def result(self, value, extra):
        """The media task's result."""
        self.media = value

    def building(self, sounds, off_frame):
        """Shot lengths from the narration (`sounds`, the WAV of each
        shot), the media (on a background task when `off_frame`), the
        layout, the sprites and the timeline; the records saved and the
        icons each shot starts with made. Yields (shots laid out, shots)
        after each step that stays within a frame, as a FrameEnd where the
        next step takes a frame of its own, as a MediaUnderWay while the
        media are made; the storyboard shows nothing of it until it is
        done."""
        started = time.perf_counter()
        story = timed_shots(self.records, sounds)
        work = media_work(self.canvas, story, self.roles, self.folder)
        if off_frame:
            self.media = None
            self.screen.启动任务(self.KIND, made, (make_media, work), None)
            while self.media is None:  # nothing to do in the frame but wait
                yield MediaUnderWay((0, len(story)))
        else:
            self.media = made(make_media, work)
        paths, error = self.media
        if error is not None:
            raise error
        laid = 0
        for _ in lay_out(self.canvas, story, self.roles, self.folder, paths):
            laid = sum(1 for shot in story if shot.sprites)
            yield laid, len(story)
        # every shot has its piece, a silent one too, so the play head
        # stands over the piece of the shot that plays; its buttons are made
        # in a frame of their own
        yield FrameEnd((laid, len(story)))
        rows = [(shot.record, shot.wav or shot.length) for shot in story]
        timeline = Timeline(self.screen, rows, row=TIMELINE_ROW, list_at=PIECE_LIST, hint=False)
        shaped = time.perf_counter() - started
        # the records are saved as the build leaves them, in a frame of their own
        yield FrameEnd((laid, len(story)))
        self.save_records(story)
        # then a frame per layer sprite makes the icons it shows as its shot
        # starts (a video's opens its file and reads a frame), last shot
        # first, so that the frame that starts the playback and the frame
        # that starts a shot make none
        for shot in reversed(story):
            for sprite in shot.sprites:
                yield FrameEnd((laid, len(story)))
                make_icons_ahead(shot.alone(sprite), self.screen, self.icons)
        yield FrameEnd((laid, len(story)))
        self.shots, self.timeline, self.total = story, timeline, sum(shot.length for shot in story)
        self.times["shape"] = shaped
        print(f"分镜 {len(self.shots)} 个，图层 {sum(len(s.sprites) for s in self.shots)} 个，"
              f"共 {self.total:.2f} 秒", flush=True)

    def not_ready(self):
        """Why there is no storyboard to act on yet, the start of a line
        that ends with what waits for it."""
        if self.steps is not None:
            return "分镜还在布置：布置完成后"
        return "分镜还在朗读：朗读完成后"

    def shot_at(self, t):
        return shot_at(self.shots, t)

    def render(self, t):
        """The sprites of the shot playing at `t`, on the stage."""
        render(self.shots, t, self.screen, self.icons)

    def draw_timeline(self, t):
        """The timeline, a play head at `t`."""
        self.timeline.draw()
        px = self.screen.标准数据转实际画板
        _, top, _, height = TIMELINE_ROW
        x = self.head_x(t)
        pygame.draw.line(self.screen.screen, (250, 200, 60), (x, px(top) - 4), (x, px(top + height) + 4), 3)

    def head_x(self, t):
        """The play head's x on the screen at `t`."""
        left, _, width, _ = TIMELINE_ROW
        return self.screen.标准数据转实际画板(left + width * min(t / self.total, 1.0) if self.total else left)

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

    def save_records(self, shots=None):
        """What the host would save: every shot (`shots`, or the
        storyboard's) with its items and backdrops as last confirmed in
        素材配置, its narration and the icon records of each action key;
        written again after each change."""
        shots = self.shots if shots is None else shots
        data = {"分镜": [{"序号": s.record.获取("序号"), "物品": s.record.获取("物品") or "",
                         "背景": s.record.获取("背景") or "", "声音": s.wav, "时长": s.length, "开始": s.start,
                         "动作键": {k: [dict(r) for r in s.records[k]] for k in s.keys},
                         "精灵": [dict(sp.报告()) for sp in s.sprites]} for s in shots],
                "画面": list(self.stage_rect.size)}
        data = absolute_paths(data)
        path = os.path.join(self.folder, "storyboard.json")
        # a path or text holding a surrogate escape (a byte that was no UTF-8)
        # is written as the JSON escape \udcXX, which reads back as the same
        # text, and so as the same file name
        try:
            write_text(path, json.dumps(data, ensure_ascii=False, indent=1, default=str), errors="backslashreplace")
        except OSError as exc:  # a full disk: the records as last saved stay
            line = f"记录未保存：{failed_write(exc)}"
            if self.notice is not None:  # over the stage, and on the terminal
                self.notice.show(line)
            else:
                print(line, flush=True)
            self.unsaved = exc
            return
        self.unsaved = None
        if self.keep:  # a temporary folder goes at exit, and the path with it
            print(f"记录：{path}", flush=True)


def absolute_paths(value):
    """The records with every file they name (a layer's 文件, a shot's 声音)
    as an absolute path: the icons keep theirs relative to where the
    session started, which a reader elsewhere cannot know."""
    if isinstance(value, dict):
        return {k: os.path.abspath(v) if k in ("文件", "声音") and isinstance(v, str) and v else absolute_paths(v)
                for k, v in value.items()}
    if isinstance(value, list):
        return [absolute_paths(v) for v in value]
    return value
