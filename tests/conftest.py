"""Shared fixtures: a headless pygame, a host canvas stand-in, subprocess
scenarios and throwaway copies of the package with a host's own media."""
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402
import pytest  # noqa: E402

import druv  # noqa: E402

PACKAGE_DIR = Path(druv.__path__[0])
DATA = Path(__file__).parent / "data"


@pytest.fixture(scope="session")
def mix():
    import druv.mix as module

    return module


@pytest.fixture(scope="session")
def animation():
    import druv.animation as module

    return module


@pytest.fixture
def display():
    """An open 800 x 600 display (what convert_alpha needs)."""
    pygame.init()
    surface = pygame.display.set_mode((800, 600))
    yield surface


class Board:
    """The host's canvas object as the input dialogs use it."""

    def __init__(self, 屏幕, 窗口宽度=1600, 窗口高度=900):
        self.屏幕 = 屏幕
        self.窗口宽度 = 窗口宽度
        self.窗口高度 = 窗口高度
        self.画布激活 = True


@pytest.fixture
def board_class():
    return Board


def run_python(code, *, cwd=None, env=None, timeout=120):
    """Runs a scenario in a fresh interpreter that sees the same packages."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    full_env.update(env or {})
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        cwd=cwd,
        env=full_env,
        capture_output=True,
        text=True,
        timeout=timeout,
    )


@pytest.fixture
def run_py():
    return run_python


@pytest.fixture
def host_package(tmp_path):
    """make(media_source, name="hostpkg") -> folder to put on sys.path.

    A copy of the built package under another name, whose media module is the
    given source: how a host with its own media module sees the modules."""

    def make(media_source, name="hostpkg"):
        root = tmp_path / f"site-{name}"
        pkg = root / name
        pkg.mkdir(parents=True)
        for item in PACKAGE_DIR.iterdir():
            if item.suffix == ".so" or item.name in ("themes", "assets"):
                if item.is_dir():
                    shutil.copytree(item, pkg / item.name)
                else:
                    shutil.copy2(item, pkg / item.name)
        (pkg / "__init__.py").write_text("")
        (pkg / "media.py").write_text(textwrap.dedent(media_source), encoding="utf-8")
        return root

    return make


def desktop(monkeypatch, width, height):
    """Makes pygame report a desktop of the given size (the dummy driver
    always reports 1024 x 768)."""
    real = pygame.display.Info

    class Info:
        def __init__(self):
            self._real = real()
            self.current_w = width
            self.current_h = height

        def __getattr__(self, name):
            return getattr(self._real, name)

    monkeypatch.setattr(pygame.display, "Info", Info)


@pytest.fixture
def make_screen(mix, monkeypatch):
    """make_screen(design_w, design_h, desktop=(w, h), **kwargs) -> 游戏屏幕"""

    def make(width=800, height=600, desktop_size=None, **kwargs):
        pygame.init()
        if desktop_size:
            desktop(monkeypatch, *desktop_size)
        if not hasattr(mix, "游戏屏幕"):  # TEMPORARY until the screen class lands
            return _StandInScreen(mix, width, height)
        return mix.游戏屏幕(width, height, **kwargs)

    return make


class _StandInScreen:  # TEMPORARY: the parts of 游戏屏幕 the widgets use
    def __init__(self, mix, width, height):
        info = pygame.display.Info()
        w, h = info.current_w, info.current_h
        self._fit_ratio = min(w / width, h / height) if (w <= width or h <= height) else 1
        self.宽度, self.高度 = width * self._fit_ratio, height * self._fit_ratio
        self.screen = pygame.display.set_mode((self.宽度, self.高度))
        self.ui_manager = mix.CustomManager((self.宽度, self.高度), mix.theme_file("theme_2"), starting_language="zh")
        self.ui_manager.add_font_paths("druv", mix.font_file())
        self.ui_manager.preload_fonts([{"name": "druv", "point_size": self.标准数据转实际画板(10)}])
        self.clock = pygame.time.Clock()

    @property
    def 适配比例(self):
        return self._fit_ratio

    def 标准数据转实际画板(self, 数值):
        return int(数值 * self._fit_ratio)

    def 事件(self, 序号="无"):
        out = []
        for event in pygame.event.get():
            out.append(event)
            self.ui_manager.process_events(event)
        return out

    def 刷新(self):
        self.ui_manager.update(self.clock.tick() / 1000.0)
        self.ui_manager.draw_ui(self.screen)
        pygame.display.update()


@pytest.fixture
def screen(make_screen):
    """An 800 x 600 screen at fit ratio 1."""
    return make_screen(800, 600)


@pytest.fixture
def half_screen(make_screen):
    """A 1600 x 1200 design shown at fit ratio 0.5 (an 800 x 600 window)."""
    return make_screen(1600, 1200, desktop_size=(800, 600))


@pytest.fixture
def board(screen):
    return Board(screen)
