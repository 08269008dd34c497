"""The session's first phase: every shot narrated on a background task, one
after the other under the progress bar; the WAVs, in shot order, go to the
session once the last is written."""
import time

from host import tell
from host.narration import narrate_shot


def silent(shot):
    return shot.获取("类型") == "静音"


def narrate_or_say(settings, shot):
    """(the shot's WAV, None), or (None, the line that says why) when its
    narration failed: the shot plays silent, and the line is said in the
    window by the session (a task that raised would leave the session
    waiting for it). (None, None) for a shot with nothing to speak."""
    try:
        return narrate_shot(settings, shot), None
    except Exception as exc:
        why = f"{type(exc).__name__}: {exc}".encode("utf-8", "backslashreplace").decode("utf-8")
        return None, f"分镜{shot.获取('序号')}朗读失败，按静音播放：{why}"


class Narration:
    """One task per shot, in order. It touches the screen only to start its
    tasks and the progress bar only while it runs; `then(sounds)` is called
    once every shot is narrated, with the WAV of each (None for a shot with
    nothing to speak)."""

    KIND = "朗读"  # the kind of its tasks: the session hands their results to result()

    def __init__(self, screen, settings, shots, progress, then):
        self.screen, self.settings, self.shots = screen, settings, shots
        self.progress, self.then = progress, then
        self.pending = list(shots)  # the shots still to speak, the one being spoken first
        self.sounds = []  # the WAVs written so far, in shot order
        self.times = {}  # narrate: seconds it took
        self.started = time.perf_counter()

    def next(self):
        """Starts the task of the next shot to speak, or ends the narration."""
        while self.pending and silent(self.pending[0]):  # not narrated: it lasts SILENT_SHOT
            self.pending.pop(0)
            self.sounds.append(None)
        done = len(self.shots) - len(self.pending)
        if not self.pending:
            self.times["narrate"] = time.perf_counter() - self.started
            self.progress.hide()
            self.then(self.sounds)
            return
        shot = self.pending[0]
        self.progress.show(f"朗读分镜 {done + 1}/{len(self.shots)}", done / len(self.shots))
        self.screen.启动任务(self.KIND, narrate_or_say, (self.settings, shot), None)

    def result(self, value, extra):
        """The WAV of the shot being spoken (its task's result), or why
        there is none, said in the window and on the terminal."""
        wav, why = value
        if why is not None:
            tell(self.screen, why)
        self.pending.pop(0)
        self.sounds.append(wav)
        self.next()
