"""The session: its parts (narration.py, story.py, playback.py and ui.py),
its canvas and what one frame of the host does (launch.py runs it)."""
import os
import threading
import time

import host
import pygame

from .design import STAGE, STAGE_COLOUR
from .documents import read_story
from .indicators import Notice, Progress
from .layout import Studio
from .narration import Narration
from .playback import Playback
from .story import Storyboard
from .ui import ButtonBar


def _of(part, name):
    """The session's read-only attribute `name`, which its part `part`
    owns."""
    return property(lambda self: getattr(getattr(self, part), name), doc=f"{part}.{name}")


class Session(host.Demo):
    """The storyboard, its canvas and what one frame of the host does, the
    work done by its parts: `narration` (the shots narrated), `storyboard`
    (the shots laid out and timed, their records), `playback` (the
    session's phase, playback and export) and `bar` (the button bar and
    what it opens). Each owns its state; the session hands a background
    task's result to the part that started it and draws the stage from
    them.

    Headless, one pass spreads the storyboard over `frames` frames (default:
    its length at `fps`) and the session is done after it (and its export).
    In a window the storyboard plays in real time and starts over until the
    window closes; `frames` then ends the session after that many frames of
    playback (a video being recorded is exported first and holds the frames
    recorded until then)."""

    background = host.BACKGROUND

    def __init__(self, screen, story, folder, fps=30, frames=None, video=None, headless=False, keep=True):
        """`keep`: the work folder stays after the session (its records are
        worth pointing to); a temporary one is no place to offer for a
        video, so the save dialog then opens where the session was started."""
        self.screen, self.folder, self.fps, self.video = screen, folder, fps, video
        self.stage_rect = pygame.Rect(*(screen.标准数据转实际画板(v) for v in STAGE))
        self.times = {}  # read: seconds the documents took; the parts keep their own
        started = time.perf_counter()
        settings = host.demo_settings(folder)
        shots, roles = read_story(story, settings)
        self.canvas = Studio(screen, folder, settings, shots)
        self.times["read"] = time.perf_counter() - started
        self.progress = Progress(screen)
        self.notice = Notice(screen)
        self.storyboard = Storyboard(screen, self.canvas, shots, roles, folder, keep, self.stage_rect)
        self.playback = Playback(screen, self.storyboard, self.progress, self.notice, self.stage_rect, fps, frames,
                                 headless)
        self.bar = ButtonBar(screen, self.canvas, folder, folder if keep else os.getcwd(), self.notice,
                             self.storyboard, self.playback)
        self.narration = Narration(screen, settings, shots, self.progress, self.narrated)
        # who takes a task's result
        self.tasks = {part.KIND: part for part in (self.narration, self.storyboard, self.playback)}
        self.narration.next()
        self.loop = host.Loop(screen, self, fps=fps, headless=headless)  # the session ends itself

    def narrated(self, sounds):
        """Every shot narrated: the storyboard is built, then plays."""
        self.storyboard.build(sounds, lambda: self.playback.start(self.video))

    # what hosts and tests read of the parts
    phase = _of("playback", "phase")
    paused = _of("playback", "paused")
    toggle = _of("playback", "toggle")
    finishing = _of("playback", "finishing")
    recorder = _of("playback", "recorder")
    recordings = _of("playback", "recordings")
    frame_folders = _of("playback", "frame_folders")
    pass_frames = _of("playback", "pass_frames")
    record_frames = _of("playback", "record_frames")
    named = _of("playback", "named")
    made = _of("playback", "made")
    story = _of("storyboard", "shots")
    timeline = _of("storyboard", "timeline")
    buttons = _of("bar", "buttons")
    opener = _of("bar", "opener")
    saver = _of("bar", "saver")
    question = _of("bar", "question")
    boxes = _of("bar", "boxes")
    library = _of("bar", "library")
    extra = _of("bar", "extra")

    # -- one frame of the host loop

    def quit(self):
        """The window's close or Esc: False when the session may end now."""
        return self.playback.quit()

    @property
    def done(self):
        return self.phase == "完成"

    @property
    def waiting(self):
        return self.phase in ("朗读", "导出")  # on the narration's or the export's background task

    @property
    def status(self):
        exported = self.playback.exported
        return 1 if exported is False or (self.video and exported is None) else 0

    def panels(self):
        return self.bar.panels()

    def handle(self, event, taken):
        """One event of the frame; `taken`: the UI used it, so nothing
        under the UI gets it."""
        if self.bar.handle(event):
            return
        if not taken:
            self.storyboard.handle(event)

    def update(self):
        result = self.screen.查询结果()
        if result is not None:
            kind, value, extra = result
            if kind in self.tasks:
                self.tasks[kind].result(value, extra)
        self.bar.update()

    def draw(self, frame):
        if self.phase in ("播放", "完成", "导出") and self.story:
            t = min(self.playback.play_time(), self.storyboard.total)
            self.draw_stage(t)
            self.playback.capture()
            self.storyboard.draw_timeline(t)
        else:
            self.screen.screen.fill(STAGE_COLOUR, self.stage_rect)
        self.progress.draw(frame / self.fps)
        self.notice.draw()

    def draw_stage(self, t):
        """The storyboard at `t` and what the user put over it, the stage
        alone (what a video records)."""
        screen = self.screen.screen
        screen.set_clip(self.stage_rect)
        screen.fill(STAGE_COLOUR, self.stage_rect)
        self.storyboard.render(t)
        self.bar.draw_on_stage()
        screen.set_clip(None)

    def after_frame(self, frame):
        self.playback.advance()

    def step(self):
        """Runs one frame of the host loop; False once the session is done."""
        return self.loop.step() and not self.done

    def close(self, failed=False):
        """The session's end, on every path: `failed`, it ends on an
        exception (what it was recording is dropped, not encoded). No
        background task writes into the work folder past it."""
        try:
            self.bar.close()
        finally:
            try:
                self.playback.end_recordings(failed)
            finally:
                self.end_tasks(host.Loop.TASK_PATIENCE)

    def end_tasks(self, patience):
        """The background task still running (the shot being narrated) is
        waited for, up to `patience` seconds: its WAV would be written into
        the work folder as it is removed. The shots after it are not
        narrated."""
        if self.phase == "朗读":
            print("正在等待当前分镜朗读结束", flush=True)
        waiter = threading.Thread(target=self.screen.task_queue.join, daemon=True)
        waiter.start()
        waiter.join(patience)

    def report(self):
        times = {**self.times, **self.narration.times, **self.storyboard.times, **self.playback.times}
        print("阶段耗时：" + "，".join(f"{k} {v:.3f}" for k, v in times.items()), flush=True)
