"""The demos' host: what a host program does around druv.mix and
druv.animation, written once for every demo.

- loop.py: the frame loop (Demo, Tour, Loop) and a demo's whole run
  around it (run, drive_tk for a Tk window, save_frame, and
  hold_until_seen where a run in a window ends on a failure);
- ui_events.py: which events of a frame the UI took;
- windows.py: pygame_gui's windows kept where a pointer can take them
  (keep_in_view);
- options.py: the command lines and their checks;
- recording.py: frames kept for a video (Recorder, FrameWriter);
- leftovers.py: folders in the temporary folder that say who owns them,
  and what a killed run left there removed by the next;
- confirm.py: a save dialog's name made a path (save_path), and asking
  before a save replaces a file (ask_to_replace);
- service.py: the cloud material service the demos talk to (and a run
  with it, run_served);
- board.py: the canvas object 画板 a host hands the system (Board, and
  Canvas for icons and layer sprites);
- settings.py: its settings object 全局配置 (Settings);
- notices.py: what the system and the host tell the user, printed and
  shown in the window (tell);
- narration.py: shots narrated into WAV files;
- library.py, timeline.py, dialog_panel.py, media_strip.py: what several
  demos show: the cloud library window over the canvas, the timeline canvas
  of narrated pieces, the input dialog panel, the waveform strip.
"""
import os

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")  # before pygame: the demos print only their own lines

from . import options  # noqa: E402
from .board import Board, Canvas  # noqa: E402
from .confirm import ReplaceQuestion, ask_to_replace, save_path  # noqa: E402
from .notices import tell  # noqa: E402
from .loop import (  # noqa: E402
    BACKGROUND, DESIGN, LIGHT_BACKGROUND, Demo, Loop, Tour, display_problem, drive_tk, frame_count, hold_until_seen,
    no_window, open_screen, prepare, prepare_tk, press, run, save_frame,
)
from .leftovers import owned_folder, sweep_temporary_folder  # noqa: E402
from .recording import FrameWriter, Recorder, no_room  # noqa: E402
from .service import material_service, run_served  # noqa: E402
from .settings import Settings, demo_settings  # noqa: E402
from .ui_events import UiEvents  # noqa: E402
from .windows import keep_in_view  # noqa: E402

__all__ = ["options", "Board", "Canvas", "ReplaceQuestion", "ask_to_replace", "save_path", "BACKGROUND", "DESIGN",
           "LIGHT_BACKGROUND", "Demo", "Loop", "Tour", "display_problem", "drive_tk", "frame_count", "hold_until_seen", "no_window",
           "open_screen", "prepare",
           "prepare_tk", "press", "run", "save_frame", "FrameWriter", "Recorder", "no_room", "material_service",
           "run_served", "owned_folder", "sweep_temporary_folder", "Settings", "demo_settings", "UiEvents", "keep_in_view", "tell"]
