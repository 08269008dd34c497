"""What the row buttons of the lists that lay out their own rows draw,
against what pygame_gui draws for a button of its own."""
import pygame


def drawn(button):
    """What a row's button puts on the screen: the text it laid out and the
    pixels of the state it shows."""
    shape = button.drawable_shape
    return shape.theming["text"], pygame.image.tobytes(shape.active_state.surface, "RGBA")


def pygame_guis_own(button):
    """A button pygame_gui makes with `button`'s place and theme ids, whose
    shape draws each state itself with `button`'s text (given to the shape:
    the button would take it for a translation key)."""
    from pygame_gui.core import ObjectID
    from pygame_gui.elements import UIButton

    own = UIButton(button.relative_rect.copy(), "", button.ui_manager, container=button.ui_container,
                   parent_element=button.parent_element,
                   object_id=ObjectID(object_id=button.object_ids[-1], class_id=button.class_ids[-1]))
    assert own.combined_element_ids == button.combined_element_ids
    shape = own.drawable_shape
    shape.set_text(button.text)
    for state in shape.states:
        shape.redraw_state(state)
    shape.states_to_redraw_queue.clear()
    return own


def draws_as_pygame_guis_own(button, states=("normal", "hovered", "selected", "active", "disabled")):
    """Asserts that `button`, in the state it shows and then in each of
    `states`, draws what pygame_gui's own button draws in it."""
    own = pygame_guis_own(button)
    try:
        for state in (button.drawable_shape.active_state.state_id, *states):
            button.drawable_shape.set_active_state(state)
            own.drawable_shape.set_active_state(state)
            assert drawn(button) == drawn(own), (button.text, state)
    finally:
        own.kill()
