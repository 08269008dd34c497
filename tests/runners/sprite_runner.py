"""Layer sprites run apart from the tests: test_layer_render.py starts a
scenario here by name in a fresh interpreter, where a sprite that reads
past its memory crashes only this process.

    python sprite_runner.py SCENARIO JSON-KEYWORDS

Each scenario returns what the sprite's frames placed
(helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import struct

from helpers.processes import scenario_main


def bogus_indexes(folder):
    """A sprite of five one-second segments whose kept index attribute is
    set to a host's values and to copies taken before the timeline
    changed, a frame at 2.5 s drawn with each; then the real index kept
    and the third segment moved away -> for each frame, the "k" of every
    record the frame applied."""
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    import pygame
    from PIL import Image

    import druv.animation as an
    from helpers.boards import Canvas

    pygame.init()
    pygame.display.set_mode((64, 64))
    screen = an.游戏屏幕(800, 600, 系统=True)
    picture = os.path.join(folder, "p.png")
    Image.new("RGBA", (40, 20), (255, 0, 0, 255)).save(picture)
    canvas = Canvas(screen, os.path.join(folder, "tmp"))
    s = an.图层精灵(画板=canvas, 编号=1, 文件=picture, 横坐标=0, 纵坐标=0)
    for k in range(5):
        s.图标字典 = an.字典({"编号": 1, "k": k})
        s.处理视频(0, 0, 0, 0, 0, None, 1, 1, k, 40, 20, None, None, None, picture, None, False)
    icons = an.列表()
    s.渲染到屏幕(2.5, screen, icons)
    old = s._时间索引
    huge = struct.pack("qq", 1 << 40, 0) + bytes(64)
    placed = []

    def frame():
        canvas.调用.clear()
        s.渲染到屏幕(2.5, screen, icons)
        placed.append([c[1]["k"] for c in canvas.调用])

    for bogus in [None, 5, (), ("x", b"\x01" * 16), ((), huge), (old[0][:2], old[1]), (("row",) * 5, old[1]),
                  (old[0], old[1][:-8])]:
        s._时间索引 = bogus
        frame()
    s._时间索引 = old
    s.时间序列.替换(2, an.字典(dict(s.时间序列[2], 开始时间=9)))
    frame()
    return placed


if __name__ == "__main__":
    scenario_main(bogus_indexes)
