"""Typing into every text field the system makes, key by key: a few hundred
characters of each kind of text, then words typed over and taken back
through selections. The frame goes on and the field holds what was typed
(tests/runners/typing_runner.py, in a subprocess)."""

import pytest

from helpers import RUNNERS
from helpers.processes import run_scenario
from typing_runner import FIELDS
from ui_driving import click, frame, post_keystroke

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "typing_runner.py"


@pytest.mark.parametrize("name", FIELDS)
def test_typing_into_a_field_keeps_every_character(tmp_path, name):
    result, printed = run_scenario(RUNNER, "typed", {"field": name}, cwd=tmp_path, timeout=600)
    # nothing reported on the way (the toolkit prints where its layout loses a piece of text)
    assert printed == []
    assert result["shown"] == result["expected"]


# -- what a frame lays out --------------------------------------------------------------

ENTRY_BOXES = [name for name in FIELDS
               if not name.startswith(("CustomFileDialog", "SaveFileDialog", "下拉选项输入框", "游戏文本"))]
PASTED = "今天是个好日子我们出发吧，山川湖海。abc def 0123456789"


@pytest.fixture
def laid_out(monkeypatch):
    """The characters the text layout measured or drew, counted: the work
    of laying a field's text out, whatever the machine's speed."""
    from pygame_gui.core.text import text_line_chunk

    chunk = text_line_chunk.TextLineChunkFTFont
    count = [0]
    init, finalise = chunk.__init__, chunk.finalise

    def counted_init(self, text, *args, **kwargs):
        count[0] += len(text)
        init(self, text, *args, **kwargs)

    def counted_finalise(self, *args, **kwargs):
        count[0] += len(self.text)
        return finalise(self, *args, **kwargs)

    monkeypatch.setattr(chunk, "__init__", counted_init)
    monkeypatch.setattr(chunk, "finalise", counted_finalise)
    return count


@pytest.mark.filterwarnings("ignore:Label Rect is too small")
@pytest.mark.parametrize("name", ENTRY_BOXES)
def test_a_frame_lays_out_no_more_text_however_much_is_pasted(make_screen, laid_out, name):
    """Pastes of 2,000 and 8,000 characters, pastes into a full field,
    Return, Backspace, a selection of rows deleted: no frame lays out more
    than the first paste did, and the field holds the start of what was
    pasted."""
    import pygame
    from druv import animation, mix

    screen = make_screen(1280, 720)
    field = FIELDS[name](screen, mix, animation)
    field.element.set_text("")
    frame(screen)
    click(screen, field.element, same_frame=True)

    def frame_of(*keys):
        laid_out[0] = 0
        for code, mod in keys:
            post_keystroke(code, mod=mod)
        frame(screen)
        frame(screen)  # the update after it
        return laid_out[0]

    paste = (pygame.K_v, pygame.KMOD_CTRL)
    pygame.scrap.put_text((PASTED * 200)[:2000])
    first = frame_of(paste)
    text = field.text()
    assert text and (PASTED * 200).startswith(text)
    field.element.set_text("")
    pygame.scrap.put_text((PASTED * 200)[:8000])
    work = {"8,000 pasted": frame_of(paste), "pasted into a full field": frame_of(paste),
            "Return": frame_of((pygame.K_RETURN, 0)), "Backspace": frame_of((pygame.K_BACKSPACE, 0)),
            "rows selected": frame_of(*[(pygame.K_UP, pygame.KMOD_SHIFT)] * 20),
            "deleted": frame_of((pygame.K_BACKSPACE, 0))}
    assert {what: n for what, n in work.items() if n > first * 1.1} == {}
