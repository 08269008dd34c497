"""The demo host is a program: importing it does nothing, a headless run
takes the whole dialog tour in few frames and leaves a sensible last frame
where it is asked to; in a window each demo runs until it is closed."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pygame
import pytest

from helpers import RUNNERS
from helpers.demos import demo_scenario
from helpers.processes import RESULT, run_scenario, run_script, said_result
from helpers.xvfb import find_window

ROOT = Path(__file__).resolve().parent.parent
DEMO = ROOT / "examples" / "demo.py"
RUNNER = RUNNERS / "demo_runner.py"


@pytest.mark.slow
def test_demo_runs_headless_and_saves_the_last_frame(run_demo, tmp_path):
    r = run_demo("--basics", "--headless", "--frames", "30", cwd=tmp_path, timeout=180)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[-1].endswith("; last frame not saved (--out PATH saves it)")
    assert list(tmp_path.iterdir()) == []  # nothing lands in the working folder unasked
    out = tmp_path / "last.png"
    r = run_demo("--basics", "--headless", "--frames", "30", "--out", out, cwd=tmp_path, timeout=180)
    assert r.returncode == 0, r.stderr
    assert "正在执行: 预览" in r.stdout and "任务完成！" in r.stdout
    assert "30 frames" in r.stdout and str(out) in r.stdout
    for line in ("坐标输入框 回调: '120', 0, '演示'", "通用输入框 回调: '你好'",
                 # the colour picked on the tour survives a short run
                 "字体输入框 回调: '示例文字', None, (200, 40, 90), 24, {'图层': 1}"):
        assert line in r.stdout.splitlines()
    frame = pygame.image.load(str(out))
    w, h = frame.get_size()
    assert (w, h) == (1024, 576)  # the dummy desktop (1024 x 768) fits 1280 x 720 at 0.8
    colours = {tuple(frame.get_at((x, y))) for x in range(0, w, 16) for y in range(0, h, 16)}
    assert len(colours) > 20  # pictures, text, UI and preview, not a blank fill
    # the preview card sits at the bottom right, over everything
    assert frame.get_at((w - 30, h - 30)) != frame.get_at((w // 2, 4))


def test_importing_the_demo_reads_no_arguments_and_writes_nothing(tmp_path):
    said, printed = run_scenario(RUNNER, "imported", {"argv": ["--an-option-of-the-host"]}, cwd=tmp_path)
    assert said == {"main": True} and printed == [] and list(tmp_path.iterdir()) == []


def absent_display():
    """A display name no X server answers to here."""
    number = next(n for n in range(97, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    return f":{number}"


@pytest.mark.slow
@pytest.mark.parametrize("script, argv, status, says", [
    ("demo.py", ["--frames", "30"], 0, "改为无窗口运行"),
    ("demo.py", ["--basics", "--frames", "5"], 0, "改为无窗口运行"),
    ("demo.py", ["--tk"], 2, "窗口开不了"),
    ("demo.py", ["--shell"], 2, "窗口开不了"),
    ("demo_storyboard.py", [], 2, "窗口开不了"),
    ("demo_files.py", [], 2, "窗口开不了"),
], ids=["the session: its headless pass", "--basics: its headless tour", "--tk", "--shell",
        "demo_storyboard.py in a window", "demo_files.py in a window"])
def test_a_display_that_cannot_be_opened_is_said_in_one_line(tmp_path, script, argv, status, says):
    """DISPLAY names a server that is not there: SDL would fall back to a
    driver that draws nowhere, unseen and for ever in a window's run. The
    demos say so in one line naming the display, then take their headless
    pass, or end with status 2 where only a window will do."""
    from helpers import EXAMPLES

    from helpers.processes import python_env

    display = absent_display()
    env = python_env({"DISPLAY": display, "DRUV_ESPEAK": shutil.which("false") or "/bin/false"})
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):  # SDL left to pick its driver, as a user's shell leaves it
        env.pop(name, None)
    r = subprocess.run([sys.executable, str(EXAMPLES / script), *argv], cwd=tmp_path, env=env, capture_output=True,
                       text=True, timeout=120)
    said = [line for line in (r.stdout + r.stderr).splitlines() if "显示器" in line]
    assert r.returncode == status, r.stdout[-2000:] + r.stderr[-2000:]
    assert len(said) == 1 and display in said[0] and says in said[0], said
    assert "Traceback" not in r.stderr


# Frames a demo in a window runs before it is closed: well past any run of
# a set length (the longest headless tour is 120 frames).
OPEN_FRAMES = 360


def frames_run(count_file):
    try:
        return int(count_file.read_text())
    except (FileNotFoundError, ValueError):
        return 0


@pytest.mark.slow
@pytest.mark.skipif(shutil.which("xdotool") is None, reason="xdotool not installed")
def test_demo_windows_run_until_closed(xvfb, tmp_path):
    """A demo in a window runs until it is closed, not for a set time: each
    one here is still open after OPEN_FRAMES frames, then ends at an Esc
    typed into its window; none opens the sound device (no ALSA complaints
    where there is none)."""
    env = {k: v for k, v in os.environ.items() if k not in ("SDL_AUDIODRIVER", "SDL_WINDOWID")}
    env.update(DISPLAY=f"{xvfb}.0", SDL_VIDEODRIVER="x11", PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    modes = ["--basics", "--icons", "--layers"]
    counts = {mode: tmp_path / f"frames{mode}" for mode in modes}
    demos = {mode: subprocess.Popen([sys.executable, str(RUNNER), "counted_frames",
                                     json.dumps({"argv": [mode], "count_file": str(counts[mode])})],
                                    cwd=tmp_path, env=env, text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
             for mode in modes}
    try:
        windows = {}
        for mode, proc in demos.items():
            # a window that is mapped: one found before SDL shows it cannot take the focus
            windows[mode] = find_window(env["DISPLAY"], "--onlyvisible", "--pid", str(proc.pid),
                                        alive=lambda: proc.poll() is None)
        # the frames themselves, however slowly a loaded machine runs them
        deadline = time.monotonic() + 600
        while (time.monotonic() < deadline and all(proc.poll() is None for proc in demos.values())
               and min(frames_run(counts[mode]) for mode in modes) < OPEN_FRAMES):
            time.sleep(0.2)
        assert {mode: proc.poll() for mode, proc in demos.items()} == {mode: None for mode in modes}
        assert min(frames_run(counts[mode]) for mode in modes) >= OPEN_FRAMES
        for mode, window in windows.items():
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"], env=env, timeout=30,
                           check=True)
            out, err = demos[mode].communicate(timeout=60)
            assert demos[mode].returncode == 0, err[-2000:]
            assert "frames" in out.splitlines()[-1] and "ALSA" not in err and "Traceback" not in err
    finally:
        for proc in demos.values():
            if proc.poll() is None:
                proc.kill()
                proc.communicate()


def help_of(script):
    """What `script --help` prints."""
    status, _, printed, _ = demo_scenario(RUNNER, "example", {"argv": ["--help"], "script": script})
    assert status == 0
    return "\n".join(printed) + "\n"


@pytest.mark.parametrize("script", ["demo.py", "demo_storyboard.py"])
def test_help_says_what_the_program_is_in_a_whole_sentence(script):
    text = " ".join(help_of(script).split())
    assert {"demo.py": "The demo host: drives druv.mix and druv.animation frame by frame the way a host program does. ",
            "demo_storyboard.py": "Storyboard session: from shot texts to a narrated animatic in one run. "}[script] in text


@pytest.mark.parametrize("script", ["demo.py", "demo_storyboard.py", "demo_media.py", "demo_cloud.py",
                                    "demo_narration.py", "demo_layers.py"])
def test_help_gives_each_options_default(script):
    """The session's and the demos' command lines: every option but --help
    says what it is when not given."""
    options = help_of(script).split("options:\n", 1)[1]
    entries = [" ".join(entry.split()) for entry in re.split(r"\n(?=  -)", "\n" + options) if entry.strip()]
    assert len(entries) > 3 and entries[0].startswith("-h, --help")
    assert [entry for entry in entries[1:] if "(default: " not in entry or "(default: None)" in entry] == []


@pytest.mark.slow
def test_an_action_that_fails_ends_that_action_and_says_so():
    """What one action raises ends that action only: the window says what
    failed, the trace goes to the terminal, the demo's work stays and the
    frames run on (demo_runner.failing_actions: a tour step, a button's
    callback, a key handler, the work after a frame)."""
    r = run_script(RUNNER, "failing_actions", "{}", env={"DRUV_ACTION_ERRORS": ""})
    assert r.returncode == 0, r.stderr[-3000:]
    said, _ = said_result(r.stdout)
    assert said == {"told": ["操作失败：RuntimeError: 导览坏了", "操作失败：ValueError: 按钮坏了", "操作失败：KeyError: '键坏了'",
                             "操作失败：OSError: 存不下"], "work": ["导览", "按钮", "键"], "frames": 5}
    assert r.stderr.count("Traceback") == 4 and re.search(r"in pressed\n(  .*\n)*ValueError: 按钮坏了\n", r.stderr)


@pytest.mark.slow
def test_a_scripted_run_waits_on_its_tour_however_slowly_the_machine_runs_it():
    """A headless run's patience with a tour that waits on something
    outside is the run's own time, not the clock's: a machine that stalls
    the run (here for twice the patience) does not cut its tour short."""
    r = run_script(RUNNER, "patient_tour", '{"stall": 4}')
    assert r.returncode == 0, r.stderr[-3000:]
    said, _ = said_result(r.stdout)
    assert said["steps"] == ["stalled", "came"], said


@pytest.mark.slow
def test_a_paced_run_gives_up_on_a_tour_that_never_ends_in_its_patience():
    """The run's own time counts the frames it waits for as well: a paced
    run (60 frames a second) whose tour never ends runs about its patience
    in frames (half a second, 30), however little processor it uses."""
    r = run_script(RUNNER, "patient_tour", '{"paced": true, "patience": 0.5}', timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    said, _ = said_result(r.stdout)
    assert said["steps"] == [] and 2 < said["frames"] <= 2 + 2 * 30, said


@pytest.mark.slow
def test_under_test_an_action_that_fails_fails_the_run():
    """The tests' runs (DRUV_ACTION_ERRORS=raise, as conftest sets it) end
    at the first action that fails, so the rule hides nothing from them."""
    assert os.environ.get("DRUV_ACTION_ERRORS") == "raise"
    r = run_script(RUNNER, "failing_actions", "{}")
    assert r.returncode == 1 and "RuntimeError: 导览坏了" in r.stderr
    assert r.stderr.count("Traceback") == 1 and RESULT not in r.stdout


@pytest.mark.parametrize("argv", [
    ["--icons", "--video", "x.mp4"], ["--files", "--fps", "5"], ["--basics", "--story", "."],
    ["--layers", "--folder", "."], ["--cloud-library", "--fps", "10"], ["--shell", "--video", "x.mp4"],
    ["--icons", "--video", "x.mp4", "--fps", "5"],
])
def test_an_option_the_demo_does_not_take_ends_the_run(run_demo, tmp_path, argv):
    """One line on standard error naming the option and the demo, status 2,
    nothing played or written."""
    r = run_demo(*argv, "--headless", "--frames", "5", cwd=tmp_path, timeout=60)
    assert r.returncode == 2 and r.stdout == "", r.stdout[-2000:] + r.stderr[-2000:]
    [line] = r.stderr.splitlines()
    assert argv[1] in line and argv[0] in line and "不接受" in line, line
    assert list(tmp_path.iterdir()) == []


def started_with(argv):
    """What demo.py hands the demo it starts for `argv`: its module and the
    arguments of the call (the demo itself does not run)."""
    sys.path.insert(0, str(DEMO.parent))
    import demo

    calls = []

    class Module:
        def __getattr__(self, name):
            return lambda *args, **kwargs: calls.append((name, args, kwargs)) or 0

    imported = []
    real = demo.importlib.import_module
    demo.importlib.import_module = lambda name: imported.append(name) or Module()
    try:
        assert demo.main([*argv, "--headless"]) == 0
    finally:
        demo.importlib.import_module = real
    [(name, args, kwargs)] = calls
    return imported[0], args, kwargs


# each demo that takes an option beyond --frames, --out and --headless: the
# call it gets left to its defaults, then with the option given
TAKEN = [
    ([], ("storyboard_session", "run"), {"fps": 30, "video": None, "story": "STORY", "folder": None},
     ["--fps", "12", "--video", "v.mp4", "--story", "STORY", "--folder", "w"]),
    (["--basics"], ("demo_basics", "run"), {"fps": 60, "video": None}, ["--fps", "12", "--video", "v.mp4"]),
    (["--layers"], ("demo_layers", "run"), {"fps": 30, "video": None}, ["--fps", "12", "--video", "v.mp4"]),
    (["--narration"], ("demo_narration", "run"), {"folder": None}, ["--folder", "w"]),
    (["--timeline"], ("demo_timeline", "run"), {"folder": None}, ["--folder", "w"]),
]


@pytest.mark.parametrize("flags, module, defaults, given", TAKEN, ids=[f[0] if f else "session" for f, *_ in TAKEN])
def test_the_options_a_demo_takes_reach_it(tmp_path, monkeypatch, flags, module, defaults, given):
    from host.narration import STORY

    monkeypatch.chdir(tmp_path)
    (tmp_path / "w").mkdir()
    given = [str(STORY) if a == "STORY" else a for a in given]
    name, args, kwargs = started_with(flags)
    assert name == module[0]
    values = {**dict(zip(("frames", "out", "video"), args)), **kwargs}
    assert {k: values.get(k) for k in defaults} == {k: str(STORY) if v == "STORY" else v
                                                   for k, v in defaults.items()}
    _, args, kwargs = started_with([*flags, *given])
    values = {**dict(zip(("frames", "out", "video"), args)), **kwargs}
    asked = dict(zip(given[::2], given[1::2]))
    assert {k: values.get(k) for k in defaults} == {k: int(asked[f"--{k}"]) if k == "fps" else asked[f"--{k}"]
                                                   for k in defaults}


def test_help_says_which_demos_take_each_option():
    options = help_of("demo.py").split("options:\n", 1)[1]
    entries = {entry.split()[0]: " ".join(entry.split()) for entry in re.split(r"\n(?=  -)", "\n" + options)
               if entry.strip()}
    for flag, takes in [("--basics", "--fps, --video"), ("--layers", "--fps, --video"), ("--icons", None),
                        ("--narration", "--folder"), ("--tk", "--fps, --video, --story, --folder")]:
        assert (f"(takes {takes})" in entries[flag]) if takes else ("takes" not in entries[flag]), entries[flag]
    assert "for --layers 60 in a window, 30 headless" in entries["--fps"]
    assert "taken by the session, --tk, --layers, --basics" in entries["--video"]


# A frame that does not end (demo_runner.STUCK): spinning in the
# interpreter, asleep in a call that waits on the system, or spinning while
# a worker thread the interpreter would wait for at exit runs on.
@pytest.mark.slow
@pytest.mark.parametrize("demo, stuck", [("--icons", "spinning"), ("--basics", "asleep"),
                                         ("--boxes", "with a worker"), (None, "spinning")])
def test_sigterm_ends_a_demo_whatever_its_frame_is_doing(tmp_path, demo, stuck):
    from helpers.processes import python_env, read_until

    argv = [*([demo] if demo else []), "--headless", "--frames", "400"]
    # standard error into a file: a pipe nobody reads would stop the demo once full
    with open(tmp_path / "stderr.txt", "w+") as stderr:
        proc = subprocess.Popen([sys.executable, str(RUNNER), "stuck_demo", json.dumps({"argv": argv, "stuck": stuck})],
                                cwd=tmp_path, env=python_env(), stdout=subprocess.PIPE, stderr=stderr, text=True)
        try:
            came, heard = read_until(proc, "stuck", patience=600)  # only a hang is this slow
            if not came:
                stderr.seek(0)
                pytest.fail(f"no stuck frame ({'still running' if proc.poll() is None else 'ended'}): "
                            f"{heard[-20:]} {stderr.read()[-2000:]}")
            proc.send_signal(signal.SIGTERM)
            try:
                status = proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                status = None  # still running
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
    assert status == 128 + signal.SIGTERM


@pytest.mark.slow
@pytest.mark.parametrize("child, came", [
    ("import sys; sys.stderr.write('x' * (1 << 20)); print('stuck', flush=True); input()", True),
    ("import time; print('a line', flush=True); time.sleep(600)", False),  # quiet, alive
    ("print('a line')", False),  # ended
], ids=["a full megabyte on standard error first", "quiet without ending", "ended"])
def test_a_childs_line_is_awaited_with_a_deadline(tmp_path, child, came):
    """The reading of a child's output that the SIGTERM test waits on: a
    child that writes much to standard error still gets its line through,
    and one that goes quiet or ends without it costs the patience, not the
    run."""
    from helpers.processes import read_until

    with open(tmp_path / "stderr.txt", "w") as stderr:
        proc = subprocess.Popen([sys.executable, "-c", child], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=stderr, text=True)
        try:
            got, heard = read_until(proc, "stuck", patience=2 if not came else 120)
        finally:
            proc.kill()
            proc.wait()
            proc.stdin.close()
            proc.stdout.close()
    assert got == came and (heard[-1] == "stuck" if came else "stuck" not in heard)
