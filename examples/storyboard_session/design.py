"""Where the session's parts stand on its screen, in design units: the
layout is drawn for a 1280 x 720 design."""

import host

DESIGN = host.DESIGN  # the session draws on the demos' design
STAGE = (0, 0, 1280, 540)  # left, top, width, height in design units
TIMELINE_ROW = (40, 556, 1200, 84)
PIECE_LIST = (1050, 10, 220, 130)
BUTTON_BAR = (0, 648, 1280, 72)
CAPTION = (140, 20, PIECE_LIST[0] - 20 - 140)  # left, top and width: clear of the piece list
DIALOG_MARGIN = 20  # the dialogs open at the window's right edge, the stage's action in view on the left
LIBRARY_LAYER = 3  # over the shot list where the library covers it (a selection list: layer 1, its rows 2)
STAGE_COLOUR = (52, 70, 96)
