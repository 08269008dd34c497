"""Which events of a frame the UI took, so a host hands its canvas and its
timeline only the rest.

游戏屏幕.事件 hands every event to the UI manager and returns all of them,
the UI's answers dropped. A host that also routes pointer events to what
lies under the UI would then act on a click twice: a press on a dialog's
button would also select the timeline piece under the dialog. ``UiEvents``
keeps the manager's answers:

    events = UiEvents(screen)
    for event, taken in events.poll(序号=frame):
        if not taken:
            canvas.handle(event)

A release belongs to whoever took its press: after a press the UI took (on a
button that then closes its dialog, say), the release goes to no canvas
either, wherever it lands.
"""
import pygame


class UiEvents:
    def __init__(self, screen):
        self.screen = screen
        manager = screen.ui_manager
        # The poll looks the method up on the manager each time, so an
        # instance attribute sees every event it hands on.
        self._process = manager.process_events
        manager.process_events = self._process_events
        self._taken = []  # raw events of this poll the UI consumed
        self._ui_buttons = set()  # mouse buttons whose last press the UI took

    def _process_events(self, event):
        consumed = self._process(event)
        if consumed:
            self._taken.append(event)
        return consumed

    def poll(self, 序号="无"):
        """The frame's events as (游戏事件, taken by the UI) pairs, in order."""
        self._taken.clear()
        pairs = []
        for event in self.screen.事件(序号=序号):
            raw = event.event
            taken = any(raw is t for t in self._taken)
            if raw.type == pygame.MOUSEBUTTONDOWN:
                (self._ui_buttons.add if taken else self._ui_buttons.discard)(raw.button)
            elif raw.type == pygame.MOUSEBUTTONUP and raw.button in self._ui_buttons:
                self._ui_buttons.discard(raw.button)
                taken = True
            pairs.append((event, taken))
        self._taken.clear()
        return pairs
