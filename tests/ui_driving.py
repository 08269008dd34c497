"""Driving a real pygame_gui UI the way a user does: events go through the
screen's event poll into its UI manager, one frame at a time."""
import pygame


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


def click(screen, element, button=1):
    """Presses and releases a mouse button at the centre of a toolkit
    element, a frame each (what UIButton needs to report a press)."""
    pos = element.rect.center
    pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONDOWN, pos=pos, button=button))
    events = frame(screen)
    pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONUP, pos=pos, button=button))
    return events + frame(screen)


def raw(event):
    """The pygame event, whether the poll wrapped it or not."""
    return getattr(event, "event", event)


def press(screen, element):
    """A click, then the frames that carry it to the element's owner: the
    button posts its press while the click's last frame is processed, and a
    list row's press becomes the list's selection one frame later."""
    return click(screen, element) + frames(screen, 2)


def double_click(screen, element):
    """Two clicks, then the frames that carry the double click through a
    list to its owner and what the owner posts in turn out to the host. The
    clicks count as a double click however slow the frames between them run
    (a first frame that loads fonts, a busy machine)."""
    manager = screen.ui_manager
    saved = manager.mouse_double_click_time
    manager.mouse_double_click_time = 60.0
    try:
        return click(screen, element) + click(screen, element) + frames(screen, 3)
    finally:
        manager.mouse_double_click_time = saved
