"""The session's run: in a pygame window (or headless) or inside a Tk
window, in a work folder of its own or a temporary one (Scratch), and
closed however the run ends (ending)."""
import contextlib
import os
import sys

import host
import pygame
from host.narration import STORY

from .design import DESIGN, STAGE
from .files import FolderInUse, failed_write
from .session import Session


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
        # it says who owns it: a session killed leaves it to the next to remove
        self.path, self.held = host.owned_folder("druv-storyboard-", "会话的临时工作文件夹")
        self.kept = list  # asked at exit: the paths to leave (the session's playback.kept)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # a named path as the walk meets it: its folder resolved, its own
        # name not followed (a link named is kept as the link)
        kept = {os.path.join(os.path.realpath(os.path.dirname(p)), os.path.basename(p)) for p in self.kept()}
        left = []
        for root, folders, files in os.walk(self.path, topdown=False, onerror=left.append):
            here = os.path.realpath(root)
            for name in files + [f for f in folders if os.path.islink(os.path.join(root, f))]:
                if os.path.join(here, name) not in kept:
                    try:
                        os.remove(os.path.join(root, name))
                    except FileNotFoundError:
                        pass
                    except OSError as error:  # a file made read-only, a folder locked: the rest still goes
                        left.append(error)
            for name in folders:
                with contextlib.suppress(OSError):  # it holds a kept file (or is a link, removed above)
                    os.rmdir(os.path.join(root, name))
        with contextlib.suppress(OSError):
            os.rmdir(self.path)
        os.close(self.held)
        if left:
            why = str(left[0]).encode("utf-8", "backslashreplace").decode("utf-8")  # a name may hold any byte
            print(f"临时文件夹没有删干净（{len(left)} 处删不掉），留在 {self.path}：{why}", flush=True)


def opened(scratch, screen, story, folder, fps, frames, video, headless, pump=None):
    """The session in `folder` (else in the scratch folder, whose clean-up
    keeps what its playback keeps), or the exit code when it could not
    start: 1 for a working copy of the documents not written, 2 for a
    folder another session is using; in a window, said there until seen."""
    from druv import mix

    try:
        session = Session(screen, story, folder or scratch.path, fps, frames, video, headless, keep=bool(folder))
    except (OSError, FolderInUse) as exc:
        if isinstance(exc, FolderInUse):
            line = str(exc)
            print(line, file=sys.stderr, flush=True)
        else:
            line = f"{failed_write(exc)}；会话结束"
            print(line, flush=True)
        if not headless:
            host.hold_until_seen(screen, [line], stage(screen), pump=pump)
        mix.结束游戏()
        return 2 if isinstance(exc, FolderInUse) else 1
    scratch.kept = session.playback.kept
    return session


def stage(screen):
    """The stage's rectangle in the window."""
    return pygame.Rect(*(screen.标准数据转实际画板(v) for v in STAGE))


def held(session, loop, headless, unsaved=None, pump=None):
    """A session in a window that ends with a status that is not 0, ended
    by itself (a write that failed, --frames) rather than by the person:
    why stays on the stage until the person has seen it (`unsaved`: the
    line of a last frame not saved)."""
    lines = session.failures() + ([unsaved] if unsaved else [])
    if not headless and not loop.closed and lines:
        host.hold_until_seen(session.screen, lines, session.stage_rect, pump=pump)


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
        session = opened(scratch, screen, story, folder, fps, frames, video, headless)
        if isinstance(session, int):
            return session
        with ending(session):
            session.loop.run()
        session.report()
        unsaved = None
        if out:
            unsaved = save_last_frame(lambda: host.save_frame(screen, out, headless), out)
        elif headless:
            print("最后一帧未保存（--out PATH 保存它）", flush=True)
        held(session, session.loop, headless, unsaved)
        mix.结束游戏()
    return session.status or (1 if unsaved else 0)


def save_last_frame(save, out):
    """`save()` writes the last frame to `out` -> None, or the line that
    said it could not (a full disk), nothing left beside `out`."""
    try:
        print(f"画面：{save()}", flush=True)
        return None
    except (OSError, pygame.error) as exc:
        root, suffix = os.path.splitext(os.path.abspath(out))
        with contextlib.suppress(OSError):
            os.remove(f"{root}.part{suffix}")
        if not isinstance(exc, OSError) or not exc.filename:  # the system's reason, without its "[Errno 28]"
            why = getattr(exc, "strerror", None) or str(exc) or type(exc).__name__
            exc = OSError(getattr(exc, "errno", None), why, out)
        line = failed_write(exc)
        print(line, flush=True)
        return line


def fit_on_the_desktop(window):
    """The Tk window shrunk as the screen inside it will shrink its design
    (by the fit ratio of a desktop no larger than the window), and placed
    on the desktop: centred, never past its top or left edge. Done before
    the display is embedded, so the frame takes the size."""
    design_w, design_h = window.宽度, window.高度
    desktop_w, desktop_h = window.屏幕宽度, window.屏幕高度
    ratio = 1
    if desktop_w <= design_w or desktop_h <= design_h:
        ratio = min(desktop_w / design_w, desktop_h / design_h)
    width, height = int(design_w * ratio), int(design_h * ratio)
    window.宽度, window.高度 = width, height
    window.横坐标, window.纵坐标 = max(0, (desktop_w - width) // 2), max(0, (desktop_h - height) // 2)
    window.root.geometry(f"{width}x{height}+{window.横坐标}+{window.纵坐标}")


def run_tk(frames=None, out=None, video=None, fps=30, story=STORY, folder=None):
    """The session inside a Tk window (窗口), a Tk strip beside it; Tk's
    event loop drives the frames."""
    host.prepare_tk()
    from druv import mix

    strip = 200
    window = mix.窗口(宽度=DESIGN[0] + strip, 高度=DESIGN[1], 标题="druv 分镜（Tk）")
    fit_on_the_desktop(window)
    window.容器()
    window.root.update()

    def pump():
        """Tk's events handled; False once its window is gone."""
        import tkinter

        try:
            window.root.update()
        except tkinter.TclError:
            return False
        return True

    with host.material_service(), Scratch() as scratch:
        screen = host.open_screen(size=(DESIGN[0] + strip, DESIGN[1]))
        session = opened(scratch, screen, story, folder, fps, frames, video, frames is not None,
                         pump=pump)
        if isinstance(session, int):
            return session
        x = screen.标准数据转实际画板(DESIGN[0]) + 12
        shot_label = mix.窗口标签(window, "朗读中…", 背景颜色="#343a4a", 前景颜色="white")
        shot_label.摆放(x, 16)
        pause = mix.窗口按钮(window, "播放/暂停", 宽度=10)
        pause.摆放(x, 56)
        pause.绑定点击事件(session.playback.toggle)

        def show_shot():
            if session.storyboard.shots:
                shot = session.storyboard.shot_at(session.playback.play_time())
                shot_label.修改文本(f"分镜{shot.record.获取('序号')}")

        unsaved = [None]

        def at_end():
            if out:
                unsaved[0] = save_last_frame(lambda: host.save_frame(screen, out, False, window), out)
            held(session, session.loop, frames is not None, unsaved[0], pump=pump)

        with ending(session):
            host.drive_tk(window, session.loop, max(1000 // fps - 8, 1), each_frame=show_shot, at_end=at_end)
        session.report()
        mix.结束游戏()
    return session.status or (1 if unsaved[0] else 0)
