"""The session and the demos through seeded random journeys of what a user
does (tests/runners/journey_runner.py), each in a subprocess so a crash is caught
with the steps that led to it. After every step the runner checks what
must hold in any order of actions: nothing raised out of the frame, at most
one video under way and never past its pass, every export named ends in a
video that decodes with the frames said (or a line saying why), every
confirmed edit saved, Esc closes the topmost of what is open before it
quits, every save lands where the user chose, what the demo is told shows
over everything; and after exit that nothing is left behind.

A failure prints the seed, the steps and the command that takes them again.
DRUV_JOURNEY_SEED=N runs every journey with seed N instead (another
sample), DRUV_JOURNEY_STEPS=N with N steps; DRUV_JOURNEY_TYPING=N lets a
journey leave up to N characters in a text field.
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys

import pytest
from helpers.processes import alive, python_env, run_script, wait_until
from helpers import RUNNERS
from helpers.session import HAS_ESPEAK

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "journey_runner.py"
NARRATED = {"session", "timeline"}  # demos that narrate before they show anything

# (demo, seed, steps): a few hundred steps in all, the session's the most
JOURNEYS = [
    ("session", 1, 60), ("session", 2, 60), ("session", 3, 40),
    ("files", 1, 30), ("icons", 1, 30), ("basics", 3, 30), ("timeline", 1, 25), ("boxes", 1, 25),
    ("cloud", 1, 20), ("cloud-library", 1, 25), ("layers", 1, 10), ("archives", 1, 10),
]


def run_journey(tmp_path, demo, seed=0, steps=0, plan=None, env=None):
    """The runner on `demo`: a random journey of `steps` steps from `seed`,
    or the steps of `plan` (dicts) in order."""
    if demo in NARRATED and not HAS_ESPEAK:
        pytest.skip("espeak-ng not installed")
    args = [demo, "--sandbox", str(tmp_path / "sandbox")]
    if "DRUV_JOURNEY_TYPING" in os.environ:
        args += ["--typing", os.environ["DRUV_JOURNEY_TYPING"]]
    if plan is None:
        args += ["--seed", str(seed), "--steps", str(steps)]
    else:
        steps_file = tmp_path / "plan.txt"
        steps_file.write_text("".join(f"STEP {k} {json.dumps(step, ensure_ascii=False)}\n"
                                      for k, step in enumerate(plan, 1)), encoding="utf-8")
        args += ["--replay", str(steps_file)]
    # a hang guard, not a bound on speed: a journey takes a minute at most on a loaded machine
    return run_script(RUNNER, *args, env=env, timeout=900)


def told(r):
    """What a failed run tells: its steps, how it ended, how to run it again."""
    lines = r.stdout.splitlines()
    kept = [line for line in lines if line.startswith(("JOURNEY", "STEP", "replay:", "  ("))]
    if r.returncode < 0:
        kept.append(f"killed by {signal.Signals(-r.returncode).name}")
    return "\n".join(kept[-120:] + ["-- stderr --", r.stderr[-4000:]])


@pytest.mark.parametrize("demo, seed, steps", JOURNEYS, ids=[f"{d}-{s}" for d, s, _ in JOURNEYS])
def test_a_journey_keeps_what_must_hold(tmp_path, demo, seed, steps):
    seed = int(os.environ.get("DRUV_JOURNEY_SEED", seed))
    steps = int(os.environ.get("DRUV_JOURNEY_STEPS", steps))
    r = run_journey(tmp_path, demo, seed, steps)
    ok = r.returncode == 0 and "JOURNEY OK" in r.stdout
    assert ok, told(r)


# -- orders of actions the journeys found going wrong, taken again as steps ---------------------------

UNTIL_PLAYING = {"do": "until", "phase": "播放"}
CLOSE = {"do": "quit", "how": "close"}


def click(target):
    return {"do": "click", "target": target}


@pytest.fixture
def slow_speech(tmp_path):
    """The environment of a run whose espeak-ng takes a second longer for
    each shot: the narration is still under way for the first steps."""
    if not HAS_ESPEAK:
        return {}  # the demos that narrate are skipped
    slow = tmp_path / "slow-espeak"
    slow.write_text(f'#!/bin/sh\nsleep 1\nexec {shutil.which("espeak-ng")} "$@"\n', encoding="utf-8")
    slow.chmod(0o755)
    return {"DRUV_ESPEAK": str(slow)}


@pytest.mark.parametrize("demo, plan, says", [
    # pressed while the shots are still narrated, 素材配置 says why it opens nothing
    ("session", [click("bar.素材配置"), CLOSE], "分镜还在朗读：朗读完成后才能配置素材"),
    # the box opened last is on top, whichever the session made first
    ("session", [UNTIL_PLAYING, click("bar.素材生成"), click("bar.素材配置"), CLOSE], None),
    # each way out of a dialog of the files demo leaves its button working
    ("files", [click("选择导出目录"), click("保存.OK"), click("选择导出目录"), click("保存.取消"),
               click("选择导出目录"), click("保存.关闭"), click("选择导出目录"),
               {"do": "type", "target": "保存.文件名", "text": "画面.png", "clear": True}, click("保存.OK"),
               click("打开图片"), click("打开.关闭"), click("打开图片"), CLOSE], "已保存: {sandbox}/画面.png"),
    # a message told before a dialog opens over its strip stays over the dialog
    ("files", [click("选择导出目录"), click("保存.OK"), click("打开图片"), CLOSE], "提示: 请输入要保存的文件名称！"),
    # a picture the library refuses: said in the window, and the next one opens
    ("files", [click("打开图片"), {"do": "double", "target": "坏.png|#file_dialog.#file_display_list.#file_list_item"},
               {"do": "double", "target": "森林.png|#file_dialog.#file_display_list.#file_list_item"}, CLOSE],
     "打开: 森林.png"),
    # names the save refuses, each said in the window
    ("files", [click("选择导出目录"), {"do": "type", "target": "保存.文件名", "text": "../逃出.png", "clear": True},
               click("保存.OK"), click("选择导出目录"), {"do": "type", "target": "保存.文件名", "text": "  ", "clear": True},
               click("保存.OK"), CLOSE], "保存失败：文件名是空的"),
], ids=["素材配置 while narrating", "素材生成, then 素材配置", "files: dialogs closed every way",
        "files: a dialog opened over a message", "files: a picture that does not load", "files: names refused"])
def test_an_order_of_actions(tmp_path, slow_speech, demo, plan, says):
    r = run_journey(tmp_path, demo, plan=plan, env=slow_speech)
    ok = r.returncode == 0 and f"JOURNEY OK: {len(plan)} steps" in r.stdout
    assert ok, told(r)
    assert "(not on the screen)" not in r.stdout, told(r)  # every step found what it acts on
    if says is not None:
        says = says.format(sandbox=os.path.realpath(tmp_path / "sandbox"))
        assert any(line.startswith(says) for line in r.stdout.splitlines()), told(r)


def test_quitting_while_a_shot_is_narrated_leaves_nothing_behind(tmp_path, slow_speech):
    """The window closed while espeak-ng speaks a shot: the session waits
    for that shot before its temporary work folder goes, instead of leaving
    the WAV to land in it as it is removed."""
    r = run_journey(tmp_path, "session", plan=[CLOSE], env=slow_speech)
    ok = r.returncode == 0 and "JOURNEY OK: 1 steps" in r.stdout
    assert ok, told(r)
    assert "正在等待当前分镜朗读结束" in r.stdout.splitlines(), told(r)


# -- a session killed, then run again -------------------------------------------------------------------


def programs_of(sandbox):
    """The processes that still run with the journey's temporary folder in
    their environment: what its runner started (espeak-ng, ffmpeg)."""
    mark = f"\0TMPDIR={sandbox / 'tmp'}\0".encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark in b"\0" + f.read() + b"\0" and alive(int(pid)):
                    found.append(int(pid))
        except OSError:
            pass
    return found


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_a_session_killed_at_any_step_leaves_nothing_the_next_one_keeps(tmp_path, seed):
    """A session journey killed (SIGKILL: nothing of its own runs) at a step
    its seed picks, narrating, building, recording or encoding: no program
    it started runs on, and a journey run again in the same sandbox keeps
    what must hold and leaves none of the killed one's folders and
    temporaries behind (the user's videos stay)."""
    if not HAS_ESPEAK:
        pytest.skip("espeak-ng not installed")
    sandbox, rng = tmp_path / "sandbox", random.Random(seed)
    at = rng.randint(2, 30)
    runner = subprocess.Popen([sys.executable, str(RUNNER), "session", "--sandbox", str(sandbox), "--seed",
                               str(seed), "--steps", "60"], env=python_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, errors="replace")
    try:
        for line in runner.stdout:
            if line.startswith(f"STEP {at} "):
                break
    finally:
        runner.send_signal(signal.SIGKILL)
        runner.wait(timeout=60)
        runner.stdout.close()
    assert wait_until(lambda: not programs_of(sandbox), 20), f"still running: {programs_of(sandbox)}"
    assert list((sandbox / "tmp").glob("druv-storyboard-*")), "the kill left nothing to remove"
    r = run_journey(tmp_path, "session", seed + 100, 25)
    ok = r.returncode == 0 and "JOURNEY OK" in r.stdout
    assert ok, told(r)
    left = [str(p.relative_to(sandbox)) for p in (sandbox / "tmp").rglob("*")
            if not (p.is_dir() or p.parent.name.startswith("druv-storyboard-") and p.suffix == ".mp4")]  # a user's
    assert left == [], left
    assert not [p for p in sandbox.rglob(".*") if ".tmp" in p.name]
