"""Playback and export: the storyboard played frame by frame (its stage,
then the timeline with a play head), its frames recorded when a video is
asked for, and the video encoded on a background task at the end of a
pass."""
import math
import time

import host
import pygame

from .design import STAGE_COLOUR, TIMELINE_ROW
from .layout import render, shot_at


class Playback:
    """The session's playback and export (phases 播放, 导出, 完成)."""

    def start_playback(self, video=None):
        self.phase, self.play_frame = "播放", 0
        self.recorder = host.Recorder(self.screen, video, area=self.stage_rect) if video else None
        if video:
            print(self.video_length(), flush=True)
        self.play_started = time.perf_counter()

    def pass_frames(self):
        """Frames of one pass through the storyboard."""
        if self.headless and self.frames:
            return self.frames
        return self.story_frames()

    def story_frames(self):
        """Frames of the storyboard played in real time at fps."""
        return max(int(math.ceil(self.total * self.fps)), 1)

    def video_length(self):
        """What the video will hold, said before it is recorded."""
        frames, story = self.pass_frames(), self.story_frames()
        if self.limit is not None:
            frames = min(frames, self.limit)
        line = f"视频：{frames} 帧，{frames / self.fps:.1f} 秒（{self.fps} fps）"
        if frames == story:
            return line
        if self.headless:
            pace = f"快放 {story / frames:.1f} 倍" if frames < story else f"慢放 {frames / story:.1f} 倍"
            return line + f"；分镜长 {self.total:.1f} 秒（{story} 帧），--frames {frames} 把它{pace}"
        return line + f"；--frames {frames} 在分镜（{story} 帧）放完前停止"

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

    def end_of_pass(self):
        """The storyboard played through once (or as far as a window's
        --frames let it)."""
        if self.phase != "播放":
            return
        self.times.setdefault("play", time.perf_counter() - self.play_started)
        self.times.setdefault("play_frames", self.play_frame)
        if self.recorder is not None:
            self.phase, self.export_started = "导出", time.perf_counter()
            self.progress.show(f"正在导出视频（{self.recorder.captured} 帧）", None)
            self.screen.启动任务("导出", self.recorder.finish, (self.fps,), self.recorder.video)
            self.recorder = None
        elif self.headless:
            self.phase = "完成"
        else:
            self.play_frame = 0  # a window plays on, from the start

    def stop(self):
        """Ends the session as soon as nothing asked for is lost: a video
        being recorded is exported, an export running is waited for."""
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
        elif kind == "导出":
            self.times["export"] = time.perf_counter() - self.export_started
            self.progress.hide()
            print(f"视频：{extra}" if value else "视频未生成", flush=True)
            self.exported = bool(value)
            if self.headless or self.finishing:
                self.phase = "完成"  # the last frame drawn stays the last one played
            else:
                self.phase, self.play_frame = "播放", 0
