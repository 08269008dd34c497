"""The journey's engine: a seeded random sequence of a user's steps (or a
replay of a run's STEP lines), taken one frame at a time from inside a
demo's frame loop, with what must hold checked after every frame, every
step and the demo's exit; and the run's end, told with the command that
takes its steps again. A World is one demo as the journey sees it; the
demos' own worlds are in journey_worlds.py."""
import io
import json
import os
import re
import sys
import threading
import traceback
from pathlib import Path

import pygame
from journey_ui import controls, generic_label, is_field, is_row, stack
from ui_driving import post_click, post_esc, post_key, post_quit, post_text, quick_clicks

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


# -- the frames a step takes ---------------------------------------------------------------------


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
        post_click(point, button)
        yield from idle(3)

    def do_double(self, target):
        element, point = self.find(target)
        if element is None:
            self.note("not on the screen")
            return
        with quick_clicks(self.screen):
            post_click(point)
            yield
            post_click(point)
            yield from idle(4)

    def do_type(self, target, text, clear=False, enter=False):
        element, point = self.find(target)
        if element is None:
            self.note("not on the screen")
            return
        post_click(point)
        yield from idle(2)
        if not element.is_focused:
            self.note("not focused")
            return
        if clear:
            post_key(pygame.K_a, "\x01", mod=pygame.KMOD_LCTRL)
            yield
            if not text:
                post_key(pygame.K_BACKSPACE, "\b")
                yield
        for character in text:  # key by key
            post_text(character)
            yield
        if enter:
            post_key(pygame.K_RETURN, "\r")
            yield from idle(2)

    def do_timeline(self, piece, where, fraction, button):
        timeline = self.timeline()
        if timeline is None or piece >= len(timeline.buttons):
            self.note("no such piece")
            return
        r = timeline.buttons[piece].矩形
        edge = max(timeline.帧切割阈值 // 2, 1)
        x = {"inside": int(r.左 + r.宽 * fraction), "left": r.左 + edge, "right": r.右 - edge}[where]
        post_click((x, (r.上 + r.下) // 2), button)
        yield from idle(3)

    def do_wait(self, frames):
        yield from idle(frames)

    def do_point(self, x, y, button=1):
        width, height = self.screen.screen.get_size()
        post_click((min(int(x * width), width - 1), min(int(y * height), height - 1)), button)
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
        post_esc()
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
            post_quit()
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
        from host.notices import named

        lines = self.said.since(self.told_from)
        self.told_from += len(lines)
        shown = set(self.shown_lines)
        for line in lines:
            if self.FAILED.search(line) and not line.startswith(("STEP", "  (")):
                line = named(self.screen, line)  # a file of the library's folder, as the strip names it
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



def take(world, journey, again):
    """The journey through the world's demo, to its exit; its end told as a
    line, a failure with the command (`again`: its arguments) that takes
    its steps again. The exit status: 0 when all held."""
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
        print(f"replay: python tests/runners/journey_runner.py {again}", flush=True)
        return 1
    print(f"JOURNEY OK: {journey.taken} steps", flush=True)
    return 0
