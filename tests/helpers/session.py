"""The storyboard session as the demo tests start it: a story of two
shots, the scenario that opens a session on it in a fresh interpreter, and
a story narrated once for the tests that only play it, and the steps of a
headless tour that exports a video."""
import shutil
from pathlib import Path

from helpers import EXAMPLES
from helpers.processes import run_python

HAS_ESPEAK = shutil.which("espeak-ng") is not None

ROLES = "角色：甲\n别名：阿甲\n音色：cmn\n语速：1.3\n"
SHOTS = """序号：1
角色：阿甲
文案：早上好。
背景：街道
动作：开始_1，走_1，停_1

序号：2
角色：甲
文案：我们走吧<s>出发！
背景：街道
动作：站_1，跳_2
"""


def make_story(folder, roles=ROLES, shots=SHOTS, name="分镜.txt"):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "角色.txt").write_text(roles, encoding="utf-8")
    (folder / name).write_text(shots, encoding="utf-8")
    return folder


SESSION = """
import os, sys, time, pygame
os.environ["SDL_VIDEODRIVER"] = "dummy"
sys.path.insert(0, {examples!r})
from storyboard_session import Session
from storyboard_session.design import DESIGN
from druv import mix
mix.开始游戏()
screen = mix.游戏屏幕(*DESIGN)
s = Session(screen, {story!r}, {work!r}, {session})
deadline = time.monotonic() + 120
while s.playback.phase == "朗读" and time.monotonic() < deadline:
    s.step()
    time.sleep(0.01)  # a host paces its frames; the narration runs meanwhile
assert s.playback.phase == "播放", "the narration did not finish"
s.playback.toggle()  # paused at the first frame: the speaker of the first shot stands at the left

def steps(n=3):
    for _ in range(n):
        s.step()

def click(pos, button=1):
    for kind in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP):
        pygame.event.post(pygame.event.Event(kind, pos=pos, button=button))
    steps()
"""


def narrate(base):
    """A story and a work folder under `base` whose narration is done (a
    session finds the WAVs there and speaks nothing again)."""
    story, work = make_story(base / "story"), base / "work"
    r = run_python(SESSION.format(examples=str(EXAMPLES), story=str(story), work=str(work),
                                  session="headless=True, frames=400"), timeout=240)
    assert r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]
    return story, work


def run_session(run_py, narrated, code, session="headless=True, frames=400", **kwargs):
    """`session`: the Session's own arguments (headless=False: the
    session as in a window, playing on in real time)."""
    story, work = narrated
    r = run_py(SESSION.format(examples=str(EXAMPLES), story=str(story), work=str(work), session=session) + code,
               timeout=180, **kwargs)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    return r.stdout.splitlines()


def export_steps(session, name, folder=None):
    """A tour's steps that export a video as the user does, for a scenario
    run in the session's own process: 导出视频 pressed once the storyboard
    plays, `name` typed in the saver that opens (moved into `folder` first,
    when one is given), then OK."""
    import host

    def export():
        return session.playback.phase == "播放" and host.press(session.bar.buttons["导出视频"].clip)

    def named():
        if session.bar.saver is None:
            return False
        if folder is not None:
            session.bar.saver.clip._change_directory_path(Path(folder))
        session.bar.saver.clip.file_name.set_text(name)
        return True

    return [export, named, lambda: host.press(session.bar.saver.clip.ok_button)]
