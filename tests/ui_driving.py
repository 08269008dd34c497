"""Driving a real pygame_gui UI the way a user does: events go through the
screen's event poll into its UI manager, one frame at a time.

What the user does is posted (post_click, post_motion, post_wheel,
post_key, post_keystroke, post_esc, post_text, post_quit) and handed out
by the next frame's poll. A window whose frame is its host loop's step
(the storyboard session, a demo's loop) is driven by a Driver; a bare
screen, a frame at a time (frame, click, press); a journey
(journey_engine.py) posts from inside a demo's own loop (its tour) and
yields a frame at a time."""
import contextlib
import time

import pygame
from pygame_gui.core import UIContainer


def post_button(kind, pos, button=1, **fields):
    """`fields`: more of the event's (a demo's tour marks its own tour=True)."""
    pygame.event.post(pygame.event.Event(kind, pos=pos, button=button, **fields))


def post_click(pos, button=1, **fields):
    """A press and release at `pos`, both handed out by the next frame."""
    for kind in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP):
        post_button(kind, pos, button, **fields)


def post_motion(pos, buttons=(1, 0, 0), rel=(0, 0), **fields):
    """The pointer moved by `rel` to `pos` with these buttons held."""
    pygame.event.post(pygame.event.Event(pygame.MOUSEMOTION, pos=pos, rel=rel, buttons=buttons, **fields))


def post_wheel(y, **fields):
    """The wheel turned `y` notches (negative: towards the user)."""
    pygame.event.post(pygame.event.Event(pygame.MOUSEWHEEL, x=0, y=y, flipped=False, precise_x=0.0,
                                         precise_y=float(y), **fields))


def post_key(key, unicode="", scancode=0, mod=0):
    pygame.event.post(pygame.event.Event(pygame.KEYDOWN, key=key, mod=mod, unicode=unicode, scancode=scancode))


def post_keystroke(key, unicode="", scancode=0, mod=0):
    """A key of the keyboard pressed and let go: its down, the text it
    types (where it types one), its up."""
    fields = dict(key=key, mod=mod, unicode=unicode, scancode=scancode)
    pygame.event.post(pygame.event.Event(pygame.KEYDOWN, fields))
    if unicode:
        post_text(unicode)
    pygame.event.post(pygame.event.Event(pygame.KEYUP, fields))


def post_esc():
    post_key(pygame.K_ESCAPE, "\x1b", 41)


def post_quit():
    """The window's close button (a window manager's close)."""
    pygame.event.post(pygame.event.Event(pygame.QUIT))


def post_text(text):
    """Text typed into the element that has the keyboard."""
    pygame.event.post(pygame.event.Event(pygame.TEXTINPUT, text=text))


class Driver:
    """A window driven through its own frame: `step()` runs one frame of
    its host loop. Each act of the user is posted, then `frames` frames
    carry it through (3: a click's press, the button's event, its owner's
    answer); `pause` seconds between frames let a background task run as a
    host's pacing would."""

    def __init__(self, step, pause=0.0):
        self.step, self.pause = step, pause

    def steps(self, count=3):
        for _ in range(count):
            self.step()
            if self.pause:
                time.sleep(self.pause)

    def until(self, done, seconds=60, pause=0.02):
        """Frames until done() holds, `seconds` at most (a safety net for a
        fault, not a bound the test relies on); False when it never did."""
        deadline = time.monotonic() + seconds
        while not done():  # asked once a frame: a step that acts (a press) acts once
            if time.monotonic() >= deadline:
                return False
            self.steps(1)
            time.sleep(pause)
        return True

    def click(self, pos, button=1, frames=3):
        post_click(pos, button)
        self.steps(frames)

    def key(self, key, unicode="", scancode=0, mod=0, frames=3):
        post_key(key, unicode, scancode, mod)
        self.steps(frames)

    def esc(self, frames=3):
        post_esc()
        self.steps(frames)

    def type(self, text, frames=3):
        post_text(text)
        self.steps(frames)


def frame(screen):
    """One frame of the host loop; returns the events the poll handed out."""
    events = list(screen.事件())
    screen.刷新()
    return events


def frames(screen, count):
    out = []
    for _ in range(count):
        out += frame(screen)
    return out


def click(screen, element=None, button=1, *, at=None, same_frame=False):
    """Presses and releases a mouse button at the centre of a toolkit
    element (or `at` a position: where part of it shows, where one was),
    a frame each (what UIButton needs to report a press); or, as a quick
    pointer's often reach the program, both before `same_frame`."""
    pos = element.rect.center if at is None else at
    post_button(pygame.MOUSEBUTTONDOWN, pos, button)
    events = [] if same_frame else frame(screen)
    post_button(pygame.MOUSEBUTTONUP, pos, button)
    return events + frame(screen)


def raw(event):
    """The pygame event, whether the poll wrapped it or not."""
    return getattr(event, "event", event)


def press(screen, element):
    """A click, then the frames that carry it to the element's owner: the
    button posts its press while the click's last frame is processed, and a
    list row's press becomes the list's selection one frame later."""
    return click(screen, element) + frames(screen, 2)


@contextlib.contextmanager
def quick_clicks(screen):
    """Clicks inside count as quick ones (a second on the same button makes a
    double click) however slow the frames between them run (a first frame
    that loads fonts, a busy machine)."""
    manager = screen.ui_manager
    saved = manager.mouse_double_click_time
    manager.mouse_double_click_time = 60.0
    try:
        yield
    finally:
        manager.mouse_double_click_time = saved


def double_click(screen, element):
    """Two quick clicks, then the frames that carry the double click through
    a list to its owner and what the owner posts in turn out to the host."""
    with quick_clicks(screen):
        return click(screen, element) + click(screen, element) + frames(screen, 3)


def drawn_area(element):
    """Where an element shows on the screen: its rectangle as far as the
    containers around it let it show."""
    area = element.rect.copy()
    inner, container = element, element.ui_container
    while container is not None and container is not inner:  # the root container holds itself
        area = area.clip(container.rect)
        inner, container = container, container.ui_container
    return area


def hidden_names(screen, lists):
    """The names a person cannot read in full in these selection lists: the
    text of each row scrolled into view, where its button lays it out, must
    lie wholly across the list's row area with nothing drawn after the
    button over it (a picture, a button, another panel)."""
    drawn = [s for s in screen.ui_manager.get_sprite_group().sprites()
             if s.visible and s.image is not None and not isinstance(s, UIContainer)]
    hidden = []
    for lst in lists:
        rows_area = drawn_area(lst.item_list_container)
        for row in lst.item_list:
            button = row.get("button_element")
            if button is None:
                continue
            over = [drawn_area(s) for s in drawn[drawn.index(button) + 1:]]
            for line in button.drawable_shape.text_box_layout.layout_rows:
                text = line.move(button.rect.topleft)
                if text.top < rows_area.top or text.bottom > rows_area.bottom:
                    continue  # cut by the list's edge while it scrolls
                if text.left < rows_area.left or text.right > rows_area.right or text.collidelist(over) >= 0:
                    hidden.append(row["text"])
                    break
    return hidden
