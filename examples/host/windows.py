"""pygame_gui's windows (the file dialogs, the library, a question) kept
where a pointer can take them: pygame_gui lets a window be dragged by its
title bar anywhere, past the edges of the screen too, and one let go there
stays out of reach until it is opened again.

    keep_in_view(screen)  # each frame, after the events
"""
REACH = 60  # pixels of a window's title bar that stay on the screen, across


def keep_in_view(screen):
    """Every window of the screen's UI moved back, where it lies past an
    edge, so that REACH pixels of its title bar are on the screen (all of
    it, in height)."""
    width, height = screen.screen.get_size()
    for window in screen.ui_manager.get_window_stack().get_full_stack():
        rect = window.rect
        bar = getattr(window, "title_bar_height", 28) or 28
        x = min(max(rect.x, REACH - rect.width), width - REACH)
        y = min(max(rect.y, 0), height - bar)
        if (x, y) != rect.topleft:
            window.set_position((x, y))
