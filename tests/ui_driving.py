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
