"""What dialogs cost in memory, measured apart from the tests:
test_dialog_memory.py and test_icon_menu.py start a scenario here in a fresh
interpreter (SDL_VIDEODRIVER=dummy), whose resident size is the dialogs'
and the modules' alone.

    python dialog_memory_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what it measured, as JSON
(helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import gc
import os
import weakref

from helpers.processes import memory, scenario_main


def rss_mb():
    return memory("VmRSS") / 2**20


def screen_and_board():
    """A 1600 x 900 screen at fit ratio 1 (on a 1920 x 1080 desktop) and a
    host canvas object on it."""
    import pygame
    from druv import mix
    from host.board import Board

    class Info:  # a 1920 x 1080 desktop: the 1600 x 900 design at fit ratio 1
        def __init__(self, real=pygame.display.Info):
            self._real, self.current_w, self.current_h = real(), 1920, 1080

        def __getattr__(self, name):
            return getattr(self._real, name)

    mix.开始游戏()
    pygame.display.Info = Info
    screen = mix.游戏屏幕(1600, 900)
    return screen, Board(screen)


def cost_per_dialog():
    """Ten of each dialog kept alive and never drawn, after a first one that
    loads fonts and fills pygame_gui's caches -> {dialog: MB per instance}."""
    from druv import animation as an

    screen, board = screen_and_board()
    makers = {
        "游戏面板": lambda: an.游戏面板(screen, 0, 0, 400, 300),
        "坐标输入框": lambda: an.坐标输入框(board, print, 0, 0, 居中=True),
        "通用输入框": lambda: an.通用输入框(board, print, 居中=True),
        "下拉选项输入框": lambda: an.下拉选项输入框(board, ["甲", "乙"], 居中=True),
        "字体输入框": lambda: an.字体输入框(screen, print, 200, 200),
    }
    cost, kept = {}, []  # all kept: no dialog's memory is reused by the next
    for name, make in makers.items():
        make()  # the first one loads fonts and fills pygame_gui's caches
        gc.collect()
        before = rss_mb()
        kept.append([make() for _ in range(10)])
        gc.collect()
        cost[name] = (rss_mb() - before) / 10
    return cost


def closed_boxes(count):
    """Input boxes made, shown and closed as a host asking question after
    question does, `count` times after a first -> whether a closed box went
    as soon as its owner dropped it (collections off), the MB the `count`
    boxes added, and how many elements the UI manager holds after."""
    from druv import animation as an

    screen, board = screen_and_board()

    def shown_and_closed():
        box = an.通用输入框(board, print, 居中=True, 提示="第几题")
        box.展现("1")
        screen.事件()  # the host's frame: the UI's events handled
        box.关闭()
        return box

    shown_and_closed()  # the first one loads fonts and fills pygame_gui's caches
    gc.collect()
    gc.disable()  # a closed box goes when its owner drops it, not at a collection
    gone = weakref.ref(shown_and_closed())
    freed = gone() is None
    gc.enable()
    before = rss_mb()
    for _ in range(count):
        shown_and_closed()
    gc.collect()
    return {"freed at once": freed, "growth": rss_mb() - before,
            "elements": len(screen.ui_manager.get_sprite_group().sprites())}


def scale_dialog_openings(folder, count):
    """An icon on the host canvas whose scale dialog is opened and hidden
    `count` times after five that load fonts and fill pygame_gui's caches
    -> the MB those openings added to the resident size and to its peak."""
    from PIL import Image
    from druv import animation as an
    from druv import mix
    from helpers.boards import Canvas

    mix.开始游戏()
    screen = mix.游戏屏幕(1600, 900)
    picture = os.path.join(folder, "p.png")
    Image.new("RGBA", (40, 20), (255, 0, 0, 255)).save(picture)
    icon = an.图标(an.字典({"文件": picture}), Canvas(screen, os.path.join(folder, "tmp")))

    def open_and_hide(times):
        for _ in range(times):
            icon.设置比例()
            screen.ui_manager.update(0.01)
            icon.图层比例设置.隐藏()

    open_and_hide(5)
    gc.collect()
    rss, peak = memory("VmRSS"), memory("VmHWM")
    open_and_hide(count)
    gc.collect()
    return {"grown": (memory("VmRSS") - rss) / 2**20, "peak grown": (memory("VmHWM") - peak) / 2**20}


if __name__ == "__main__":
    scenario_main(cost_per_dialog, closed_boxes, scale_dialog_openings)
