"""The storyboard session as the demo tests start it: a story of two
shots, its scenarios (session_runner.py) run in a fresh interpreter, a
story narrated once for the tests that only play it, and the steps of a
headless tour that exports a video."""
import shutil
from pathlib import Path

from helpers import RUNNERS
from helpers.processes import run_scenario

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


RUNNER = RUNNERS / "session_runner.py"

def session_scenario(name, narrated=None, *, env=None, timeout=180, **arguments):
    """Runs session_runner's scenario `name` with these keyword arguments in
    a fresh interpreter; `narrated`: the (story, work folder) a scenario in
    a session opens (`session`: the Session's own arguments). -> (what the
    scenario returned, the lines printed before it)."""
    if narrated is not None:
        story, work = narrated
        arguments = {"story": str(story), "work": str(work), **arguments}
    return run_scenario(RUNNER, name, arguments, env=env, timeout=timeout)


def narrate(base):
    """A story and a work folder under `base` whose narration is done (a
    session finds the WAVs there and speaks nothing again)."""
    story, work = make_story(base / "story"), base / "work"
    session_scenario("narrated", (story, work), timeout=240)
    return story, work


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
