"""The dialog demo: its scripted tour runs every dialog through real clicks
on a screen, and the script runs alone."""
import importlib.util
from pathlib import Path

import pygame
import pytest

from helpers.processes import run_script
from ui_driving import Driver

SCRIPT = Path(__file__).parent.parent / "examples" / "demo_dialogs.py"


@pytest.fixture(scope="module")
def demo_module():
    spec = importlib.util.spec_from_file_location("demo_dialogs", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_tour_opens_fills_and_confirms_every_dialog(demo_module, make_screen, board_class, capsys):
    pygame.init()
    pygame.event.clear()
    screen = make_screen(1600, 900)
    board = board_class(screen, 1600, 900)
    demo = demo_module.add_dialog_demo(screen, board)
    assert [b.clip.text for b in demo.buttons.values()] == ["坐标输入框", "通用输入框", "下拉输入框", "字体输入框"]
    demo_module.run(screen, demo, frames=10 * len(demo.tour()) + 5)
    lines = capsys.readouterr().out.splitlines()
    assert lines == [
        "坐标输入框 回调: '120', 0, '演示'",
        "通用输入框 回调: '你好'",
        "下拉选项输入框 当前选项: '乙'",
        "字体输入框 回调: '示例文字', None, (200, 40, 90), 24, {'图层': 1}",
    ]
    # the colour came back through handle_event; the font dialog is left open
    assert demo.font.取色按钮.clip.text == "修改颜色(#c8285a)" and demo.font.取色按钮.clip.is_enabled
    assert demo.font.面板.可见 and board.画布激活 is True
    assert not (demo.coordinate.可见 or demo.general.可见 or demo.options.可见)


@pytest.mark.slow
def test_script_runs_alone(tmp_path):
    out = tmp_path / "dialogs.png"
    r = run_script(SCRIPT, "--frames", "120", "--out", out, env={"SDL_VIDEODRIVER": "dummy"})
    assert r.returncode == 0, r.stderr
    assert "字体输入框 回调: '示例文字', None, (200, 40, 90), 24, {'图层': 1}" in r.stdout
    assert pygame.image.load(str(out)).get_size() == (1024, 576)


@pytest.mark.parametrize("size", ["abc", "0", "12.5"])
def test_a_refused_font_size_says_why_in_the_window_and_esc_leaves(demo_module, make_screen, board_class, capsys,
                                                                   size):
    import host

    screen = make_screen(1600, 900)
    demo = demo_module.add_dialog_demo(screen, board_class(screen, 1600, 900))
    loop = host.Loop(screen, demo_module.Alone(demo), headless=True, tour=host.Tour())
    drive = Driver(loop.step)
    font = demo.font
    drive.click(demo.buttons["字体"].clip.rect.center)
    font.文本框.设置文本("标题")
    font.字体大小框.设置文本(size)
    drive.click(font.完成按钮.clip.rect.center)
    reason = font.提示标签.clip
    assert font.面板.可见 and "字体输入框 回调" not in capsys.readouterr().out
    assert reason.text == "字体大小要填正整数（如 24），或者空着" and reason.visible
    assert font.面板.clip.rect.contains(reason.rect)  # in the dialog, clear of its fields and button
    assert not any(reason.rect.colliderect(getattr(font, name).clip.rect)
                   for name in ("文本框", "取色按钮", "字体框", "字体大小框", "完成按钮"))
    drive.esc()
    assert not font.面板.可见 and not loop.closed  # Esc closes the dialog, not the demo


OPENERS = ["坐标", "通用", "下拉", "字体"]


@pytest.mark.parametrize("first, then", [(a, b) for a in OPENERS for b in OPENERS if a != b])
def test_a_dialog_opened_over_another_is_on_top(demo_module, make_screen, board_class, first, then):
    """Whichever dialog is open, the one the user opens next shows over it:
    its panel is the topmost of what is open, as Esc and the eye find it."""
    import host

    pygame.init()
    pygame.event.clear()
    screen = make_screen(1600, 900)
    demo = demo_module.add_dialog_demo(screen, board_class(screen, 1600, 900))
    drive = Driver(host.Loop(screen, demo_module.Alone(demo), headless=True, tour=host.Tour()).step)
    for label in (first, then):
        drive.click(demo.buttons[label].clip.rect.center)
    drawn = {id(s): k for k, s in enumerate(screen.ui_manager.get_sprite_group().sprites())}
    open_ = [element for element, _ in demo.panels()]
    top = max(open_, key=lambda e: (e.layer, drawn.get(id(e), -1)))
    opened = {"坐标": demo.coordinate, "通用": demo.general, "下拉": demo.options, "字体": demo.font}[then]
    assert len(open_) == 2 and top is opened.面板.clip
