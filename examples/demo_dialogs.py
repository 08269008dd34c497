"""Input dialog demo: a small panel with one button per input dialog
(host/dialog_panel.py).

A host adds it to its own screen with ``add_dialog_demo(screen, board)`` and
hands every event of its frame to ``handle_event(event)``, which forwards the
colour picker's result to the font dialog. Every callback prints its
arguments.

This script opens its own screen; with ``--frames N`` it runs headless for
N frames, taking a scripted tour through the four dialogs, and ``--out PATH``
saves the last frame as a PNG:

    python examples/demo_dialogs.py --frames 160 --out dialogs.png
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
from host.dialog_panel import add_dialog_demo, handle_event  # noqa: E402

DESIGN_SIZE = (1600, 900)
BACKGROUND = (40, 44, 52)


class Alone(host.Demo):
    """The panel on a screen of its own; the tour's steps at least `every`
    frames apart."""

    background = BACKGROUND

    def __init__(self, panel, every=10):
        self.panel, self.every = panel, every

    def tour(self, frames):
        return host.Tour(self.panel.tour(), every=self.every, first=self.every // 2)

    def handle(self, event, taken):
        handle_event(event)

    def panels(self):
        return self.panel.panels()

    def end_line(self, frames):
        return None


def run(screen, demo, frames=None, every=10):
    """The panel's frames on `screen`. With a frame count the run is
    scripted: a tour step at most every `every` frames, once it is ready."""
    host.Loop(screen, Alone(demo, every), frames=frames, headless=frames is not None).run()


def main(argv=None):
    args = host.options.parse(__doc__, argv)
    return host.run(lambda screen: Alone(add_dialog_demo(screen, host.Board(screen, *DESIGN_SIZE))), None,
                    frames=args.frames, out=args.out, headless=args.headless, size=DESIGN_SIZE)


if __name__ == "__main__":
    sys.exit(main())
