"""The Tk paths of the demos under Xvfb: the shell demo's scripted tour
drives the pygame scene from Tk widgets, and its screenshot holds both
toolkits' pixels; the storyboard session inside Tk takes clicks and keys
sent through the X server, and ends with its window."""
import ctypes
import os
import subprocess
import sys
import threading

import pytest
from helpers import DEMO, RUNNERS
from helpers.demos import demo_scenario
from helpers.processes import python_env
from helpers.xvfb import find_window
from PIL import Image

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "demo_runner.py"
SESSION = RUNNERS / "session_runner.py"


def test_tk_demo_tour_and_screenshot(xvfb, run_demo, tmp_path):
    out = tmp_path / "shell.png"
    r = run_demo("--shell", "--frames", "70", "--out", out, env={"DISPLAY": f"{xvfb}.0"}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    tour = ["输入: '窗口里的 pygame'", "颜色: 绿", "暂停", "继续", "笔记: '笔记：Tk 与 pygame 同窗'"]
    assert [line for line in lines if line.split(":")[0] in ("输入", "颜色", "暂停", "继续", "笔记")] == tour
    assert lines[-1] == "70 frames"

    shot = Image.open(out).convert("RGB")
    assert shot.size == (760, 420)
    scene = {colour for _, colour in shot.crop((0, 0, 540, 420)).getcolors(1 << 20)}
    strip = {colour for _, colour in shot.crop((540, 0, 760, 420)).getcolors(1 << 20)}
    assert (28, 32, 44) in scene and (60, 200, 120) in scene  # pygame: background, the green ball
    assert (52, 58, 74) in strip  # pygame's panel colour shows between the widgets
    assert (255, 255, 255) in strip and (217, 217, 217) in strip  # Tk: entry and list, button


def close_as_a_window_manager(display, window):
    """What a window manager sends when the user presses a window's close
    button: WM_DELETE_WINDOW in a WM_PROTOCOLS message to the client."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):  # XClientMessageEvent, padded to the size of an XEvent
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    connection = x.XOpenDisplay(display.encode())
    message = ClientMessage(type=33, window=window, format=32,  # 33: ClientMessage
                            message_type=x.XInternAtom(connection, b"WM_PROTOCOLS", 0))
    message.data[0] = x.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(connection, window, 0, 0, ctypes.byref(message))
    x.XCloseDisplay(connection)


@pytest.fixture(scope="module")
def session_folder(tmp_path_factory):
    """One work folder for the Tk session runs: the first narrates the
    storyboard, the next find its WAV files there."""
    return tmp_path_factory.mktemp("tk-session")


@pytest.mark.parametrize("end", ["Escape", "close button", "export dialog, then Escape"])
def test_tk_session_takes_x_clicks_and_ends_with_its_window(xvfb, xdotool, session_folder, end):
    """The storyboard session inside Tk, driven through the X server as a
    user drives it: a click on the canvas's 播放/暂停 pauses, the Tk strip's
    button resumes, and Esc over the canvas or the window's close button
    ends the session cleanly; with the export dialog open, Esc closes the
    dialog first."""
    display = f"{xvfb}.0"
    with open(session_folder / f"{end}.err", "w") as errors:
        session = subprocess.Popen(
            [sys.executable, str(DEMO), "--tk", "--folder", str(session_folder)], cwd=session_folder,
            env=python_env({"DISPLAY": display}), stdout=subprocess.PIPE, stderr=errors, text=True)
    guard = threading.Timer(600, session.kill)  # a hung session fails the test instead of hanging it
    guard.start()
    lines = []

    def read_until(start):
        for line in session.stdout:
            lines.append(line.rstrip("\n"))
            if line.startswith(start):
                return True
        return False

    def user(*actions):
        subprocess.run([xdotool, *actions], env={**os.environ, "DISPLAY": display}, check=True,
                       capture_output=True)

    try:
        assert read_until("分镜 "), lines  # narrated and laid out: playing
        # the only druv window on the server (Tk's WM_NAME, which xdotool
        # reads, garbles the title's other characters)
        window = find_window(display, "--name", "^druv ", alive=lambda: session.poll() is None)
        if end.startswith("export dialog"):
            user("mousemove", "--window", window, "530", "684", "click", "1")  # the bar's 导出视频
            user("sleep", "1", "mousemove", "--window", window, "600", "300", "key", "Escape")  # closes the dialog
        user("mousemove", "--window", window, "110", "684", "click", "1")  # the bar's 播放/暂停, in pygame
        assert read_until("暂停"), lines
        user("mousemove", "--window", window, "1300", "66", "click", "1")  # the strip's 播放/暂停, in Tk
        assert read_until("继续"), lines
        if end.endswith("Escape"):
            user("mousemove", "--window", window, "600", "300", "key", "Escape")
        else:
            close_as_a_window_manager(display, int(window))
        lines += session.stdout.read().splitlines()
        assert session.wait() == 0, (session_folder / f"{end}.err").read_text()
    finally:
        guard.cancel()
        session.kill()
    assert lines[-1].startswith("阶段耗时：")


def test_long_entry_text_stays_in_the_scene(xvfb):
    """What the entry holds is drawn in the pygame scene, cut at its edge:
    the Tk column beside it shows only its own colour under the widgets."""
    status, found, _, stderr = demo_scenario(RUNNER, "long_text_in_the_shell", {"argv": ["--shell", "--frames", "12"]},
                                             env={"DISPLAY": f"{xvfb}.0"}, timeout=120)
    assert status == 0, stderr[-3000:]
    assert found["column"] == [[52, 58, 74]]


@pytest.fixture(params=[(1920, 1080), (1280, 1024), (1024, 600)], ids=lambda size: f"{size[0]} x {size[1]}")
def desktop_display(request):
    """An X server whose one screen is a desktop of this size -> its
    display name."""
    import shutil

    from helpers.xvfb import start_xvfb, stop_xvfb

    exe = shutil.which("Xvfb")
    if exe is None:
        pytest.skip("Xvfb is not installed")
    started = start_xvfb(exe, sizes=(request.param,))
    if started is None:
        pytest.fail("Xvfb did not start")
    proc, name = started
    yield f"{name}.0"
    stop_xvfb(proc)


def test_the_tk_session_fits_its_desktop(desktop_display, narrated):
    """The Tk window is the session's design and its column, shrunk as the
    plain session's window is on a desktop no larger than it, and stands
    on the desktop with its column in view."""
    story, work = narrated
    env = {"DISPLAY": desktop_display, "SDL_VIDEODRIVER": "x11"}
    status, found, lines, stderr = demo_scenario(SESSION, "tk_geometry", {
        "argv": ["--tk", "--frames", "6", "--story", str(story), "--folder", str(work)]}, env=env, timeout=180)
    assert status == 0, stderr[-3000:]
    (x, y, width, height), (desktop_w, desktop_h) = found["window"], found["desktop"]
    assert 0 <= x and 0 <= y and x + width <= desktop_w and y + height <= desktop_h, found
    assert found["display"] == [width, height], found  # the display fills the window
    left, wide = found["button"]
    assert left + wide <= width, found
    if desktop_w > 1480:
        assert [width, height] == [1480, 720]
