"""Playback and export: the storyboard played frame by frame, its frames
recorded when a video is asked for, and the video encoded on a background
task at the end of a pass."""
import math
import os
import time

import host

from .design import STAGE_COLOUR


class Playback:
    """The session's phase and its playback and export.

    Phases: 朗读 (until the storyboard is built and start() is called) →
    播放 (frames captured when a video is asked for) → 导出 (encoding on a
    background task) → 播放 again in a window, or 完成.

    At most one video is made at a time: `recorder` holds the frames of the
    one being recorded, `encoding` the one being encoded on a background
    task. A recording holds one pass of the storyboard from its start, a
    frame for each frame played: while playback is paused nothing is
    recorded, so it never holds more frames than the pass it said."""

    KIND = "导出"  # the kind of its tasks: the session hands their results to result()

    def __init__(self, screen, storyboard, progress, notice, stage_rect, fps=30, frames=None, headless=False,
                 draw=None):
        """Headless, one pass spreads the storyboard over `frames` frames
        (default: its length at `fps`) and playback is done after it (and
        its export). In a window the storyboard plays in real time and
        starts over; `frames` then ends playback after that many frames (a
        video being recorded is exported first). `draw(t)`: the stage drawn
        at `t` as a recording holds it (the storyboard and what the user
        put over it); the storyboard alone when not given."""
        self.screen, self.storyboard, self.progress, self.notice = screen, storyboard, progress, notice
        self.draw = draw or self.draw_storyboard
        self.stage_rect, self.fps, self.frames, self.headless = stage_rect, fps, frames, headless
        self.limit = None if headless else frames  # frames of playback a window runs
        self.phase, self.play_frame, self.played, self.paused = "朗读", 0, 0, False
        self.recorder, self.encoding = None, None
        self.finishing = False  # the session ends once the export running now is done
        # once a video was asked for and its export ended: True while every
        # video asked for was written, False from the first that was not
        self.exported = None
        self.unmade = None  # the line that said why the last video not made was not made
        self.named = []  # files the user named in a dialog (kept)
        self.made = []  # videos this session wrote: saved over again without a question
        self.times = {}  # play, play_frames, export: seconds and frames they took (play: every pass)
        self.play_started = self.export_started = None

    def start(self, video=None, weighed=False):
        """Plays the storyboard from its start, recording it into `video`
        when given and its frames fit where they go (else said on the stage,
        and the pass plays unrecorded); `weighed`: the caller found they
        do."""
        why = video and not weighed and self.no_room()
        if why:
            self.notice.show(why)
            self.unmade, video = why, None
        self.phase, self.play_frame = "播放", 0
        self.recorder = host.Recorder(self.screen, video, area=self.stage_rect,
                                      owner=self.storyboard.folder) if video else None
        if video:
            if self.paused:  # an export plays the storyboard through from its start
                self.paused = False
                print("继续：导出从分镜开头录制", flush=True)
            print(self.video_length(), flush=True)
        self.play_started = self.play_started or time.perf_counter()  # of the first pass

    def no_room(self, count=5):
        """Why the frames of the video to record would not fit where they
        go, or None. Weighed on the stage at `count` times spread over the
        storyboard, drawn as the recording will hold it, pictures the user
        put over it included (what a frame shows sets its size); the frame
        drawn next covers them."""
        samples = []
        for k in range(count):
            self.draw(self.storyboard.total * k / count)
            samples.append(self.screen.screen.subsurface(self.stage_rect).copy())
        return host.no_room(samples, self.record_frames())

    def draw_storyboard(self, t):
        screen = self.screen.screen
        screen.set_clip(self.stage_rect)
        try:
            screen.fill(STAGE_COLOUR, self.stage_rect)
            self.storyboard.render(t)
        finally:
            screen.set_clip(None)

    def toggle(self):
        self.paused = not self.paused
        print("暂停" if self.paused else "继续", flush=True)

    def busy(self):
        """Why no other export can start now, or None."""
        if self.recorder is not None:
            return (f"视频正在录制（{self.recorder.captured}/{self.record_frames()} 帧）："
                    "录完并编码后才能再导出")
        if self.encoding is not None:
            return "视频正在编码：完成后才能再导出"
        if self.phase == "朗读":
            return f"{self.storyboard.not_ready()}才能导出"
        if self.phase != "播放":
            return "会话已结束，不能再导出"
        return None

    def start_export(self, path):
        """The video `path` recorded from the storyboard's start; False
        (said on the stage) when another one is under way, or when its
        frames would not fit where they go (a video not made, as one whose
        export failed)."""
        why = self.busy()
        if why is None:
            why = self.no_room()
            if why is not None:  # a video asked for and not made: the session's status says so
                self.exported, self.unmade = False, why
        if why is not None:
            self.notice.show(why)
            return False
        print(f"导出到：{path}", flush=True)
        if os.path.abspath(path) not in self.named:
            self.named.append(os.path.abspath(path))
        self.start(path, weighed=True)
        return True

    def kept(self):
        """The files the user named in a dialog: the session's clean-up
        leaves them where the user put them."""
        return list(self.named)

    @property
    def recordings(self):
        """Videos being recorded or encoded now (never more than one)."""
        return (self.recorder is not None) + (self.encoding is not None)

    @property
    def frame_folders(self):
        """The folders holding frames for a video now."""
        return [r.frames_dir for r in (self.recorder, self.encoding) if r is not None and r.frames_dir]

    def pass_frames(self):
        """Frames of one pass through the storyboard."""
        if self.headless and self.frames:
            return self.frames
        return self.story_frames()

    def story_frames(self):
        """Frames of the storyboard played in real time at fps."""
        return max(int(math.ceil(self.storyboard.total * self.fps)), 1)

    def record_frames(self):
        """Frames the video being recorded is to hold: a pass, or fewer
        where a window's --frames ends the session first."""
        frames = self.pass_frames()
        if self.limit is not None:
            frames = min(frames, max(self.limit - self.played, 1))
        return frames

    def video_length(self):
        """What the video will hold, said before it is recorded."""
        frames, story = self.record_frames(), self.story_frames()
        line = f"视频：{frames} 帧，{frames / self.fps:.1f} 秒（{self.fps} fps）"
        if frames == story:
            return line
        if self.headless:
            pace = f"快放 {story / frames:.1f} 倍" if frames < story else f"慢放 {frames / story:.1f} 倍"
            return line + f"；分镜长 {self.storyboard.total:.1f} 秒（{story} 帧），--frames {frames} 把它{pace}"
        return line + f"；--frames {self.limit} 在分镜（{story} 帧）放完前停止"

    def play_time(self):
        """Seconds into the storyboard of the frame played now."""
        if self.headless and self.frames:
            return self.storyboard.total * self.play_frame / max(self.frames - 1, 1)
        return self.play_frame / self.fps

    def capture(self):
        """Records the stage as drawn now when this frame of the pass is
        not in the video yet (a paused frame is the same frame again)."""
        recorder = self.recorder
        if recorder is None or self.phase != "播放":
            return
        why = recorder.write_error
        if why is not None:  # a full disk: no frame after this one makes the video
            self.lose_recording(why)
            return
        if recorder.captured != self.play_frame:
            return
        recorder.capture()  # the stage alone, before the UI is drawn over it
        if recorder.captured % 10 == 0:
            self.progress.show(f"录制帧 {recorder.captured}", recorder.captured / self.record_frames())

    def lose_recording(self, why):
        """Ends the recording without a video: a frame of it could not be
        written. Playback goes on."""
        recorder, self.recorder = self.recorder, None
        recorder.discard(why)
        self.progress.hide()
        self.exported_as(recorder)

    def advance(self):
        """The frame has been shown: the next frame of the pass, unless
        paused."""
        if self.phase == "播放" and not self.paused:
            self.play_frame += 1
            self.played += 1
            # all the frames played, in every pass: what a window's --frames counts
            self.times["play"] = time.perf_counter() - self.play_started
            self.times["play_frames"] = self.played
            if self.play_frame >= self.pass_frames():
                self.end_of_pass()
            if self.limit is not None and self.played >= self.limit:
                self.stop()

    def end_of_pass(self):
        """The storyboard played through once (or as far as a window's
        --frames let it)."""
        if self.phase != "播放":
            return
        if self.recorder is not None:
            recorder, self.recorder = self.recorder, None
            whole = self.pass_frames()
            if recorder.captured < whole:
                print(f"视频只录了分镜的 {recorder.captured}/{whole} 帧（{recorder.captured / self.fps:.1f}/"
                      f"{whole / self.fps:.1f} 秒）", flush=True)
            self.phase, self.export_started, self.encoding = "导出", time.perf_counter(), recorder
            self.progress.show(f"正在导出视频（{recorder.captured}/{whole} 帧）", None)
            self.screen.启动任务(self.KIND, recorder.finish, (self.fps,), recorder)
        elif self.headless:
            self.phase = "完成"
        else:
            self.play_frame = 0  # a window plays on, from the start

    def end(self):
        """The session ends before anything was played (its storyboard's
        build failed): nothing is recorded or waited for."""
        self.phase = "完成"

    def quit(self):
        """The window's close or Esc: False when the session may end now."""
        if self.phase == "导出" or (self.phase == "播放" and self.recorder is not None):
            if not self.finishing:
                print("正在完成视频导出，之后结束", flush=True)
            self.stop()
            return True
        return False

    def stop(self):
        """Ends the session as soon as nothing asked for is lost: a video
        being recorded is encoded with the frames recorded until now, an
        export running is waited for."""
        self.finishing = True
        if self.phase == "播放" and self.recorder is not None:
            self.end_of_pass()
        elif self.phase != "导出":
            self.phase = "完成"

    def result(self, value, extra):
        """The end of an export task (`extra`: its recorder)."""
        if extra is self.encoding:
            self.exported_by(extra)

    def exported_by(self, recorder):
        """The end of the export of `recorder`'s video, written or not."""
        self.encoding = None
        self.times["export"] = time.perf_counter() - self.export_started
        self.progress.hide()
        self.exported_as(recorder)
        if self.headless or self.finishing:
            self.phase = "完成"  # the last frame drawn stays the last one played
        else:
            self.phase, self.play_frame = "播放", 0

    def exported_as(self, recorder):
        """What became of `recorder`'s video, said on the stage alike
        whether it was written or not."""
        if recorder.result:
            self.made.append(os.path.abspath(recorder.video))
            self.notice.show(f"视频：{recorder.video}")
        else:  # the terminal has had the line from the recorder
            self.unmade = f"视频未生成：{recorder.why}"
            self.notice.show(self.unmade, printed=True)
        self.exported = bool(recorder.result) and self.exported is not False

    def end_recordings(self, failed=False):
        """At the session's end, on every path: a video being recorded is
        encoded with what it holds (dropped when the session `failed`), one
        being encoded is waited for; no frame folder is left."""
        if self.recorder is not None:
            if failed:
                recorder, self.recorder = self.recorder, None
                recorder.discard("会话出错，录下的帧已删除")
            else:
                self.stop()
        if self.encoding is not None:
            if not failed:
                print("正在完成视频导出，之后结束", flush=True)
            self.encoding.wait()
            self.exported_by(self.encoding)
