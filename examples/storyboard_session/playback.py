"""Playback and export: the storyboard played frame by frame (its stage,
then the timeline with a play head), its frames recorded when a video is
asked for, and the video encoded on a background task at the end of a
pass."""
import math
import os
import time

import host
import pygame

from .design import STAGE_COLOUR, TIMELINE_ROW
from .layout import render, shot_at


class Playback:
    """The session's playback and export (phases 播放, 导出, 完成).

    At most one video is made at a time: `recorder` holds the frames of the
    one being recorded, `encoding` the one being encoded on a background
    task. A recording holds one pass of the storyboard from its start, a
    frame for each frame played: while playback is paused nothing is
    recorded, so it never holds more frames than the pass it said."""

    def start_playback(self, video=None):
        self.phase, self.play_frame = "播放", 0
        self.recorder = host.Recorder(self.screen, video, area=self.stage_rect) if video else None
        if video:
            if self.paused:  # an export plays the storyboard through from its start
                self.paused = False
                print("继续：导出从分镜开头录制", flush=True)
            print(self.video_length(), flush=True)
        self.play_started = time.perf_counter()

    def busy(self):
        """Why no other export can start now, or None."""
        if self.recorder is not None:
            return (f"视频正在录制（{self.recorder.captured}/{self.record_frames()} 帧）："
                    "录完并编码后才能再导出")
        if self.encoding is not None:
            return "视频正在编码：完成后才能再导出"
        if self.phase == "朗读":
            return "分镜还在朗读：朗读完成后才能导出"
        if self.phase != "播放":
            return "会话已结束，不能再导出"
        return None

    def start_export(self, path):
        """The video `path` recorded from the storyboard's start; False
        (said on the stage) when another one is under way."""
        why = self.busy()
        if why is not None:
            self.notice.show(why)
            return False
        print(f"导出到：{path}", flush=True)
        if os.path.abspath(path) not in self.named:
            self.named.append(os.path.abspath(path))
        self.start_playback(path)
        return True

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
        return max(int(math.ceil(self.total * self.fps)), 1)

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
            return line + f"；分镜长 {self.total:.1f} 秒（{story} 帧），--frames {frames} 把它{pace}"
        return line + f"；--frames {self.limit} 在分镜（{story} 帧）放完前停止"

    def play_time(self):
        if self.headless and self.frames:
            return self.total * self.play_frame / max(self.frames - 1, 1)
        return self.play_frame / self.fps

    def shot_at(self, t):
        return shot_at(self.story, t)

    def draw_stage(self, t):
        screen = self.screen
        screen.screen.set_clip(self.stage_rect)
        screen.screen.fill(STAGE_COLOUR, self.stage_rect)
        render(self.story, t, screen, self.playback)
        for icon in self.extra:
            icon.绘制()
        if self.library is not None:
            self.library.draw()  # what the layer manager inserted
        screen.screen.set_clip(None)

    def draw_timeline(self, t):
        self.timeline.draw()
        px = self.screen.标准数据转实际画板
        left, top, width, height = TIMELINE_ROW
        x = px(left + width * min(t / self.total, 1.0)) if self.total else px(left)
        pygame.draw.line(self.screen.screen, (250, 200, 60), (x, px(top) - 4), (x, px(top + height) + 4), 3)

    def capture(self):
        """Records the stage as drawn now when this frame of the pass is
        not in the video yet (a paused frame is the same frame again)."""
        recorder = self.recorder
        if recorder is None or self.phase != "播放" or recorder.captured != self.play_frame:
            return
        recorder.capture()  # the stage alone, before the UI is drawn over it
        if recorder.captured % 10 == 0:
            self.progress.show(f"录制帧 {recorder.captured}", recorder.captured / self.record_frames())

    def end_of_pass(self):
        """The storyboard played through once (or as far as a window's
        --frames let it)."""
        if self.phase != "播放":
            return
        self.times.setdefault("play", time.perf_counter() - self.play_started)
        self.times.setdefault("play_frames", self.play_frame)
        if self.recorder is not None:
            recorder, self.recorder = self.recorder, None
            whole = self.pass_frames()
            if recorder.captured < whole:
                print(f"视频只录了分镜的 {recorder.captured}/{whole} 帧（{recorder.captured / self.fps:.1f}/"
                      f"{whole / self.fps:.1f} 秒）", flush=True)
            self.phase, self.export_started, self.encoding = "导出", time.perf_counter(), recorder
            self.progress.show(f"正在导出视频（{recorder.captured}/{whole} 帧）", None)
            self.screen.启动任务("导出", recorder.finish, (self.fps,), recorder)
        elif self.headless:
            self.phase = "完成"
        else:
            self.play_frame = 0  # a window plays on, from the start

    def stop(self):
        """Ends the session as soon as nothing asked for is lost: a video
        being recorded is encoded with the frames recorded until now, an
        export running is waited for."""
        self.finishing = True
        if self.phase == "播放" and self.recorder is not None:
            self.end_of_pass()
        elif self.phase != "导出":
            self.phase = "完成"

    def results(self):
        result = self.screen.查询结果()
        if result is None:
            return
        kind, value, extra = result
        if kind == "朗读":
            self.pending.pop(0)
            self.sounds.append(value)
            self.next_narration()
        elif kind == "导出" and extra is self.encoding:
            self.exported_by(extra)

    def exported_by(self, recorder):
        """The end of the export of `recorder`'s video, written or not."""
        self.encoding = None
        self.times["export"] = time.perf_counter() - self.export_started
        self.progress.hide()
        if recorder.result:
            self.made.append(os.path.abspath(recorder.video))
            print(f"视频：{recorder.video}", flush=True)
        else:
            print("视频未生成", flush=True)
        self.exported = bool(recorder.result)
        if self.headless or self.finishing:
            self.phase = "完成"  # the last frame drawn stays the last one played
        else:
            self.phase, self.play_frame = "播放", 0

    def end_recordings(self, failed=False):
        """At the session's end, on every path: a video being recorded is
        encoded with what it holds (dropped when the session `failed`), one
        being encoded is waited for; no frame folder is left."""
        if self.recorder is not None:
            if failed:
                recorder, self.recorder = self.recorder, None
                recorder.discard()
                print("视频未生成：会话出错，录下的帧已删除", flush=True)
            else:
                self.stop()
        if self.encoding is not None:
            if not failed:
                print("正在完成视频导出，之后结束", flush=True)
            self.encoding.wait()
            self.exported_by(self.encoding)
