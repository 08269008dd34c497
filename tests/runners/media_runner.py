"""The media layer run apart from the tests: test_media.py and
test_video_export.py start a scenario here in a fresh interpreter, where
what an import starts is the process's own and a lost video is one the
test's own process holds nothing of.

    python media_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what it saw, as JSON (helpers.processes.say_result);
what the library prints comes before.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import threading

from helpers.processes import scenario_main


def media_import():
    """druv.media imported, then everything it exports taken with a star
    import -> whether pygame and its display are initialised, the threads,
    whether the environment is as it was, the names the star import gave
    and __all__."""
    env = dict(os.environ)
    import druv.media as m
    import pygame  # after the media module, as a host imports them

    names = {}
    exec("from druv.media import *", names)
    names.pop("__builtins__")
    return {"display": pygame.display.get_init(), "pygame": pygame.get_init(), "threads": threading.active_count(),
            "env_same": dict(os.environ) == env, "star": sorted(names), "all": sorted(m.__all__)}


def md5_of_a_number():
    """file_to_md5(1), where open() would take 1 for the descriptor of
    standard output and close it -> its TypeError's message (None: it
    raised none), once standard output is known to be open still."""
    from druv import media

    try:
        media.file_to_md5(1)
    except TypeError as e:
        refused = str(e)
    else:
        refused = None
    os.fstat(1)
    return refused


def render(frames_dir, output):
    """render_video of `frames_dir` to `output` at 10 frames a second ->
    what it returned."""
    import druv.mix as mix

    return mix.render_video(frames_dir, output, 10)


if __name__ == "__main__":
    scenario_main(media_import, md5_of_a_number, render)
