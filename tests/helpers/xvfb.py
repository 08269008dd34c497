"""A private X server for the Tk tests: Xvfb, one screen per TK_SCREENS
entry, on a display of its own."""
import os
import random
import socket
import subprocess
import time

TK_SCREENS = ((1920, 1080), (1365, 767))  # the second one odd both ways


def _ready(proc, socket_path, deadline):
    """Waits until the server accepts connections on its socket; False when
    it exits first (its display number was taken) or the deadline passes."""
    while time.monotonic() < deadline and proc.poll() is None:
        with socket.socket(socket.AF_UNIX) as probe:
            try:
                probe.connect(socket_path)
                return True
            except OSError:
                time.sleep(0.05)
    return False


def start_xvfb(exe, sizes=TK_SCREENS):
    """Starts the Xvfb program `exe` with a screen of each size -> (the
    server's process, its display name ":N"), or None when no server was
    up within a minute."""
    screens = []
    for i, (w, h) in enumerate(sizes):
        screens += ["-screen", str(i), f"{w}x{h}x24"]
    # An explicit display number, so the server takes its lock file before
    # it opens its socket: test runs started side by side then never share or
    # unlink one another's socket, as servers choosing with -displayfd can.
    # -noreset: a server that resets whenever its last client leaves refuses
    # the next test's connections for a while.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        number = random.randrange(200, 5000)
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        proc = subprocess.Popen([exe, f":{number}", "-nolisten", "tcp", "-noreset", *screens],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if _ready(proc, f"/tmp/.X11-unix/X{number}", min(deadline, time.monotonic() + 20)):
            return proc, f":{number}"
        proc.kill()
        proc.wait(10)
    return None


def stop_xvfb(proc):
    proc.terminate()
    proc.wait(10)


def find_window(display, *criteria, alive=lambda: True, patience=120):
    """The id of the first window xdotool's search finds by `criteria`
    ("--onlyvisible", "--pid", "123", ...) on `display`, waited for. A
    search ends in an X error when a window it looks at goes meanwhile
    (BadWindow: programs' windows come and go as they start), so it is made
    again until a window is found, `alive()` turns false or `patience`
    seconds pass."""
    env = {**os.environ, "DISPLAY": display}
    deadline = time.monotonic() + patience
    said = ""
    while alive():
        left = deadline - time.monotonic()
        if left <= 0:
            break
        try:
            found = subprocess.run(["xdotool", "search", "--sync", *criteria], env=env, capture_output=True,
                                   text=True, timeout=left)
        except subprocess.TimeoutExpired:
            break
        if found.stdout.split():
            return found.stdout.split()[0]
        said = found.stderr
        time.sleep(0.1)
    raise AssertionError(f"no window {' '.join(criteria)} on {display}: {said}")
