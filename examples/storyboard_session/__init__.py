"""The storyboard session (demo_storyboard.py runs it; demo.py by default):

- documents.py: the storyboard folder read and checked, what a shot names;
- media.py: the pictures and clips the layers show, made at run time;
- layout.py: the host's canvas, every shot's layers placed key by key, the
  layer sprites shaped from them, the storyboard drawn at a time;
- narration.py: the shots narrated on background tasks, the storyboard
  built from the narration, its records saved;
- playback.py: playback frame by frame, and the export of a video;
- ui.py: the button bar and what it opens, Esc, the progress bar;
- session.py: the session and its run (a window, headless, or in Tk);
- design.py: where the parts stand on the session's screen.
"""
from .session import Session, run, run_tk

__all__ = ["Session", "run", "run_tk"]
