"""The storyboard session (demo_storyboard.py runs it; demo.py by default),
a module for each part; a part with state is an object that owns it:

- documents.py: the storyboard folder read and checked, what a shot names;
- media.py: the pictures and clips the layers show, made at run time;
- layout.py: the host's canvas, every shot's layers placed key by key, the
  layer sprites shaped from them, the storyboard drawn at a time;
- narration.py: the shots narrated on background tasks (Narration);
- story.py: the storyboard built from the narration, its timeline, its
  records saved and its shots edited (Storyboard);
- playback.py: the session's phase, playback frame by frame and the export
  of a video (Playback);
- ui.py: the button bar and what it opens, what of it is open for Esc, the
  pictures put on the canvas (ButtonBar);
- indicators.py: the progress bar and the notice over the stage;
- session.py: the session, which holds the parts and runs one frame of the
  host loop over them;
- launch.py: its run (a window, headless, or in Tk) and its work folder;
- design.py: where the parts stand on the session's screen.
"""
from .launch import run, run_tk
from .session import Session

__all__ = ["Session", "run", "run_tk"]
