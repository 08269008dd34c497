"""The UI of a demo as a journey's user sees it: which buttons and text
fields a click reaches where they show (nothing drawn over them), what
they are called, and what the demo has open, bottom to top."""
import pygame_gui
from pygame_gui.core import UIContainer
from ui_driving import drawn_area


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

