"""The session: the storyboard, its canvas and what one frame of the host
does (narration.py, playback.py and ui.py hold its phases and its UI), and
its run in a pygame window, headless or inside a Tk window."""
import contextlib
import os
import tempfile
import threading
import time

import host
import pygame
from host.narration import STORY

from .design import DESIGN, STAGE, STAGE_COLOUR
from .documents import read_story
from .layout import Studio
from .narration import Narration
from .playback import Playback
from .ui import ButtonBar, Notice, Progress


class Session(Narration, Playback, ButtonBar, host.Demo):
    """The storyboard, its canvas and what one frame of the host does.

    Phases: 朗读 (narration on background tasks) → 播放 (playback, frames
    captured when a video is asked for) → 导出 (encoding on a background
    task) → 播放 again in a window, or 完成.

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
        from druv import animation as an, mix

        self.mix, self.an, self.screen = mix, an, screen
        self.fps, self.frames, self.video, self.headless, self.keep = fps, frames, video, headless, keep
        self.export_folder = folder if keep else os.getcwd()
        self.named = []  # files the user named in a dialog: the session's clean-up leaves them
        self.made = []  # videos this session wrote: saved over again without a question
        self.limit = None if headless else frames  # frames of playback a window runs
        self.folder = folder
        self.stage_rect = pygame.Rect(*(screen.标准数据转实际画板(v) for v in STAGE))
        self.times = {}
        started = time.perf_counter()
        self.settings = host.demo_settings(folder)
        self.shots, self.roles = read_story(story, self.settings)
        self.canvas = Studio(screen, folder, self.settings, self.shots)
        self.times["read"] = time.perf_counter() - started
        self.progress = Progress(screen)
        self.notice = Notice(screen)
        self.playback = an.列表()  # the icons the sprites draw through
        self.extra = []  # pictures the user put on the canvas
        self.story, self.timeline = [], None
        self.phase, self.play_frame, self.played, self.paused = "朗读", 0, 0, False
        self.recorder, self.encoding, self.pending, self.sounds = None, None, list(self.shots), []
        self.finishing = False  # the session ends once the export running now is done
        self.exported = None  # True or False once a video was asked for and its export ended
        self.opener = self.saver = self.question = self.boxes = self.library = None
        self.buttons = self.make_buttons()
        self.narrate_started = time.perf_counter()
        self.next_narration()
        self.loop = host.Loop(screen, self, fps=fps, headless=headless)  # the session ends itself

    # -- one frame of the host loop

    def quit(self):
        """The window's close or Esc: False when the session may end now."""
        if self.phase == "导出" or (self.phase == "播放" and self.recorder is not None):
            if not self.finishing:
                print("正在完成视频导出，之后结束", flush=True)
            self.stop()
            return True
        return False

    @property
    def done(self):
        return self.phase == "完成"

    @property
    def waiting(self):
        return self.phase in ("朗读", "导出")  # on the narration's or the export's background task

    @property
    def status(self):
        return 1 if self.exported is False or (self.video and self.exported is None) else 0

    def update(self):
        self.results()
        for box in self.boxes or ():
            if hasattr(box, "更新"):
                box.更新()
        if self.library is not None:
            self.library.update()

    def draw(self, frame):
        if self.phase in ("播放", "完成", "导出") and self.story:
            t = self.play_time()
            self.draw_stage(min(t, self.total))
            self.capture()
            self.draw_timeline(min(t, self.total))
        else:
            self.screen.screen.fill(STAGE_COLOUR, self.stage_rect)
        self.progress.draw(frame / self.fps)
        self.notice.draw()

    def after_frame(self, frame):
        if self.phase == "播放" and not self.paused:
            self.play_frame += 1
            self.played += 1
            if self.play_frame >= self.pass_frames():
                self.end_of_pass()
            if self.limit is not None and self.played >= self.limit:
                self.stop()

    def step(self):
        """Runs one frame of the host loop; False once the session is done."""
        return self.loop.step() and not self.done

    def close(self, failed=False):
        """The session's end, on every path: `failed`, it ends on an
        exception (what it was recording is dropped, not encoded). No
        background task writes into the work folder past it."""
        try:
            for facade in (self.opener, self.saver):
                if facade is not None:
                    facade.关闭()
            if self.question is not None:
                self.question.close()
        finally:
            try:
                self.end_recordings(failed)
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
        print("阶段耗时：" + "，".join(f"{k} {v:.3f}" for k, v in self.times.items()), flush=True)


@contextlib.contextmanager
def ending(session):
    """The session closed however its run ends: what it recorded is encoded
    when the run ends (the window closed, Esc, --frames), dropped when the
    run raised; either way no frame folder is left."""
    try:
        yield
    except BaseException:
        session.close(failed=True)
        raise
    session.close()


class Scratch:
    """The work folder of a session given none: a temporary folder, removed
    at exit with everything the session made in it. A file the user named
    in a dialog (a video exported into it) stays, where the user put it,
    and so does a named path that is a link (the link, not what it points
    to). What cannot be removed is passed over and said once."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="druv-storyboard-")
        self.kept = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # a named path as the walk meets it: its folder resolved, its own
        # name not followed (a link named is kept as the link)
        kept = {os.path.join(os.path.realpath(os.path.dirname(p)), os.path.basename(p)) for p in self.kept}
        left = []
        for root, folders, files in os.walk(self.path, topdown=False, onerror=left.append):
            here = os.path.realpath(root)
            for name in files + [f for f in folders if os.path.islink(os.path.join(root, f))]:
                if os.path.join(here, name) not in kept:
                    try:
                        os.remove(os.path.join(root, name))
                    except FileNotFoundError:
                        pass
                    except OSError as exc:  # a file made read-only, a folder locked: the rest still goes
                        left.append(exc)
            for name in folders:
                with contextlib.suppress(OSError):  # it holds a kept file (or is a link, removed above)
                    os.rmdir(os.path.join(root, name))
        with contextlib.suppress(OSError):
            os.rmdir(self.path)
        if left:
            why = str(left[0]).encode("utf-8", "backslashreplace").decode("utf-8")  # a name may hold any byte
            print(f"临时文件夹没有删干净（{len(left)} 处删不掉），留在 {self.path}：{why}", flush=True)


def run(frames=None, out=None, video=None, fps=30, headless=False, story=STORY, folder=None):
    """The session in a pygame window (or headless): returns the exit code.
    The last frame goes to `out`; headless without `out`, to demo.png in
    `folder` when one is given (a temporary work folder keeps nothing)."""
    host.prepare(headless)  # the session plays no sound: no sound device is opened
    if out is None and headless and folder:
        out = os.path.join(folder, "demo.png")
    from druv import mix

    with host.material_service(), Scratch() as scratch:
        if folder:
            os.makedirs(folder, exist_ok=True)
        screen = host.open_screen("druv 分镜：从文案到有声动画", DESIGN, at=(40, 30))
        session = Session(screen, story, folder or scratch.path, fps, frames, video, headless, keep=bool(folder))
        scratch.kept = session.named
        with ending(session):
            session.loop.run()
        session.report()
        if out:
            print(f"画面：{host.save_frame(screen, out, headless)}", flush=True)
        elif headless:
            print("最后一帧未保存（--out PATH 保存它）", flush=True)
        mix.结束游戏()
    return session.status


def run_tk(frames=None, out=None, video=None, fps=30, story=STORY, folder=None):
    """The session inside a Tk window (窗口), a Tk strip beside it; Tk's
    event loop drives the frames."""
    host.prepare_tk()
    from druv import mix

    strip = 200
    window = mix.窗口(宽度=DESIGN[0] + strip, 高度=DESIGN[1], 标题="druv 分镜（Tk）")
    window.容器()
    window.root.update()
    with host.material_service(), Scratch() as scratch:
        screen = host.open_screen(size=(DESIGN[0] + strip, DESIGN[1]))
        session = Session(screen, story, folder or scratch.path, fps, frames, video, headless=frames is not None,
                          keep=bool(folder))
        scratch.kept = session.named
        x = screen.标准数据转实际画板(DESIGN[0]) + 12
        shot_label = mix.窗口标签(window, "朗读中…", 背景颜色="#343a4a", 前景颜色="white")
        shot_label.摆放(x, 16)
        pause = mix.窗口按钮(window, "播放/暂停", 宽度=10)
        pause.摆放(x, 56)
        pause.绑定点击事件(session.toggle)

        def show_shot():
            if session.story:
                shot_label.修改文本(f"分镜{session.shot_at(session.play_time()).record.获取('序号')}")

        def screenshot():
            if out:
                print(f"画面：{host.save_frame(screen, out, False, window)}", flush=True)

        with ending(session):
            host.drive_tk(window, session.loop, max(1000 // fps - 8, 1), each_frame=show_shot, at_end=screenshot)
        session.report()
        mix.结束游戏()
    return 0
