"""The UI manager's theme ids run apart from the tests: test_theme_ids.py
starts a scenario here in a fresh interpreter, where the process's peak
memory is what the elements' ids cost.

    python theme_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what it measured, as JSON
(helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import contextlib
import os
import tempfile
from types import SimpleNamespace

from helpers.processes import peak_of, scenario_main


def many_distinct_ids(materials, replies):
    """A cloud dialog and its layer manager on a 1200 × 800 screen, then
    `materials` materials shown in the manager, each with a folder of its
    own, and `replies` category replies of three categories each, a frame
    after each -> peak_of it, its result the theme's ids it kept."""
    import pygame
    from PIL import Image

    import druv.mix as mix

    pygame.init()
    screen = mix.游戏屏幕(1200, 800)
    board = SimpleNamespace(屏幕=screen, 缩略图文件夹=tempfile.mkdtemp(), 画布激活=True, 上报日志=lambda text: None)
    dialog = mix.CloudDialog(pygame.Rect(0, 0, 700, 500), screen.ui_manager, column_num=2,
                             current_directory=board.缩略图文件夹, 画板=board)
    panel = mix.LayerManagerPanel(manager=screen.ui_manager, current_directory=board.缩略图文件夹, callback=None,
                                  rect=pygame.Rect(0, 0, 600, 400), container=dialog)
    layer = {"name": "层", "image": Image.new("RGBA", (8, 8)), "visible": True,
             "bbox": SimpleNamespace(x1=0, y1=0, x2=8, y2=8)}
    theme = screen.ui_manager.get_theme()
    screen.事件()
    screen.刷新()
    keys = len(theme.unique_theming_ids)

    def work():
        with open(os.devnull, "w") as nowhere, contextlib.redirect_stdout(nowhere):
            for i in range(materials):
                structure = {f"身体{i}/" + "长" * 40: [layer]}
                panel.image_handler = SimpleNamespace(_load_folder_structure_cache=lambda file_id: structure)
                panel.load_folder_structure(f"{i}_a", f"素材{i}")
                screen.事件()
                screen.刷新()
            for i in range(replies):
                dialog.set_categories([{"id": 10 * i + k, "name": f"分类{i}_{k}" + "长" * 40} for k in range(3)])
                screen.事件()
                screen.刷新()
        return len(theme.unique_theming_ids) - keys

    return peak_of(work)


if __name__ == "__main__":
    scenario_main(many_distinct_ids)
