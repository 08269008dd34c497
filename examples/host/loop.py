"""The frame loop every demo runs in, and a demo's run around it.

Each frame the loop polls the screen's events (through UiEvents, so it
knows which ones the UI took); an Esc first closes the topmost of what the
demo has open (Demo.panels: its dialogs, boxes, panels and menus); the
window's close button, or an Esc no text field took and nothing was open
for, ends the run unless the demo asks to finish something first
(Demo.quit). Every other event goes to the demo. Then the tour's next
step runs when it is due, the demo updates, the screen is filled with the
demo's background, the demo draws, the frame is shown (游戏屏幕.刷新) and
handed to the demo once more (to keep it for a video, say). In a window the next
frame comes at `fps`; headless at once, unless the demo is paced (its
gestures or widgets go by pygame's clock).

A window runs until it is closed, or for `frames` frames when given. A
headless run takes the demo's scripted tour over its frames.

What one action of the user raises (the UI's handling of an event, the
button or dialog callbacks it calls, the demo's handle(), a tour step, the
work after a frame) ends that action, not the run: the window says what
failed, the trace goes to standard error, and the frames run on with the
demo's work as it stands, as a desktop toolkit treats its callbacks. With
DRUV_ACTION_ERRORS=raise (the tests set it) the exception ends the run
instead, so nothing hides there.
"""
import io
import os
import signal
import sys
import threading
import time
import traceback

import pygame

from .notices import broken, door, readable, tell
from .ui_events import UiEvents

DESIGN = (1280, 720)  # the demos' design size, in design units
BACKGROUND = (24, 28, 40)  # behind the storyboard, narration and media demos
LIGHT_BACKGROUND = (30, 34, 46)  # behind the canvas icons and the cloud demos' panels
HEADLESS_FRAMES = 60  # frames of a headless run given no count


class Demo:
    """What the loop calls on a demo; here each step does nothing.

    `background`: the colour the screen is filled with before draw() (None:
    draw() covers the screen itself). `done`: the demo has nothing more to
    show. `waiting`: its frames only wait on a background task, which a
    headless run then lets have the interpreter. `status`: the run's exit
    status."""

    background = None
    done = False
    waiting = False
    status = 0

    def tour(self, frames):
        """The Tour of a headless run of `frames` frames."""
        return Tour()

    def handle(self, event, taken):
        """One event of the frame, the close excepted; `taken`: the UI used
        it, so nothing under the UI acts on it."""

    def update(self):
        """After the frame's events and tour step."""

    def draw(self, frame):
        """Frame number `frame` (from 0), on the filled screen."""

    def after_frame(self, frame):
        """The frame has been shown."""

    def panels(self):
        """What the demo has open over its canvas, each as (its UI element,
        how it closes), for Esc to close the topmost. A menu or panel the
        demo draws itself, under the UI, has None for its element; of
        those the one listed last is drawn last."""
        return []

    def quit(self):
        """The window's close or Esc: True to run on until what was asked
        for is finished (the demo is then done)."""
        return False

    def finish(self, frames):
        """After the last of `frames` frames: what the demo says at the end."""

    def end_line(self, frames):
        """The run's last line, or None."""
        return f"{frames} frames"


class Tour:
    """The scripted steps of a headless run, in order. A step is a callable
    that returns True once it has done its part (False: it is tried again
    next frame). Steps run `every` frames apart at the least, the first at
    frame `first`. The steps of a `patient` tour wait on something outside
    the frames (a service, a worker): the run goes on past its frames until
    they are done, up to PATIENCE seconds of the run's own time from its
    start: the processor time its loop took (its background work's is not
    the loop's waiting) and the time it chose to wait for its frames. Not
    the clock's: a loaded machine that keeps the run waiting would
    otherwise cut its tour short, while a tour that waits on what never
    comes still ends, the frames it runs meanwhile using the time up."""

    PATIENCE = 20

    def __init__(self, steps=(), every=1, first=0, patient=False):
        self.steps = list(steps)
        self.every, self.patient = every, patient
        self.last = first - every  # the frame of the last step done

    def __bool__(self):
        return bool(self.steps)

    def step(self, frame):
        if not self.steps or frame - self.last < self.every:
            return
        try:
            done = self.steps[0]()
        except Exception:
            done = True  # a step that fails is over: the next one is tried, not this again
            raise
        finally:
            if done:
                self.steps.pop(0)
                self.last = frame

    def stop(self):
        self.steps.clear()


def press(element):
    """A left click at a pygame_gui element's centre, down and up in one
    frame; True, so a tour step that presses is done."""
    pos = element.rect.center
    pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONDOWN, pos=pos, button=1))
    pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONUP, pos=pos, button=1))
    return True


def is_escape(event):
    return event.类型 == pygame.KEYDOWN and event.键盘 == pygame.K_ESCAPE


def close_topmost(screen, panels):
    """Closes the topmost of `panels` (Demo.panels); False when none is
    open. A drop-down's open list lies over everything (pygame_gui draws
    it over its window): it closes first, and its dialog stays. The UI
    draws over what a demo draws itself; of the UI's elements the one whose
    own layer is highest is on top (not its widgets' top layer: a box with
    long lists reaches higher than one opened over it), and of two on one
    layer the one drawn later."""
    if collapse_drop_down(screen):
        return True
    if not panels:
        return False
    drawn = {id(sprite): k for k, sprite in enumerate(screen.ui_manager.get_sprite_group().sprites())}

    def height(pair):
        k, (element, _) = pair
        if element is None:
            return (0, 0, k)
        return (1, element.layer, drawn.get(id(element), -1))

    _, (_, close) = max(enumerate(panels), key=height)
    close()
    return True


def collapse_drop_down(screen):
    """Closes the list of a drop-down that has it open, as a click beside
    it does; False when none has."""
    from pygame_gui.elements import UIDropDownMenu

    for element in screen.ui_manager.get_sprite_group().sprites():
        if isinstance(element, UIDropDownMenu) and element.visible and element.menu_states is not None \
                and element.current_state is element.menu_states.get("expanded"):
            element.current_state.should_transition = True
            return True
    return False


def closes(event, taken):
    """The window's close button, or an Esc that no text field took."""
    return event.类型 == pygame.QUIT or (not taken and is_escape(event))


class Loop:
    """The frame loop over one screen and one demo.

    `frames`: how many frames to run (None: until the window is closed or
    the demo is done). `tour` replaces the demo's own (which only a
    headless run takes)."""

    TASK_PATIENCE = 600  # seconds a headless run waits on a background task

    def __init__(self, screen, demo, *, frames=None, fps=60, headless=False, paced=False, tour=None):
        self.screen, self.demo = screen, demo
        self.frames, self.fps, self.headless, self.paced = frames, fps, headless, paced
        if tour is None:
            tour = demo.tour(frames) if headless else Tour()
        self.tour = tour
        self.events = UiEvents(screen)
        self.clock = pygame.time.Clock()
        # the tour's patience counts this run's own time: its loop's on the
        # processor (from its first frame, on the thread that runs it), and
        # what it waited for its frames
        self.started, self.waited = None, 0.0
        self.count = 0  # frames run
        self.closed = False
        self.waiting_since = None

    def over(self):
        if self.closed or self.demo.done:
            return True
        if self.frames is None or self.count < self.frames:
            return False
        own = self.waited + (time.thread_time() - self.started if self.started is not None else 0.0)
        return not (self.tour and self.tour.patient and own < Tour.PATIENCE)

    def step(self):
        """Runs one frame; False, running none, once the run is over."""
        if self.started is None:
            self.started = time.thread_time()
        if self.over():
            return False
        for event, taken in self.act(self.events.poll, self.count) or ():
            # a text field's Esc too: it closes the dialog the field is in
            if is_escape(event) and close_topmost(self.screen, self.demo.panels()):
                continue
            if closes(event, taken):
                if not self.demo.quit():
                    self.closed = True
                    return False
                continue
            self.act(self.demo.handle, event, taken)
        self.act(self.tour.step, self.count)
        self.demo.update()
        if self.demo.background is not None:
            self.screen.填充(self.demo.background)
        self.demo.draw(self.count)
        self.screen.刷新()
        self.act(self.demo.after_frame, self.count)
        self.count += 1
        return True

    def act(self, action, *args):
        """action(*args), one action of the user: what it returns, or None
        once what it raised has been said (see the module's note)."""
        try:
            return action(*args)
        except Exception as exc:
            if os.environ.get("DRUV_ACTION_ERRORS") == "raise":
                raise
            traceback.print_exc()
            tell(self.screen, f"操作失败：{type(exc).__name__}: {exc}")
            return None

    def pace(self):
        """Waits until the next frame is due."""
        started = time.monotonic()
        try:
            self._pace()
        finally:
            self.waited += time.monotonic() - started

    def _pace(self):
        if not self.headless or self.paced:
            self.clock.tick(self.fps)  # the frame step never waits; the host paces itself
        elif self.demo.waiting:
            # Waiting on a background task: give it the interpreter. A loop
            # that only runs frames, each releasing and retaking the GIL
            # within CPython's switch interval, can keep a worker from ever
            # getting it.
            now = time.monotonic()
            self.waiting_since = self.waiting_since or now
            if now - self.waiting_since > self.TASK_PATIENCE:
                print("后台任务超时", flush=True)
                self.closed = True
            time.sleep(0.01)
        else:
            self.waiting_since = None

    def run(self):
        """Frames until the run is over; how many were run."""
        while self.step():
            self.pace()
        return self.count


# -- a demo's whole run --------------------------------------------------------------------


def prepare(headless):
    """SDL's drivers, before pygame starts its display: the dummy video
    driver headless, and never a sound device (no demo plays sound, and
    ALSA complains where there is none). A window that cannot open ends
    the run at once, in one line and with status 2: left to itself SDL
    would draw nowhere, unseen, until the end of time."""
    if headless:
        os.environ["SDL_VIDEODRIVER"] = "dummy"
    else:
        no_window()
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    end_on_sigterm()


def display_problem():
    """Why no window can open here, or None when one can: no display named
    (DISPLAY, WAYLAND_DISPLAY), or one that SDL cannot reach (SDL then
    falls back to a driver that draws nowhere, and says nothing). A driver
    that draws nowhere asked for by name (SDL_VIDEODRIVER) is meant."""
    if not sys.platform.startswith("linux"):
        return None
    asked = os.environ.get("SDL_VIDEODRIVER", "")
    if asked in ("dummy", "offscreen"):
        return None
    named = [f"{name}={os.environ[name]}" for name in ("WAYLAND_DISPLAY", "DISPLAY") if os.environ.get(name)]
    if not named:
        return "没有显示器：DISPLAY 和 WAYLAND_DISPLAY 都没有设置"
    import pygame

    if not asked and not os.environ.get("WAYLAND_DISPLAY"):
        os.environ["SDL_VIDEODRIVER"] = "x11"  # only X is named: no other driver tried (and complaining) for it
    try:
        pygame.display.init()
        driver = pygame.display.get_driver()
    except pygame.error:
        driver = None
    finally:
        pygame.display.quit()
        if not asked:
            os.environ.pop("SDL_VIDEODRIVER", None)
    if driver in (None, "dummy", "offscreen"):
        return f"打不开显示器（{'，'.join(named)}）"
    return None


def no_window(why=None, remedy="无窗口运行请加 --frames N 或 --headless"):
    """Ends the run (status 2, in one line) when no window can open."""
    why = why or display_problem()
    if why:
        print(f"{why}：窗口开不了（{remedy}）", file=sys.stderr, flush=True)
        raise SystemExit(2)


def end_on_sigterm():
    """SIGTERM ends the run whatever its frame is doing. Left to SDL, it
    becomes a close of the window, which only the next event poll reads: a
    frame that does not end never gets there. Set before pygame starts, so
    SDL leaves it in place."""
    signal.signal(signal.SIGTERM, _terminated)


def _terminated(signum, frame):
    # The exit unwinds the frame; a worker the interpreter would wait for at
    # exit, or a frame that swallows the exit, still ends within a second.
    status = 128 + signum
    backstop = threading.Timer(1.0, os._exit, (status,))
    backstop.daemon = True
    backstop.start()
    raise SystemExit(status)


def prepare_tk():
    """SDL must draw into a Tk frame through the same windowing system as
    Tk: on Linux, X11 (a Wayland session reaches Tk through XWayland)."""
    if sys.platform.startswith("linux"):
        if not os.environ.get("DISPLAY"):
            raise SystemExit("Tk 演示要有 X 显示器（DISPLAY 没有设置）")
        os.environ["SDL_VIDEODRIVER"] = "x11"
        no_window(remedy="它在 Tk 窗口里，要有 X 显示器")
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    end_on_sigterm()


def open_screen(title=None, size=DESIGN, at=None):
    """pygame started and the screen of `size` design units opened (its
    window at `at`, x and y, where given, as far as the desktop holds it
    there) under `title`."""
    from druv import mix

    mix.开始游戏()
    place = {} if at is None else {"初识横坐标": at[0], "初识纵坐标": at[1]}
    screen = mix.游戏屏幕(*size, **place)
    door(screen)  # the library's lines for the user show in this window
    on_the_desktop()
    if title:
        screen.设置标题(title)
    return screen


def on_the_desktop():
    """The window moved back onto the desktop where it stands past an edge:
    the screen fits its size to the desktop, a window as large as the
    desktop then opens past it by its offset, and what lies at the window's
    edge (a menu, a dialog) is cut off. A display inside a Tk frame stays
    where Tk put it."""
    if os.environ.get("SDL_WINDOWID"):
        return
    window = pygame.Window.from_display_module()
    width, height = pygame.display.get_desktop_sizes()[0]
    x, y = window.position
    w, h = window.size
    moved = (max(0, min(x, width - w)), max(0, min(y, height - h)))
    if moved != (x, y):
        window.position = moved


def save_frame(screen, out, headless, window=None):
    """The last frame into the PNG file `out`: headless, the screen's
    pixels; in a window, what the display shows of it (of the whole Tk
    `window`, both toolkits' pixels, when given). Written beside `out`
    first, so `out` is never half written."""
    out = os.path.abspath(out)
    root, suffix = os.path.splitext(out)
    part = f"{root}.part{suffix}"
    if window is not None:
        window.root.update()
        tk = window.root
        x, y = tk.winfo_rootx(), tk.winfo_rooty()
        _grab((x, y, x + tk.winfo_width(), y + tk.winfo_height()), part)
    elif headless or not sys.platform.startswith("linux"):
        # into memory, then written by Python: SDL says nothing when the disk fills
        png = io.BytesIO()
        pygame.image.save(screen.screen, png, "png")
        with open(part, "wb") as f:
            f.write(png.getbuffer())
    else:
        x, y = pygame.Window.from_display_module().position
        w, h = screen.screen.get_size()
        _grab((x, y, x + w, y + h), part)
    os.replace(part, out)
    return out


def _grab(box, path):
    from PIL import ImageGrab

    xdisplay = os.environ.get("DISPLAY") if sys.platform.startswith("linux") else None
    ImageGrab.grab(bbox=box, xdisplay=xdisplay).save(path)


def frame_count(frames, headless, default=HEADLESS_FRAMES):
    """(frames, headless) of a run asked for with these: with `headless`
    None, a run given a frame count is headless (a demo script's own
    command line); a headless run given no count runs `default` frames."""
    headless = frames is not None if headless is None else headless
    return (default if headless and frames is None else frames), headless


def run(build, title, *, frames=None, out=None, fps=60, headless=None, paced=False, size=DESIGN, at=None):
    """A demo's whole run: the screen opened, the demo made by
    build(screen), its frames run by the loop, then what the demo says at
    the end, the last frame saved to `out` when given and the run's last
    line; returns the exit status. `frames` and `headless` as frame_count
    takes them."""
    frames, headless = frame_count(frames, headless)
    prepare(headless)
    screen = open_screen(title, size, at)
    demo = build(screen)
    frames = Loop(screen, demo, frames=frames, fps=fps, headless=headless, paced=paced).run()
    demo.finish(frames)
    if out:
        save_frame(screen, out, headless)
    line = demo.end_line(frames)
    if line is not None:
        print(line, flush=True)
    from druv import mix

    mix.结束游戏()
    return demo.status


# -- a run that ends on a failure, in a window -------------------------------------------------

HOLD_HINT = "按任意键、点一下窗口或关掉窗口即可退出"
HOLD_COLOURS = {"box": (16, 20, 30), "edge": (250, 200, 60), "text": (255, 236, 170), "hint": (170, 180, 200)}


def hold_until_seen(screen, lines, area=None, fps=30, pump=None):
    """Where a run in a window must end on a failure, the window does not
    vanish with the reason on the terminal: `lines` (why it ends) stay
    over its last frame, in the middle of `area` (a pygame Rect; the
    window by default), until the person has seen them: a key, a click or
    the window's close. The terminal has had them already. `pump()` runs
    each frame where another toolkit holds the window (Tk); its False
    says that window has gone."""
    from druv import mix

    surface = screen.screen
    area = surface.get_rect() if area is None else pygame.Rect(area)
    px = screen.标准数据转实际画板
    font = pygame.font.Font(mix.font_file(), max(px(22), 10))
    margin = px(24)
    room = max(area.width - 4 * margin, 40)
    texts = [(line, HOLD_COLOURS["text"]) for text in lines for line in broken(font, readable(text), room)]
    texts.append((HOLD_HINT, HOLD_COLOURS["hint"]))
    rendered = [font.render(text, True, colour) for text, colour in texts]
    gap = font.get_linesize() // 3
    box = pygame.Rect(0, 0, max(r.get_width() for r in rendered) + 2 * margin,
                      sum(r.get_height() for r in rendered) + gap + 2 * margin)
    box.center = area.center
    last = surface.copy()
    clock = pygame.time.Clock()
    while True:
        if pump is not None and pump() is False:
            return
        for event in pygame.event.get():
            if event.type in (pygame.QUIT, pygame.KEYDOWN, pygame.MOUSEBUTTONDOWN):
                return
        surface.blit(last, (0, 0))
        surface.fill(HOLD_COLOURS["box"], box)
        pygame.draw.rect(surface, HOLD_COLOURS["edge"], box, max(px(2), 1))
        top = box.top + margin
        for k, picture in enumerate(rendered):
            if k == len(rendered) - 1:
                top += gap  # the hint stands apart from the reason
            surface.blit(picture, (box.centerx - picture.get_width() // 2, top))
            top += picture.get_height()
        pygame.display.update()
        clock.tick(fps)


def drive_tk(window, loop, delay, each_frame=None, at_end=None):
    """Tk's event loop runs the frames instead, one every `delay` ms, until
    the run is over; then at_end() and the window closes. Returns the number
    of frames run."""

    def frame():
        if not loop.step():
            if at_end is not None:
                at_end()
            window.退出()
            return
        if each_frame is not None:
            each_frame()
        window.root.after(delay, frame)

    window.root.after(0, frame)
    window.运行()
    return loop.count
