"""Seeded random journeys through the demos, as a person uses them.

A journey runs one demo headless from its own entry point and, from inside
its frame loop (as its tour), takes one step after another of a seeded
random sequence of what a user does: a click on whichever button the UI
shows on top, a double click on a list row, typing into a text field, Esc,
a click anywhere, waiting; and what the demo has of its own (the timeline's
cuts and stitches, an icon's menus, an export named in the save dialog, a
shot's items edited). After every frame and every step it checks what must
hold whatever the order of the steps, and after the demo's exit what must
be left (and what must not). It ends the demo as a user does: Esc until it
quits, or the window's close.

test_journeys.py runs each journey in a subprocess, so that a crash is
caught with the steps that led to it:

    python tests/journey_runner.py session --seed 3 --steps 60
    python tests/journey_runner.py files --replay failed.txt

Each step is printed as it starts, as one line `STEP n {json}`; the run
ends with `JOURNEY OK` or `JOURNEY FAILED at step n: why` (exit status 1).
--replay takes such a run's output (its STEP lines) and takes those steps
again instead of random ones. The journey runs in a sandbox folder (--sandbox,
default a new temporary one): its working folder, HOME and TMPDIR, so every
file dialog starts there, and nothing a journey saves lands elsewhere.

--typing N: the most characters a journey leaves in a text field it types
into.
"""
import argparse
import io
import json
import os
import random
import re
import sys
import tempfile
import threading
import traceback
from pathlib import Path

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
os.environ["DRUV_ACTION_ERRORS"] = "raise"  # an action that fails fails the journey, not only the action
import pygame  # noqa: E402
import pygame_gui  # noqa: E402
from pygame_gui.core import UIContainer  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
sys.path[:0] = [str(EXAMPLES), str(Path(__file__).parent)]  # the demos and their host

from helpers.media_files import decoded_frames  # on the path just made
TYPING = 300  # characters a field may hold: past the width where the text boxes wrap
QUIT_FRAMES = 6000  # frames a demo may take to end after the user quit (an export being finished)
LETTERS = "abcxyz AZ09.-_，书森林街道苹果猫😀"


class Failure(AssertionError):
    """What must hold did not."""


class RunnerError(Exception):
    """The journey's own code broke (not the demo)."""


# -- what the demo prints -----------------------------------------------------------------------


class Said(io.TextIOBase):
    """Standard output, kept line by line as well: what the demo says (its
    worker threads print too)."""

    def __init__(self, out):
        self.out, self.lines, self.partial, self.lock = out, [], "", threading.Lock()

    def write(self, text):
        with self.lock:
            self.out.write(text)
            *whole, self.partial = (self.partial + text).split("\n")
            self.lines += whole
        return len(text)

    def flush(self):
        self.out.flush()

    @property
    def encoding(self):
        return self.out.encoding

    def since(self, mark):
        with self.lock:
            return self.lines[mark:]


# -- the UI as a user sees it -------------------------------------------------------------------


def drawn_area(element):
    """Where an element shows: its rectangle as far as its containers let it."""
    area = element.rect.copy()
    inner, container = element, element.ui_container
    while container is not None and container is not inner:
        area = area.clip(container.rect)
        inner, container = container, container.ui_container
    return area


def shown(screen):
    """The UI elements that take a click where they show, in drawing order
    (the last on top); labels, pictures and text boxes let clicks through."""
    from host.notices import Strip

    passing = (UIContainer, Strip, pygame_gui.elements.UILabel, pygame_gui.elements.UIImage,
               pygame_gui.elements.UITextBox, pygame_gui.elements.UITooltip)
    return [s for s in screen.ui_manager.get_sprite_group().sprites()
            if getattr(s, "visible", True) and s.alive() and getattr(s, "image", None) is not None
            and (is_field(s) or not isinstance(s, passing))]


def on_top(element, elements):
    """The point a user clicks on `element`, where nothing of `elements`
    (drawing order) lies over it; None where it is covered or out of view."""
    area = drawn_area(element)
    if area.width <= 0 or area.height <= 0:
        return None
    point = area.center
    for other in reversed(elements):
        if other is element:
            return point
        if drawn_area(other).collidepoint(point):
            return None
    return None


def generic_label(element):
    text = element.text if isinstance(element, pygame_gui.elements.UIButton) else (
        "field" if is_field(element) else type(element).__name__)
    return f"{text}|{element.most_specific_combined_id}"


def controls(screen, names, excluded):
    """{label: (element, point)} of the buttons and text fields a click
    reaches, each labelled by its name in `names` ({label: element}) or by
    its text and theme id ("[k]" after it where several share one)."""
    kinds = (pygame_gui.elements.UIButton, pygame_gui.elements.UITextEntryLine, pygame_gui.elements.UITextEntryBox)
    elements = shown(screen)
    known = {id(e): label for label, e in names.items() if e is not None}
    out, counts = {}, {}
    for element in elements:
        if not isinstance(element, kinds) or not element.is_enabled or id(element) in excluded:
            continue
        point = on_top(element, elements)
        if point is None:
            continue
        label = known.get(id(element))
        if label is None:
            base = generic_label(element)
            counts[base] = counts.get(base, 0) + 1
            label = base if counts[base] == 1 else f"{base} [{counts[base] - 1}]"
        out[label] = (element, point)
    return out


def is_field(element):
    return isinstance(element, (pygame_gui.elements.UITextEntryLine, pygame_gui.elements.UITextEntryBox))


def is_row(element):
    return not is_field(element) and "selection_list" in element.element_ids


def stack(screen, panels, like=None):
    """The ids of the UI elements of what a demo has open (Demo.panels),
    bottom to top as drawn: the highest layer on top, of one layer the one
    drawn later. `like`: only those stacked as it is (pygame_gui's windows
    among windows, forms among the forms made on its floor)."""
    drawn = {id(sprite): k for k, sprite in enumerate(screen.ui_manager.get_sprite_group().sprites())}
    shown = [e for e, _ in panels if e is not None and (like is None or stacked_alike(e, like))]
    return [id(e) for e in sorted(shown, key=lambda e: (e.layer, drawn.get(id(e), -1)))]


def stacked_alike(element, other):
    windows = getattr(element, "is_window", False), getattr(other, "is_window", False)
    if any(windows):
        return all(windows)
    return element.starting_height == other.starting_height


def post(kind, **fields):
    pygame.event.post(pygame.event.Event(kind, **fields))


def click_at(point, button=1, times=1):
    for _ in range(times):
        post(pygame.MOUSEBUTTONDOWN, pos=point, button=button)
        post(pygame.MOUSEBUTTONUP, pos=point, button=button)


def key(code, mod=0, unicode=""):
    post(pygame.KEYDOWN, key=code, mod=mod, unicode=unicode, scancode=0)


def escape():
    key(pygame.K_ESCAPE, unicode="\x1b")


def settle(most=10):
    """Frames until no event waits for the next one (at most `most`)."""
    for _ in range(most):
        if not pygame.event.peek():
            return
        yield


def idle(count):
    """`count` frames in which the user does nothing."""
    for _ in range(count):
        yield


# -- the journey ------------------------------------------------------------------------------


class Journey:
    """The user's steps, one frame at a time, run from inside the demo's
    frame loop as its tour (the loop calls step() once a frame, after the
    frame's events). A step is a dict: "do" names the world's action, the
    rest are its arguments; a random journey draws them from `rng` as it
    goes (the world offers what the screen shows now), a replay takes
    `plan`."""

    patient = False

    def __init__(self, world, rng, steps, typing=TYPING, plan=None):
        self.world, self.rng, self.steps, self.typing = world, rng, steps, typing
        world.journey = self
        self.plan = None if plan is None else list(plan)
        self.queue = []  # the rest of a step that takes several
        self.taken = 0
        self.action = None
        self.current = None
        self.quitting = False  # the last step, quitting, is under way
        self.over = False

    def __bool__(self):
        return not self.over

    def step(self, frame):
        """One frame's part of the journey. What goes wrong in the
        journey's own code is told apart from what the demo raises."""
        try:
            self.take(frame)
        except Failure:
            raise
        except Exception as exc:
            raise RunnerError(f"{type(exc).__name__}: {exc}") from exc

    def take(self, frame):
        self.world.check_frame()
        while True:
            if self.action is None:
                if self.over:
                    return
                step = self.next_step()
                if step is None:
                    self.over = True
                    return
                self.taken += 1
                self.current = step
                print(f"STEP {self.taken} {json.dumps(step, ensure_ascii=False)}", flush=True)
                self.action = self.world.perform(step)
            try:
                next(self.action)
                return
            except StopIteration:
                self.action = None
                self.world.check_step()

    def next_step(self):
        if self.queue:
            return self.queue.pop(0)
        if self.plan is not None:
            return self.plan.pop(0) if self.plan else None
        if self.quitting:
            return None
        if self.taken >= self.steps:
            self.quitting = True
            return {"do": "quit", "how": self.rng.choice(["esc", "close"])}
        first, *rest = self.world.choose(self.rng)
        self.queue = rest
        return first

    def text(self, rng, now=""):
        """What a user types into a field that holds `now`: a few
        characters, or (over the typing bound) all of it replaced."""
        room = self.typing - len(now)
        clear = room < 1 or rng.random() < 0.4
        room = self.typing if clear else room
        length = rng.randint(0 if clear else 1, min(room, max(6, self.typing // 4)))
        return "".join(rng.choice(LETTERS) for _ in range(length)), clear


# -- a demo as the journey sees it ----------------------------------------------------------------


class World:
    """One demo: how it starts, what a user can do in it and what must hold.

    `entry`: examples/demo.py's options that start it; `demo_class`: the
    module and class whose tour becomes the journey."""

    entry = ()
    demo_class = None
    WEIGHTS = {"click": 30, "row": 6, "type": 12, "esc": 6, "wait": 6, "point": 4}

    def __init__(self, sandbox, said):
        self.sandbox, self.said = sandbox, said
        self.demo = self.screen = self.journey = None
        self.esc_open = None  # panels open at an Esc whose frame has not come yet
        self.before = set()  # the sandbox's files before the demo started
        self.expected = []  # checks due after this step
        self.scanned = 0  # lines of output looked through
        self.own = {}  # the user's own files: path → what they hold
        self.replaced = set()  # of those, the ones the user chose to replace
        self.shown_lines = []  # what the window's strip showed, in order
        self.told_from = 0  # lines of output checked for being shown

    # -- starting

    def prepare(self):
        """The sandbox's contents before the demo starts."""

    def start(self):
        from host.notices import Strip

        say, shown = Strip.say, self.shown_lines

        def seen(strip, text):
            shown.append(str(text))
            say(strip, text)

        Strip.say = seen
        self.prepare()
        for path, held in self.own.items():
            path.write_bytes(held)
        self.before = files(self.sandbox)
        self.run()

    def run(self):
        import importlib

        module, name = self.demo_class
        cls = getattr(importlib.import_module(module), name)
        world = self

        def tour(demo, frames):
            world.attach(demo)
            return world.journey

        cls.tour = tour
        import demo

        self.status = demo.main([*self.entry, "--headless", "--frames", "100000000"])

    def attach(self, demo):
        self.demo = demo
        self.screen = screen_of(demo)

    # -- what a user can do

    def names(self):
        """{label: element} of the controls this demo names."""
        return {}

    def excluded(self):
        """Controls a journey leaves alone: a file dialog's delete, its
        path line (it could lead anywhere on the machine) and its parent
        folder button at the sandbox's top."""
        out = set()
        for element in self.screen.ui_manager.get_sprite_group().sprites():
            if hasattr(element, "delete_button") and hasattr(element, "parent_directory_button"):
                out |= {id(element.delete_button), id(getattr(element, "file_path_text_line", None))}
                here = Path(os.path.realpath(element.current_directory_path))
                if here == self.sandbox or self.sandbox not in here.parents:
                    out.add(id(element.parent_directory_button))
        return out

    def controls(self):
        return controls(self.screen, self.names(), self.excluded())

    def panels(self):
        return self.demo.panels()

    def choose(self, rng):
        """The next step (and the steps that complete it), drawn from what
        the screen shows now."""
        shown_now = self.controls()
        buttons = [label for label, (e, _) in shown_now.items() if not is_field(e)]
        rows = [label for label in buttons if is_row(shown_now[label][0])]
        fields = [label for label, (e, _) in shown_now.items() if is_field(e)]
        offers = {
            "click": (buttons, lambda: [{"do": "click", "target": rng.choice(buttons)}]),
            "row": (rows, lambda: [{"do": "double", "target": rng.choice(rows)}]),
            "type": (fields, lambda: [self.typing_step(rng, rng.choice(fields), shown_now)]),
            "esc": (self.panels(), lambda: [{"do": "esc"}]),
            "wait": (True, lambda: [{"do": "wait", "frames": rng.randint(1, 20)}]),
            "point": (True, lambda: [{"do": "point", "x": round(rng.random(), 3), "y": round(rng.random(), 3),
                                      "button": rng.choice([1, 1, 3])}]),
        }
        offers.update(self.offers(rng))
        choices = [(name, make) for name, (there, make) in offers.items() if there]
        weights = [self.WEIGHTS.get(name, 6) for name, _ in choices]
        _, make = rng.choices(choices, weights)[0]
        return make()

    def offers(self, rng):
        """The demo's own steps: {name: (offered now, make the steps)}."""
        timeline = self.timeline()
        return {"timeline": (
            timeline is not None and timeline.buttons,
            lambda: [{"do": "timeline", "piece": rng.randrange(len(timeline.buttons)),
                      "where": rng.choice(["inside", "inside", "left", "right"]),
                      "fraction": round(rng.uniform(0.15, 0.85), 3), "button": rng.choice([1, 3, 3])}])}

    def timeline(self):
        """The demo's timeline of narrated pieces (host/timeline.py), if it
        has one: a right click inside a piece cuts it, near an edge
        stitches it, a left click selects it."""
        return None

    def typing_step(self, rng, label, shown_now):
        element = shown_now[label][0]
        text, clear = self.journey.text(rng, element.get_text())
        return {"do": "type", "target": label, "text": text, "clear": clear, "enter": rng.random() < 0.1}

    # -- doing it

    def perform(self, step):
        """The step, then the frames that carry what it set going to its end
        (a press becomes a command, a save is written after its frame)."""
        args = {k: v for k, v in step.items() if k != "do"}
        yield from getattr(self, "do_" + step["do"])(**args)
        yield from settle()
        yield

    def find(self, label):
        found = self.controls()
        if label in found:
            return found[label]
        base = label.split(" [")[0]
        return next((v for k, v in found.items() if k.split(" [")[0] == base), (None, None))

    def note(self, text):
        print(f"  ({text})", flush=True)

    def do_click(self, target, button=1):
        element, point = self.find(target)
        if element is None:
            self.note("not on the screen")
            return
        self.before_click(target, element)
        click_at(point, button)
        yield from idle(3)

    def do_double(self, target):
        element, point = self.find(target)
        if element is None:
            self.note("not on the screen")
            return
        manager = self.screen.ui_manager
        saved = manager.mouse_double_click_time
        manager.mouse_double_click_time = 60.0  # quick clicks, however slow the frames run
        try:
            click_at(point)
            yield
            click_at(point)
            yield from idle(4)
        finally:
            manager.mouse_double_click_time = saved

    def do_type(self, target, text, clear=False, enter=False):
        element, point = self.find(target)
        if element is None:
            self.note("not on the screen")
            return
        click_at(point)
        yield from idle(2)
        if not element.is_focused:
            self.note("not focused")
            return
        if clear:
            key(pygame.K_a, pygame.KMOD_LCTRL, "\x01")
            yield
            if not text:
                key(pygame.K_BACKSPACE, unicode="\b")
                yield
        for character in text:  # key by key
            post(pygame.TEXTINPUT, text=character)
            yield
        if enter:
            key(pygame.K_RETURN, unicode="\r")
            yield from idle(2)

    def do_timeline(self, piece, where, fraction, button):
        timeline = self.timeline()
        if timeline is None or piece >= len(timeline.buttons):
            self.note("no such piece")
            return
        r = timeline.buttons[piece].矩形
        edge = max(timeline.帧切割阈值 // 2, 1)
        x = {"inside": int(r.左 + r.宽 * fraction), "left": r.左 + edge, "right": r.右 - edge}[where]
        click_at((x, (r.上 + r.下) // 2), button)
        yield from idle(3)

    def do_wait(self, frames):
        yield from idle(frames)

    def do_point(self, x, y, button=1):
        width, height = self.screen.screen.get_size()
        click_at((min(int(x * width), width - 1), min(int(y * height), height - 1)), button)
        yield from idle(3)

    def do_esc(self):
        yield from self.esc_once()

    def esc_once(self):
        """Esc: the topmost of what is open closes, and only that; with
        nothing open the demo quits (its loop runs no more frames: the
        world's end checks what was open then). What earlier steps set
        going (a double click's pick, a button's press) lands first."""
        yield from settle()
        before = len(self.panels())
        self.esc_open = before
        escape()
        yield
        self.esc_open = None
        after = len(self.panels())
        if before and after >= before:
            raise Failure(f"Esc with {before} panels open closed none ({after} open)")
        if not before and not self.quit_pending():
            raise Failure("Esc with nothing open did not end the demo")

    def quit_pending(self):
        """The demo asked to finish something before it ends."""
        return False

    def do_quit(self, how):
        if how == "close":
            post(pygame.QUIT)
            yield
        else:
            for _ in range(64):
                if self.quit_pending():
                    break
                yield from self.esc_once()
            else:
                raise Failure("Esc never ended the demo")
        for _ in range(QUIT_FRAMES):
            yield
        raise Failure(f"the demo did not end within {QUIT_FRAMES} frames of the user's quit")

    def before_click(self, label, element):
        """A click on `element` is about to be posted: a button that opens
        something is to answer where the user looks."""
        if label in self.openers():
            before = self.answers()
            self.expected.append(lambda: self.answered(label, before))

    def openers(self):
        """{label: what the button opens} (a file facade, a form)."""
        return {}

    def blocked(self):
        """A modal question holds the window: no press reaches anything else."""
        return False

    def answers(self):
        """What a press changes where the user looks: what is open, bottom
        to top as drawn."""
        return [stack(self.screen, self.panels())]

    def answered(self, label, before):
        """The button's press answered: what it opens is open on top, or
        something changed where the user looks (a line saying why nothing
        opens, say)."""
        if self.blocked():
            return
        now = self.answers()
        opens = self.openers()[label]
        clip = getattr(getattr(opens, "面板", opens), "clip", None)
        if clip is not None and clip.alive() and clip.visible and id(clip) in now[0]:
            # a window comes over the other windows, a form over the forms
            # made on its floor (what is made far above them, the layer
            # manager, and pygame_gui's windows stay over a form)
            if stack(self.screen, self.panels(), like=clip)[-1] != id(clip):
                raise Failure(f"{label} opened under what is open")
        elif now == before:
            raise Failure(f"{label} did nothing and said nothing")

    # -- what must hold

    def check_frame(self):
        """After every frame: nothing raised on another thread, and no
        background task failed."""
        if raised:
            raise Failure(f"raised on a thread: {raised[0]}")
        lines = self.said.since(self.scanned)
        self.scanned += len(lines)
        for line in lines:
            if line.startswith(("任务执行失败", "Traceback")):
                raise Failure(f"said: {line}")

    def check_told(self):
        """What the demo was told shows over everything where it shows (as
        the last frame drew it)."""
        from host.notices import _strips

        strip = _strips.get(self.screen.ui_manager)
        if strip is None or not strip.visible or not strip.alive():
            return
        over = [s for s in self.screen.ui_manager.get_sprite_group().sprites()
                if s is not strip and getattr(s, "visible", True) and s.layer >= strip.layer
                and getattr(s, "image", None) is not None and s.rect.colliderect(strip.rect)]
        if over:
            raise Failure(f"told {strip.text!r} under {[generic_label(s) for s in over][:4]}")

    FAILED = re.compile("失败|无效|不能|无法|错误|请输入|超时")

    def check_failures_shown(self):
        """Every line of the step that says something failed or was refused
        showed in the window too (a label before a colon is the terminal's)."""
        lines = self.said.since(self.told_from)
        self.told_from += len(lines)
        shown = set(self.shown_lines)
        for line in lines:
            if self.FAILED.search(line) and not line.startswith(("STEP", "  (")):
                if line not in shown and not any(line.endswith(": " + text) for text in shown):
                    raise Failure(f"said only on the terminal: {line!r}")

    def check_inside(self):
        """What is open lies inside the window (a dialog's shadow and frame
        may reach past it, what it holds may not)."""
        window = self.screen.screen.get_rect()
        for element, _ in self.panels():
            if element is None:
                continue
            area = element.get_container().rect if hasattr(element, "get_container") else element.rect
            if not window.contains(area):
                raise Failure(f"{generic_label(element)} holds {area}, not inside the window {window.size}")

    def check_pieces(self):
        """The timeline's pieces cut each narration into spans that meet,
        from its start to its end, and its list names each piece."""
        timeline = self.timeline()
        if timeline is None:
            return
        ends = {}
        for piece in timeline.pieces:
            audio = piece["音频"]
            if piece["开始"] != ends.get(id(audio), 0.0) or piece["结束"] <= piece["开始"]:
                raise Failure(f"pieces out of order: {[timeline.label(p) for p in timeline.pieces]}")
            ends[id(audio)] = piece["结束"]
        whole = {id(p["音频"]): p["音频"].时长 for p in timeline.pieces}
        if ends != whole:
            raise Failure(f"pieces do not reach their narration's end: {[timeline.label(p) for p in timeline.pieces]}")
        listed = [row["text"] for row in timeline.list.clip.item_list]
        if len(timeline.buttons) != len(timeline.pieces):
            raise Failure(f"{len(timeline.buttons)} buttons for {len(timeline.pieces)} pieces")
        if listed != [timeline.label(p) for p in timeline.pieces]:
            raise Failure(f"the piece list shows {listed}")

    def check_step(self):
        """After every step: the user's own files are as they were until the
        user chose to replace them."""
        expected, self.expected = self.expected, []
        for check in expected:
            check()
        self.check_told()
        self.check_failures_shown()
        self.check_inside()
        self.check_pieces()
        for path, held in self.own.items():
            if path not in self.replaced and (not path.exists() or path.read_bytes() != held):
                raise Failure(f"{path}, the user's own, was replaced without the user's say")

    def check_exit(self):
        """After the demo's exit: nothing raised meanwhile, it ended as the
        user asked, and left nothing behind but what the user saved."""
        World.check_frame(self)
        if self.screen is not None and self.screen.task_queue.unfinished_tasks:
            # it would write into a folder the demo's end removed (or is removing)
            raise Failure(f"{self.screen.task_queue.unfinished_tasks} background tasks still run after the exit")
        journey = self.journey
        if self.esc_open:
            raise Failure(f"Esc ended the demo with {self.esc_open} panels open")
        if not journey.quitting and not (journey.current or {}).get("do") == "esc" and journey.plan is None:
            raise Failure(f"the demo ended by itself at step {journey.taken}")
        left = sorted(str(p.relative_to(self.sandbox)) for p in files(self.sandbox) - self.before - self.kept())
        if left:
            raise Failure(f"left behind: {left[:10]}")

    def kept(self):
        """Files the user saved, which stay after the exit."""
        return set()


def files(folder):
    return {p for p in Path(folder).rglob("*") if not p.is_dir()}


def screen_of(demo):
    for path in ("screen", "board.屏幕", "canvas.屏幕", "timeline.屏幕"):
        value = demo
        for part in path.split("."):
            value = getattr(value, part, None)
        if value is not None and hasattr(value, "ui_manager"):
            return value
    raise Failure(f"no screen on {demo!r}")


# -- the worlds ---------------------------------------------------------------------------------


class SessionWorld(World):
    """The storyboard session as in a window (it plays on in real time and
    starts over), on a small storyboard, its work folder a temporary one."""

    FPS = 10  # a pass of the storyboard is some 36 frames
    ROLES = "角色：甲\n别名：阿甲\n音色：cmn\n语速：1.3\n"
    SHOTS = ("序号：1\n角色：阿甲\n文案：早上好。\n背景：街道\n动作：开始_1，走_1，停_1\n\n"
             "序号：2\n角色：甲\n文案：我们走吧<s>出发！\n物品：书\n背景：街道\n动作：站_1，跳_2\n")
    NAMES = ["片段", "旧", "第二个 b", "x.mp4", "新"]  # 旧.mp4 is the user's own
    ITEMS = ["书", "太阳", "", "苹果，书", "猫"]
    WEIGHTS = {**World.WEIGHTS, "timeline": 10, "export": 6, "configure": 5}

    def prepare(self):
        story = self.sandbox / "story"
        story.mkdir()
        (story / "角色.txt").write_text(self.ROLES, encoding="utf-8")
        (story / "分镜.txt").write_text(self.SHOTS, encoding="utf-8")
        self.own[self.sandbox / "旧.mp4"] = b"the user's own"
        (self.sandbox / "子文件夹").mkdir()
        self.story = story
        self.edits = {}  # shot number: (items, backdrops) as last confirmed
        self.exports, self.heard, self.written = [], 0, set()

    def run(self):
        import host
        from storyboard_session.design import DESIGN
        from storyboard_session.launch import Scratch, ending
        from storyboard_session.session import Session

        from druv import mix

        host.prepare(True)
        with host.material_service(), Scratch() as scratch:
            screen = host.open_screen("journey", DESIGN, at=(40, 30))
            session = Session(screen, str(self.story), scratch.path, self.FPS, None, None, False, keep=False)
            scratch.kept = session.playback.kept
            # the session as in a window, its frames run as fast as they come
            session.loop = host.Loop(screen, session, fps=self.FPS, headless=True, tour=self.journey)
            self.attach(session)
            self.loop = session.loop
            with ending(session):
                session.loop.run()
            mix.结束游戏()

    # -- what a user can do

    def names(self):
        s = self.demo
        out = {f"bar.{label}": button.clip for label, button in s.bar.buttons.items()}
        for who, facade in (("打开", s.bar.opener), ("保存", s.bar.saver)):
            if facade is not None and facade.active:
                dialog = facade.clip
                for part, name in (("OK", "ok_button"), ("取消", "cancel_button"), ("关闭", "close_window_button"),
                                   ("文件名", "file_name")):
                    out[f"{who}.{part}"] = getattr(dialog, name, None)
        if s.bar.question is not None and s.bar.question.open:
            out.update({"替换?.替换": s.bar.question.dialog.confirm_button, "替换?.取消": s.bar.question.dialog.cancel_button})
        if s.bar.boxes:
            config, generation = s.bar.boxes
            out.update({"素材配置.物品": config.物品输入框.clip, "素材配置.背景": config.背景输入框.clip,
                        "素材配置.确定": config.完成按钮.clip, "素材配置.取消": config.取消按钮.clip,
                        "素材生成.取消": generation.取消按钮.clip})
        return out

    def offers(self, rng):
        name = rng.choice(self.NAMES)
        items = rng.choice(self.ITEMS)
        return {
            **super().offers(rng),
            # 导出视频, a name typed into the save dialog, OK
            "export": (True, lambda: [{"do": "click", "target": "bar.导出视频"},
                                      {"do": "type", "target": "保存.文件名", "text": name, "clear": True},
                                      {"do": "click", "target": "保存.OK"}]),
            # 素材配置, the shot's items typed, 确定
            "configure": (True, lambda: [{"do": "click", "target": "bar.素材配置"},
                                         {"do": "type", "target": "素材配置.物品", "text": items, "clear": True},
                                         {"do": "click", "target": "素材配置.确定"}]),
        }

    def timeline(self):
        return self.demo.storyboard.timeline

    def do_until(self, phase):
        """Waits (as a user watching the progress bar) for the session's
        phase, or up to QUIT_FRAMES frames."""
        for _ in range(QUIT_FRAMES):
            if self.demo.playback.phase == phase:
                return
            yield
        raise Failure(f"the session never reached {phase}")

    def quit_pending(self):
        return self.demo.playback.finishing or self.demo.done

    # -- what must hold

    def before_click(self, label, element):
        super().before_click(label, element)
        s, mark = self.demo, len(self.said.lines)
        if label == "保存.OK":
            dialog = s.bar.saver.clip
            name = dialog.file_name.get_text()
            path = os.path.join(dialog.current_directory_path, name if name.lower().endswith(".mp4") else name + ".mp4")
            self.expected.append(lambda: self.export_answered(mark, name, path))
        elif label == "替换?.替换":
            path = s.bar.question.path
            self.replaced.add(Path(os.path.realpath(path)))
            self.expected.append(lambda: self.export_answered(mark, "", path))
        elif label == "素材配置.确定":
            box = s.bar.boxes[0]
            number = box.信息.获取("序号") if box.信息 is not None else None
            texts = (box.物品输入框.获取文本(), box.背景输入框.获取文本())
            self.expected.append(lambda: self.confirmed(number, texts))

    BUSY = ("视频正在录制（", "视频正在编码", "分镜还在朗读", "会话已结束")

    def openers(self):
        s = self.demo
        boxes = s.bar.boxes or (None, None)
        return {"bar.播放/暂停": None, "bar.打开素材": s.bar.opener, "bar.导出视频": s.bar.saver, "bar.素材配置": boxes[0],
                "bar.素材生成": boxes[1], "bar.云库与图层": None}

    def blocked(self):
        return self.demo.bar.question is not None and self.demo.bar.question.open

    def answers(self):
        """What is open, the pause, the line on the stage."""
        s = self.demo
        return [stack(self.screen, s.panels()), s.playback.paused, s.notice.until]

    def export_answered(self, mark, name, path):
        """After OK in the save dialog (or 替换): the export starts, the
        question opens, or a line says why not."""
        s = self.demo
        lines = self.said.since(mark)
        if any(line.startswith(self.BUSY) or line.endswith("请输入要保存的文件名称！") for line in lines):
            return
        if s.bar.question is not None and s.bar.question.open:
            return
        if f"导出到：{os.path.abspath(path)}" in lines or f"导出到：{path}" in lines:
            return
        if s.bar.saver is not None and s.bar.saver.active:
            return  # the dialog is still open: the click did not land
        raise Failure(f"the export named {name or path!r} neither started nor said why: {lines[-6:]}")

    def confirmed(self, number, texts):
        if not self.demo.bar.boxes[0].可见 and number is not None:
            self.edits[number] = texts

    def check_frame(self):
        super().check_frame()
        s = self.demo
        if s is None:
            return
        if s.playback.recordings > 1 or len(s.playback.frame_folders) > 1:
            raise Failure(f"{s.playback.recordings} videos under way at once")
        if s.playback.recorder is not None and s.playback.recorder.captured > s.playback.record_frames():
            raise Failure(f"a recording holds {s.playback.recorder.captured} frames of a pass of {s.playback.record_frames()}")
        # the folders in use first: an encode ending on its task meanwhile
        # removes its folder before it lets go of it, never the other way
        in_use = set(s.playback.frame_folders)
        folders = {str(p) for p in Path(tempfile.gettempdir()).glob("druv-frames-*")}
        if not folders <= in_use:
            raise Failure(f"frame folders left over: {sorted(folders - in_use)}")

    def check_step(self):
        super().check_step()
        self.follow_exports()
        s = self.demo
        if self.edits and s.storyboard.shots:
            with open(os.path.join(s.folder, "storyboard.json"), encoding="utf-8") as f:
                saved = {shot["序号"]: (shot["物品"], shot["背景"]) for shot in json.load(f)["分镜"]}
            for number, texts in self.edits.items():
                if saved.get(number) != texts:
                    raise Failure(f"分镜{number}: confirmed {texts}, storyboard.json holds {saved.get(number)}")

    def follow_exports(self):
        """The exports the session has said so far (导出到, how many frames,
        written or not); each video written is checked as soon as it is
        said to be, before another export can write the same name again."""
        lines = self.said.since(self.heard)
        self.heard += len(lines)
        for line in lines:
            if line.startswith("导出到："):
                self.exports.append({"path": line[len("导出到："):], "frames": None, "end": None})
                continue
            export = self.exports[-1] if self.exports else None
            if export is None or export["end"] is not None:
                continue
            if m := re.match(r"视频：(\d+) 帧", line):
                export["frames"] = int(m[1])
            elif m := re.match(r"视频只录了分镜的 (\d+)/\d+ 帧", line):
                export["frames"] = int(m[1])
            elif line == f"视频：{export['path']}":
                export["end"] = "written"
                got = decoded_frames(export["path"])
                if got != export["frames"]:
                    raise Failure(f"{export['path']}: {got} frames decode, the session said {export['frames']}")
                self.written.add(Path(export["path"]))
            elif line.startswith("视频未生成"):
                export["end"] = "not written"

    def check_exit(self):
        """Every export the user named ends in a video that decodes with the
        frames the session said, or in a line saying why not."""
        self.follow_exports()
        for export in self.exports:
            if export["end"] is None:
                raise Failure(f"the export to {export['path']} never ended")
        super().check_exit()

    def kept(self):
        return self.written


BROKEN = "坏.png"  # an empty file: no picture


class FilesWorld(World):
    """Pictures opened by double click; the frame saved where the user
    chose, over a file there only once the user chose to replace it."""

    entry = ("--files",)
    demo_class = ("demo_files", "FilesDemo")
    NAMES = ["画面.png", "a.png", "晨光.png", "b.jpg", "旧.png", "无后缀", "../逃出.png", "   ", "子文件夹"]

    def prepare(self):
        self.own[self.sandbox / "旧.png"] = b"the user's own"
        (self.sandbox / "子文件夹").mkdir()
        self.saved = set()
        # among the demo's pictures, one the library refuses to load
        import demo_files

        make, clear = demo_files.make_folder, demo_files.clear_folder

        def make_folder(folder):
            make(folder)
            (Path(folder) / BROKEN).write_bytes(b"")

        def clear_folder(folder):
            (Path(folder) / BROKEN).unlink(missing_ok=True)
            clear(folder)

        demo_files.make_folder, demo_files.clear_folder = make_folder, clear_folder

    def names(self):
        d = self.demo
        out = {"打开图片": d.open_button.clip, "选择导出目录": d.save_button.clip}
        if d.opener is not None and d.opener.active:
            out["打开.关闭"] = d.opener.clip.close_window_button
        if d.saver is not None and d.saver.active:
            dialog = d.saver.clip
            out.update({"保存.OK": dialog.ok_button, "保存.文件名": dialog.file_name, "保存.取消": dialog.cancel_button,
                        "保存.关闭": dialog.close_window_button})
        if d.question is not None and d.question.open:
            out["替换?.替换"] = d.question.dialog.confirm_button
        return out

    def offers(self, rng):
        name = rng.choice(self.NAMES)
        return {"export": (True, lambda: [{"do": "click", "target": "选择导出目录"},
                                          {"do": "type", "target": "保存.文件名", "text": name, "clear": True},
                                          {"do": "click", "target": "保存.OK"}])}

    def before_click(self, label, element):
        super().before_click(label, element)
        d, mark = self.demo, len(self.said.lines)
        if label == "保存.OK":
            dialog = d.saver.clip
            name = dialog.file_name.get_text()
            if not os.path.splitext(name)[1]:
                name += ".png"  # a name without a suffix is saved as the default kind
            folder = os.path.abspath(dialog.current_directory_path)
            path = os.path.abspath(os.path.join(folder, name))
            self.expected.append(lambda: self.saved_or_asked(mark, path, folder))
        elif label == "替换?.替换":
            path = d.question.path
            self.replaced.add(Path(os.path.realpath(path)))
            self.expected.append(lambda: self.saved_or_asked(mark, path, os.path.dirname(path)))

    def openers(self):
        return {"打开图片": self.demo.opener, "选择导出目录": self.demo.saver}

    def blocked(self):
        return self.demo.question is not None and self.demo.question.open

    def saved_or_asked(self, mark, path, folder=None):
        d = self.demo
        lines = self.said.since(mark)
        if f"已保存: {path}" in lines:
            if os.path.dirname(path) != folder:
                raise Failure(f"saved {path}, outside the folder the dialog showed ({folder})")
            self.saved.add(Path(path))
            return
        refused = ("请输入要保存的文件名称！", "保存失败：")
        if (d.question is not None and d.question.open) or any(r in line for line in lines for r in refused):
            return
        if d.saver is not None and d.saver.active:
            return  # the click did not land
        raise Failure(f"the save to {path} neither landed nor asked: {lines[-6:]}")

    def check_exit(self):
        for path in self.saved:
            if not path.exists():
                raise Failure(f"{path}, saved by the user, is gone after the exit")
        super().check_exit()

    def kept(self):
        return self.saved


class IconsWorld(World):
    """Canvas icons: a double click opens an icon's menu, its rows run, a
    drag moves it, the wheel scales it, the arrows nudge it."""

    entry = ("--icons",)
    demo_class = ("demo_icons", "IconDemo")
    WEIGHTS = {**World.WEIGHTS, "icon": 12, "menu": 12, "state": 6}

    def offers(self, rng):
        d = self.demo
        icon = d.active
        menu = icon is not None and icon.当前菜单
        states = icon is not None and icon.图标状态选项
        return {
            "icon": (True, lambda: [{"do": "icon", "which": rng.randrange(len(d.editable)),
                                     "how": rng.choice(["double", "double", "drag", "wheel", "key"])}]),
            "menu": (menu, lambda: [{"do": "menu", "row": rng.randrange(len(icon.按钮列表))}]),
            "state": (states, lambda: [{"do": "state", "row": rng.randrange(len(icon.图标状态选项.选项列表))}]),
        }

    def do_icon(self, which, how):
        icon = self.demo.editable[which % len(self.demo.editable)]
        x, y = icon.中心
        if how == "double":
            yield from idle(10)  # apart from the last selection: the icon tells a double one by pygame's clock
            click_at((x, y), times=2)
        elif how == "drag":
            post(pygame.MOUSEBUTTONDOWN, pos=(x, y), button=1)
            post(pygame.MOUSEMOTION, pos=(x + 30, y + 10), rel=(30, 10), buttons=(1, 0, 0))
            post(pygame.MOUSEBUTTONUP, pos=(x + 30, y + 10), button=1)
        elif how == "wheel":
            post(pygame.MOUSEWHEEL, x=0, y=1, flipped=False)
        else:
            key(pygame.K_RIGHT)
        yield from idle(3)

    def do_menu(self, row):
        icon = self.demo.active
        menu = icon and icon.当前菜单
        if not menu or row >= len(icon.按钮列表):
            self.note("no menu")
            return
        click_at((menu.start_x + 20, menu.option_start_y + row * menu.项高度 + menu.项高度 // 2))
        yield from idle(3)

    def do_state(self, row):
        icon = self.demo.active
        panel = icon and icon.图标状态选项
        if not panel:
            self.note("no state panel")
            return
        click_at((panel.横坐标() + 20, panel.纵坐标() + row * panel.项高度 + 15))
        yield from idle(3)


class TimelineWorld(World):
    entry = ("--timeline",)
    demo_class = ("demo_timeline", "TimelineDemo")
    WEIGHTS = {**World.WEIGHTS, "timeline": 25}

    def timeline(self):
        return self.demo.timeline


class PlainWorld(World):
    """A demo driven through what its UI shows alone."""

    def __init__(self, sandbox, said, entry, demo_class, **weights):
        super().__init__(sandbox, said)
        self.entry, self.demo_class = entry, demo_class
        self.WEIGHTS = {**World.WEIGHTS, **weights}


def plain(entry, demo_class, **weights):
    return lambda sandbox, said: PlainWorld(sandbox, said, entry, demo_class, **weights)


WORLDS = {
    "session": SessionWorld,
    "files": FilesWorld,
    "icons": IconsWorld,
    "timeline": TimelineWorld,
    "basics": plain(("--basics",), ("demo_basics", "Basics")),
    "layers": plain(("--layers",), ("demo_layers", "ShotDemo")),
    "boxes": plain(("--boxes",), ("demo_boxes", "BoxesDemo")),
    "cloud": plain(("--cloud",), ("demo_cloud", "CloudDemo")),
    # the library is the demo's one window: closed, nothing is left to do
    "cloud-library": plain(("--cloud-library",), ("host.library", "LibraryDemo"), esc=1, wait=10),
    "archives": plain(("--archives",), ("demo_archives", "ArchiveDemo")),
}


# -- the run ------------------------------------------------------------------------------------


def read_plan(path):
    """The steps of a run's output (its STEP lines), in order."""
    steps = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        m = re.search(r"STEP \d+ (\{.*\})\s*$", line)
        if m:
            steps.append(json.loads(m[1]))
    return steps


raised = []  # what a thread raised or Python could not report, as it came


def keep_raised():
    """What a worker thread raises (a download, a narration task) and what
    Python reports as unraisable ends the journey as a failure."""
    def thread(args):
        raised.append(f"{args.exc_type.__name__}: {args.exc_value} (thread {args.thread.name if args.thread else '?'})")
        threading.__excepthook__(args)

    def unraisable(args):
        raised.append(f"{args.exc_type.__name__}: {args.exc_value} ({args.err_msg or ''} {args.object!r})")
        sys.__unraisablehook__(args)

    threading.excepthook = thread
    sys.unraisablehook = unraisable


def enter_sandbox(folder):
    """The journey's folder: its working folder, HOME and TMPDIR (set
    before anything asks for the temporary folder)."""
    sandbox = Path(os.path.realpath(folder or tempfile.mkdtemp(prefix="druv-journey-")))
    (sandbox / "home").mkdir(parents=True, exist_ok=True)
    (sandbox / "tmp").mkdir(exist_ok=True)
    os.environ["HOME"] = str(sandbox / "home")
    os.environ["TMPDIR"] = str(sandbox / "tmp")
    tempfile.tempdir = None
    os.environ.pop("DRUV_SERVER_URL", None)  # the demos start the loopback service
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    os.chdir(sandbox)
    return sandbox


def main(argv=None):
    parser = argparse.ArgumentParser(description="a seeded random journey through one demo")
    parser.add_argument("demo", choices=sorted(WORLDS), help="the demo the journey goes through")
    parser.add_argument("--seed", type=int, default=0, help="the journey's seed (default: 0)")
    parser.add_argument("--steps", type=int, default=40, help="steps the journey takes (default: 40)")
    parser.add_argument("--typing", type=int, default=TYPING,
                        help=f"characters a journey may leave in a text field (default: {TYPING})")
    parser.add_argument("--replay", help="a run's output: take its STEP lines again")
    parser.add_argument("--sandbox", help="the journey's folder (default: a new temporary one)")
    args = parser.parse_args(argv)

    plan = read_plan(args.replay) if args.replay else None
    sandbox = enter_sandbox(args.sandbox)
    said = Said(sys.stdout)
    sys.stdout = said
    keep_raised()
    world = WORLDS[args.demo](sandbox, said)
    journey = Journey(world, random.Random(args.seed), args.steps, args.typing, plan)
    print(f"JOURNEY {args.demo} seed {args.seed}, {args.steps} steps, typing {args.typing}, in {sandbox}", flush=True)
    try:
        world.start()
        world.check_exit()
    except BaseException as exc:
        why = "".join(traceback.format_exception_only(type(exc), exc)).strip()
        if isinstance(exc, RunnerError):
            why = "the journey itself broke: " + why
            traceback.print_exc()
        elif not isinstance(exc, Failure):
            why = "raised out of the frame: " + why
            traceback.print_exc()
        print(f"JOURNEY FAILED at step {journey.taken} {json.dumps(journey.current, ensure_ascii=False)}: {why}",
              flush=True)
        again = f"--replay {args.replay}" if args.replay else f"--seed {args.seed} --steps {args.steps}"
        print(f"replay: python tests/journey_runner.py {args.demo} {again} --typing {args.typing}", flush=True)
        return 1
    print(f"JOURNEY OK: {journey.taken} steps", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
