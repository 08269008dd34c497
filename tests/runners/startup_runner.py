"""Imports of mix and animation run apart from the tests: test_startup.py,
test_toolkit.py and test_file_dialogs.py start a scenario here in a fresh
interpreter, where the modules are imported for the first time (a test's
own process holds them already) and where what an import leaves behind is
this process's alone.

    python startup_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what it found, as JSON (helpers.processes.say_result).
A scenario on a host's package (host_package in helpers.processes) runs
with that package's folder on PYTHONPATH.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import importlib
import os
import sys
import threading

from helpers.processes import scenario_main


def body_order(module):
    """The names of druv.`module`'s namespace in the order its body bound
    them (animation imported first)."""
    importlib.import_module("druv.animation")

    return list(vars(importlib.import_module("druv." + module)))


def plain_name_taken():
    """animation imported while sys.modules["mix"] is another module ->
    whether that entry was left alone and animation got its plain name."""
    import types

    taken = types.ModuleType("mix")
    sys.modules["mix"] = taken
    import druv.animation

    return {"mix left alone": sys.modules["mix"] is taken, "animation": sys.modules["animation"] is druv.animation}


def import_effects(elsewhere):
    """Both modules imported, then the working directory changed to
    `elsewhere` -> what the import started or set, and what animation holds
    of the start directory and of mix."""
    start = os.getcwd()
    import druv.animation as a
    import druv.mix as m
    import pygame

    said = {"display open": pygame.display.get_init(), "threads": threading.active_count(),
            "window position set": "SDL_VIDEO_WINDOW_POS" in os.environ}
    os.chdir(elsewhere)
    said.update({
        "start directory kept": a.druv_current_directory == start,
        "relative path": a.转相对路径(os.path.join(start, "x", "y.png")),
        "shares mix's": a.游戏组件 is m.游戏组件 and a.theme_file is m.theme_file,
        "own empty __test__": a.__test__ == {} and a.__test__ is not m.__test__,
        "mix's names missing": [n for n in vars(m) if not n.startswith("_") and n not in vars(a)],
    })
    return said


def host_media_first():
    """hostpkg.mix imported, whose media module looks at the module being
    built and binds names the body binds later -> what media saw, and
    which bindings won."""
    import pygame
    import hostpkg.mix as m
    import hostpkg.media as media

    return {"media saw": media.early, "K_a is pygame's": m.K_a == pygame.K_a,
            "theme_file is the body's": callable(m.theme_file), "media_only": m.media_only}


def host_import(package="hostpkg"):
    """`package`.mix imported -> the NameError that stopped it, or None."""
    try:
        importlib.import_module(package + ".mix")
    except NameError as e:
        return str(e)
    return None


def host_import_retried(media):
    """hostpkg.mix imported while its media module (the file `media`) lacks
    pygame_gui, then again once the file imports it -> the error, what the
    abandoned module held, and whether the retry made a fresh module."""
    error = host_import()
    abandoned = sys.modules["hostpkg.media"]._seen
    names = vars(abandoned)
    built = ["游戏矩形", "get_image_bit_depth", "游戏组件", "开始游戏", "结束游戏", "theme_file"]
    said = {"error": error, "built missing": [n for n in built if n not in names],
            "later steps bound": [n for n in ("CustomManager", "K_a") if n in names],
            "left registered": [n for n in ("mix", "hostpkg.mix") if n in sys.modules]}
    with open(media, "a", encoding="utf-8") as f:
        f.write("import pygame_gui\n")
    del sys.modules["hostpkg.media"]
    importlib.invalidate_caches()
    import hostpkg.mix as m

    said["retry"] = m is not abandoned and sys.modules["mix"] is m and hasattr(m, "__test__")
    return said


def abandoned_function_cycle():
    """hostpkg.mix imported, which its media module (lacking pygame_gui)
    stops; then a cycle through the __dict__ of a function of the abandoned
    module, that module let go -> "collected" or "leaked"."""
    import gc
    import weakref

    host_import()
    media = sys.modules["hostpkg.media"]
    f = media._seen.游戏矩形.是否相交

    class Held:
        pass

    held = Held()
    held.f, f.__dict__["held"] = f, held
    alive = weakref.ref(held)
    del f, held
    media._seen = None
    gc.collect()
    return "collected" if alive() is None else "leaked"


def second_interpreter(module):
    """druv.`module` imported, then imported again in a sub-interpreter ->
    the sub-interpreter's failure, or None."""
    import _xxsubinterpreters as si

    importlib.import_module("druv." + module)
    interp = si.create()
    try:
        si.run_string(interp, f"import druv.{module}")
    except si.RunFailedError as e:
        return str(e)
    return None


def sub_interpreter_first():
    """A sub-interpreter imports mix before the main interpreter does (it
    prints what refused it: its output is its own, flushed when it ends at
    exit), then the main interpreter imports -> the width of a 游戏矩形
    made there."""
    import _xxsubinterpreters as si

    interp = si.create()
    si.run_string(interp, "try:\n import druv.mix\nexcept ImportError as e:\n print('refused:', e)")
    import druv.mix

    return druv.mix.游戏矩形(0, 1, 0, 1).宽


if __name__ == "__main__":
    scenario_main(body_order, plain_name_taken, import_effects, host_media_first, host_import, host_import_retried,
                  abandoned_function_cycle, second_interpreter, sub_interpreter_first)
