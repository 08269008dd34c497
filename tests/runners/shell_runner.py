"""The Tk window shell holding the pygame display, run apart from the tests:
test_shell.py starts a scenario here in a fresh interpreter on the test X
server (DISPLAY, SDL_VIDEODRIVER=x11), where the display opens inside the
window's frame and an X error would end only this process.

    python shell_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what the window showed, as JSON
(helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import subprocess
import time

from helpers.processes import scenario_main

# how a host lets its window go: its own quit, or the close button's way
CLOSES = {
    "quit": lambda window: window.退出(),
    "destroy": lambda window: window.root.destroy(),
}


def open_window(x, y, width, height):
    """A 窗口 whose frame holds a freshly opened screen -> (window, frame,
    screen)."""
    from druv import mix

    window = mix.窗口(x, y, width, height)
    window.容器()
    window.root.update()
    (frame,) = window.root.winfo_children()
    return window, frame, mix.游戏屏幕(width, height)


def grab():
    from PIL import ImageGrab

    return ImageGrab.grab(xdisplay=os.environ["DISPLAY"])


def display_in_frame():
    """A red screen in a window at (40, 30) -> whether the display's native
    window is the frame, whether the frame's toplevel is the root, and the
    X screen's pixels inside at both corners and just outside."""
    import pygame
    from druv import mix

    mix.开始游戏()
    window, frame, screen = open_window(40, 30, 320, 200)
    screen.填充((250, 20, 30))
    screen.刷新()
    window.root.update()
    native = pygame.display.get_wm_info()["window"]
    path = window.root.tk.call("winfo", "pathname", "-displayof", ".", native)
    shot = grab()
    said = {"frame is the display": path == str(frame), "toplevel is the root": frame.winfo_toplevel() is window.root,
            "pixels": [shot.getpixel(p) for p in ((45, 35), (355, 225), (365, 235))]}
    window.退出()
    return said


def pointer_and_keys(xdotool):
    """Clicks of buttons 1 and 3, a pointer move and key "a" sent through the
    X server over the display, then a click on a Tk button laid over it ->
    the display's button and text events as [name, position or text,
    button], the pointer's position, whether the Tk button took its click,
    and how many button presses the display saw of it."""
    import pygame
    from druv import mix

    def until(done):  # a guard against a hang, not a measure
        deadline = time.monotonic() + 120
        while not done() and time.monotonic() < deadline:
            window.root.update()
            time.sleep(0.01)

    mix.开始游戏()
    window, frame, screen = open_window(0, 0, 400, 200)
    clicked = []
    button = mix.窗口按钮(window, "Tk")
    button.摆放(340, 10)
    button.绑定点击事件(lambda: clicked.append(True))
    screen.刷新()
    window.root.update()

    subprocess.run([xdotool, "mousemove", "--sync", "100", "80", "click", "1",
                    "mousemove", "--sync", "150", "90", "click", "3", "key", "a"], check=True)
    seen = []
    until(lambda: seen.extend(screen.事件()) or any(e.类型 == pygame.KEYUP for e in seen))
    events = [[pygame.event.event_name(e.类型), e.坐标 or e.文本 or e.键盘, e.event.dict.get("button")]
              for e in seen if e.类型 in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP, pygame.TEXTINPUT)]
    pointer = pygame.mouse.get_pos()

    x, y = button.clip.winfo_rootx() + 5, button.clip.winfo_rooty() + 5
    subprocess.run([xdotool, "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
    until(lambda: clicked)
    presses = [e.类型 for e in screen.事件()].count(pygame.MOUSEBUTTONDOWN)
    window.退出()
    return {"events": events, "pointer": pointer, "tk clicked": clicked, "display presses": presses}


def drawing_after_close(close):
    """A drawn screen whose window goes (CLOSES[close]), then two frame steps
    and a fill -> what each did ("drawn" or "pygame.error"), and whether the
    host went on past 结束游戏."""
    import pygame
    from druv import mix

    mix.开始游戏()
    window, frame, screen = open_window(0, 0, 320, 200)
    screen.填充((250, 20, 30))
    screen.刷新()
    CLOSES[close](window)
    steps = []
    for step in (screen.刷新, lambda: screen.填充((1, 2, 3)), screen.刷新):
        try:
            step()
            steps.append("drawn")
        except pygame.error:
            steps.append("pygame.error")
    mix.结束游戏()
    return {"steps": steps, "went on": True}


def reopen(close):
    """Three windows opened in turn, each drawn in its own colour and closed
    (CLOSES[close]), then a screen opened with no window -> for each window,
    whether the display was its frame and showed the colour; then whether
    SDL_WINDOWID was still set and whether the last display was one of the
    frames; and whether the host went on past 结束游戏."""
    import pygame
    from druv import mix

    mix.开始游戏()
    frames, windows = [], []
    for colour in ((250, 20, 30), (20, 250, 30), (20, 30, 250)):
        window, frame, screen = open_window(0, 0, 320, 200)
        screen.填充(colour)
        screen.刷新()
        window.root.update()
        shot = grab()
        inside = pygame.display.get_wm_info()["window"] == frame.winfo_id()
        windows.append([inside, shot.getpixel((frame.winfo_rootx() + 160, frame.winfo_rooty() + 100)) == colour])
        frames.append(frame.winfo_id())
        CLOSES[close](window)
    screen = mix.游戏屏幕(320, 200)
    screen.填充((9, 9, 9))
    screen.刷新()
    last = {"SDL_WINDOWID set": "SDL_WINDOWID" in os.environ,
            "in a closed frame": pygame.display.get_wm_info()["window"] in frames}
    mix.结束游戏()
    return {"windows": windows, "after": last, "went on": True}


if __name__ == "__main__":
    scenario_main(display_in_frame, pointer_and_keys, drawing_after_close, reopen)
