"""The session: its parts (narration.py, story.py, playback.py and ui.py),
its canvas and what one frame of the host does (launch.py runs it)."""
import os
import threading
import time

import host
import pygame

from .design import STAGE, STAGE_COLOUR
from .documents import read_story
from .files import FolderLock, failed_write, sweep_temporaries
from .indicators import Notice, Progress
from .layout import Studio
from .narration import Narration
from .playback import Playback
from .story import MediaUnderWay, Storyboard
from .ui import ButtonBar


def sweep_left_behind(folder):
    """What a killed session left is removed by the next one: the
    temporaries in the work folder it now holds, and the folders in the
    temporary folder whose owner has ended (a video's frames, a scratch
    work folder, the library of a loopback service) -> the one line that
    says so, or None when nothing was left."""
    files, size = sweep_temporaries(folder)
    folders, frames = host.sweep_temporary_folder()
    if not (files or folders):
        return None
    found = "、".join(part for part in (files and f"{files} 个临时文件", folders and f"{folders} 个临时文件夹") if part)
    return f"已清理中断的会话留下的{found}（{-(-(size + frames) // (1024 * 1024))} MB）"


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
    # of a 60-Hz frame's time (whatever the session's rate), what the
    # storyboard's build may take of a frame; the rest draws the frame
    BUILD_SHARE = 0.6

    def __init__(self, screen, story, folder, fps=30, frames=None, video=None, headless=False, keep=True):
        """`keep`: the work folder stays after the session (its records are
        worth pointing to); a temporary one is no place to offer for a
        video, so the save dialog then opens where the session was started."""
        self.screen, self.folder, self.fps, self.video = screen, folder, fps, video
        os.makedirs(folder, exist_ok=True)
        self.lock = FolderLock(folder)  # FolderInUse: another session writes there
        swept = sweep_left_behind(folder)
        if swept:  # the user's folder changed: said where the user looks
            host.tell(screen, swept)
        self.stage_rect = pygame.Rect(*(screen.标准数据转实际画板(v) for v in STAGE))
        self.times = {}  # read: seconds the documents took; the parts keep their own
        self.failed = None  # the write that ended the session, or None
        started = time.perf_counter()
        settings = host.demo_settings(folder)
        shots, roles = read_story(story, settings)
        self.canvas = Studio(screen, folder, settings, shots)
        self.times["read"] = time.perf_counter() - started
        self.progress = Progress(screen)
        self.notice = Notice(screen)
        self.storyboard = Storyboard(screen, self.canvas, shots, roles, folder, keep, self.stage_rect, self.notice)
        self.playback = Playback(screen, self.storyboard, self.progress, self.notice, self.stage_rect, fps, frames,
                                 headless, draw=self.draw_stage)
        self.bar = ButtonBar(screen, self.canvas, folder, folder if keep else os.getcwd(), self.notice,
                             self.storyboard, self.playback)
        self.narration = Narration(screen, settings, shots, self.progress, self.narrated)
        # who takes a task's result
        self.tasks = {part.KIND: part for part in (self.narration, self.storyboard, self.playback)}
        self.narration.next()
        self.loop = host.Loop(screen, self, fps=fps, headless=headless)  # the session ends itself

    def narrated(self, sounds):
        """Every shot narrated: the storyboard is built over the frames that
        follow (so the window answers meanwhile), then plays."""
        self.storyboard.start_build(sounds)

    # -- one frame of the host loop

    def quit(self):
        """The window's close or Esc: False when the session may end now."""
        return self.playback.quit()

    @property
    def done(self):
        return self.playback.phase == "完成"

    @property
    def waiting(self):
        """The frames only wait on a background task: the narration's, the
        storyboard's media, the export's (not the build's steps in the frame)."""
        if self.playback.phase == "导出":
            return True
        return self.playback.phase == "朗读" and (self.storyboard.steps is None or self.storyboard.waiting)

    @property
    def status(self):
        """1 when a file the session was to write is not written (the
        storyboard's media, its records, a video asked for), else 0."""
        exported = self.playback.exported
        unmade = exported is False or (self.video and exported is None)
        return 1 if unmade or self.failed or self.storyboard.unsaved else 0

    def failures(self):
        """The lines that say why the status is not 0: what was not
        written, and why."""
        lines = []
        if self.failed:
            lines.append(f"{failed_write(self.failed)}；会话结束")
        if self.storyboard.unsaved:
            lines.append(f"记录未保存：{failed_write(self.storyboard.unsaved)}")
        if self.playback.exported is False or (self.video and self.playback.exported is None):
            lines.append(self.playback.unmade or f"视频未生成：{self.video}")
        return lines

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
        if self.storyboard.steps is not None:
            self.build_step()
        self.bar.update()

    def build_step(self):
        """The storyboard's build for a share of the frame; it plays once
        it is done."""
        try:
            done = self.storyboard.step(self.BUILD_SHARE / 60)
        except OSError as exc:
            # a file it cannot write (a picture or clip on a full disk) ends
            # the session with that said; a shot whose narration failed
            # plays silent instead
            self.failed = exc
            self.progress.hide()
            print(f"{failed_write(exc)}；会话结束", flush=True)
            self.playback.end()
            return
        if done is None:
            self.progress.hide()
            self.playback.start(self.video)
        elif isinstance(done, MediaUnderWay):  # how long it takes, nothing tells: a moving block
            self.progress.show(f"布置分镜：正在制作 {done[1]} 个分镜的图片和片段", None)
        else:
            laid, shots = done
            self.progress.show(f"布置分镜 {laid}/{shots}", laid / shots)

    def draw(self, frame):
        if self.playback.phase in ("播放", "完成", "导出") and self.storyboard.shots:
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
        try:
            screen.fill(STAGE_COLOUR, self.stage_rect)
            self.storyboard.render(t)
            self.bar.draw_on_stage()
        finally:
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
                try:
                    self.end_tasks(host.Loop.TASK_PATIENCE)
                finally:
                    self.lock.release()

    def end_tasks(self, patience):
        """The background task still running (the shot being narrated, or
        the media of the storyboard being built) is waited for, up to
        `patience` seconds: its files would be written into the work folder
        as it is removed. The shots after it are not narrated."""
        if self.narration.pending:
            print("正在等待当前分镜朗读结束", flush=True)
        waiter = threading.Thread(target=self.screen.task_queue.join, daemon=True)
        waiter.start()
        waiter.join(patience)

    def report(self):
        times = {**self.times, **self.narration.times, **self.storyboard.times, **self.playback.times}
        print("阶段耗时：" + "，".join(f"{k} {v:.3f}" for k, v in times.items()), flush=True)
