"""A dialog's memory: the theme must not make pygame_gui keep supersampled
scratch surfaces of every large element (tens of MB per dialog), and a
closed input box gives back what it took."""
import json

# a 1600 x 900 screen at fit ratio 1 and a host canvas object on it
SETUP = """
import gc, json, os
import pygame
from druv import animation as an, mix
from host.board import Board

class Info:  # a 1920 x 1080 desktop: the 1600 x 900 design at fit ratio 1
    def __init__(self, real=pygame.display.Info):
        self._real, self.current_w, self.current_h = real(), 1920, 1080
    def __getattr__(self, name):
        return getattr(self._real, name)

def rss_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20

mix.开始游戏()
pygame.display.Info = Info
screen = mix.游戏屏幕(1600, 900)
board = Board(screen)
"""

SCENARIO = SETUP + """
makers = {
    "游戏面板": lambda: an.游戏面板(screen, 0, 0, 400, 300),
    "坐标输入框": lambda: an.坐标输入框(board, print, 0, 0, 居中=True),
    "通用输入框": lambda: an.通用输入框(board, print, 居中=True),
    "下拉选项输入框": lambda: an.下拉选项输入框(board, ["甲", "乙"], 居中=True),
    "字体输入框": lambda: an.字体输入框(screen, print, 200, 200),
}
cost = {}
for name, make in makers.items():
    make()  # the first one loads fonts and fills pygame_gui's caches
    gc.collect()
    before = rss_mb()
    kept = [make() for _ in range(10)]
    gc.collect()
    cost[name] = (rss_mb() - before) / 10
print(json.dumps(cost))
"""

# MB per instance, kept alive and never drawn. The font dialog is 1200 x 500:
# its own surfaces (one per state, pygame_gui's default theme costs the
# same) are most of it.
BOUNDS = {"游戏面板": 3, "坐标输入框": 4, "通用输入框": 4, "下拉选项输入框": 5, "字体输入框": 20}


def test_dialogs_cost_a_few_megabytes(run_py):
    r = run_py(SCENARIO, env={"SDL_VIDEODRIVER": "dummy"})
    assert r.returncode == 0, r.stderr
    cost = json.loads(r.stdout.splitlines()[-1])
    over = {name: round(mb, 1) for name, mb in cost.items() if mb > BOUNDS[name]}
    assert not over, f"MB per instance: {over}"


CLOSED_SCENARIO = SETUP + """
def ask():  # a host that makes a box per question
    box = an.通用输入框(board, print, 居中=True, 提示="第几题")
    box.展现("1")
    screen.事件()  # the host's frame: the UI's events handled
    box.关闭()

ask()  # the first one loads fonts and fills pygame_gui's caches
gc.collect()
import weakref
gc.disable()  # a closed box goes when its owner drops it, not at a collection
box = an.通用输入框(board, print, 居中=True, 提示="第几题")
box.展现("1")
screen.事件()
box.关闭()
gone = weakref.ref(box)
del box
print("freed at once", gone() is None)
gc.enable()
before = rss_mb()
for _ in range(600):
    ask()
gc.collect()
print(rss_mb() - before, len(screen.ui_manager.get_sprite_group().sprites()))
"""


def test_closed_input_boxes_are_let_go(run_py):
    """600 boxes made, shown and closed one after another cost next to
    nothing: their elements leave the UI manager and the boxes are freed."""
    r = run_py(CLOSED_SCENARIO, env={"SDL_VIDEODRIVER": "dummy"}, timeout=300)
    assert r.returncode == 0, r.stderr
    assert "freed at once True" in r.stdout.splitlines(), r.stdout
    growth, elements = r.stdout.split()[-2:]
    assert float(growth) < 20 and int(elements) == 1  # the root container alone
