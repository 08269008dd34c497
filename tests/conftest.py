"""Shared fixtures: a headless pygame, the host's canvas and settings
stand-ins, subprocess scenarios, throwaway copies of the package with a
host's own media, Tk under Xvfb, the loopback material service, media files
and material archives. What they hand out is made in tests/helpers, which a
test or a runner imports directly where it needs more than a fixture."""
import functools
import locale
import os
import shutil
import tempfile
import threading
import time
from types import SimpleNamespace

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
# an action of a demo that raises ends the test's run, where the host's loop
# would say it in the window and run on (the scenarios and demos started in
# fresh interpreters inherit it)
os.environ.setdefault("DRUV_ACTION_ERRORS", "raise")


def _own_temporary_folder():
    """A worker of a run spread over workers (pytest-xdist) gets a
    temporary folder of its own, for itself and every process it starts: a
    session's sweep of the temporary folder, or a count of what a run left
    there, then sees only its own worker's."""
    worker = os.environ.get("PYTEST_XDIST_WORKER")
    if worker:
        os.environ["TMPDIR"] = tempfile.mkdtemp(prefix=f"druv-tests-{worker}-")
        tempfile.tempdir = None  # asked again, it reads TMPDIR
        return os.environ["TMPDIR"]
    return None


_worker_temporary = _own_temporary_folder()

import pygame  # noqa: E402
import pytest  # noqa: E402

from helpers import processes  # noqa: E402
from helpers.boards import Board, Canvas, Settings, desktop  # noqa: E402
from helpers.disks import mounted_tmpfs  # noqa: E402
from helpers.media_files import MediaFiles  # noqa: E402
from helpers.psd import (  # noqa: E402
    ARCHIVE_PASSWORD, flat_psd, material_archive as make_material_archive, new_psd, psd_bytes, psd_fill, psd_group,
    psd_layer, psd_without_pixels,
)
from helpers.service import MATERIAL_PASSWORD, start_cloud_service, wait_for  # noqa: E402
from helpers.session import HAS_ESPEAK, narrate  # noqa: E402
from helpers.xvfb import start_xvfb, stop_xvfb  # noqa: E402


@pytest.fixture(scope="session")
def mix():
    import druv.mix as module

    return module


@pytest.fixture(scope="session")
def animation():
    import druv.animation as module

    return module


@pytest.fixture(autouse=True)
def drain_events():
    """Takes what a test left in pygame's event queue. pygame_gui posts events
    that name its elements; pygame.event.clear() would keep those events'
    data (and so every element, manager and surface they reach) alive."""
    yield
    if pygame.display.get_init():
        pygame.event.get()


_setlocale = locale.setlocale  # the real one, whatever a test patches


@pytest.fixture
def c_locale(monkeypatch):
    """The C locale for code that sets the process locale from the
    environment (the file dialogs do), whatever the machine's; the process
    gets its own back afterwards (subprocesses decode their output by it)."""
    saved = _setlocale(locale.LC_ALL)
    monkeypatch.setenv("LC_ALL", "C")
    yield
    _setlocale(locale.LC_ALL, saved)


@pytest.fixture
def display():
    """An open 800 x 600 display (what convert_alpha needs)."""
    pygame.init()
    surface = pygame.display.set_mode((800, 600))
    yield surface


# -- a file system that fills up ---------------------------------------------------


@pytest.fixture
def small_disk(tmp_path):
    """A 512 KiB tmpfs, unmounted afterwards; skipped where mounting is not
    allowed."""
    with mounted_tmpfs(tmp_path / "disk", "512k") as disk:
        yield disk


# -- fresh interpreters (helpers.processes) ---------------------------------------


@pytest.fixture
def run_demo():
    return processes.run_demo_script


@pytest.fixture(scope="module")
def narrated(tmp_path_factory):
    """A story and a work folder whose narration is done, once for the
    tests of a module that play the storyboard session (helpers.session)."""
    if not HAS_ESPEAK:
        pytest.skip("espeak-ng not installed")
    return narrate(tmp_path_factory.mktemp("narrated"))


@pytest.fixture
def host_package(tmp_path):
    """make(media_source, name="hostpkg") -> folder to put on sys.path.

    A copy of the built package under another name, whose media module is the
    given source: how a host with its own media module sees the modules."""
    return functools.partial(processes.host_package, tmp_path)


# -- the screen and the host's board (helpers.boards) ------------------------------


@pytest.fixture
def board_class():
    return Board


@pytest.fixture
def make_screen(mix, monkeypatch):
    """make_screen(design_w, design_h, desktop_size=(w, h), **kwargs) -> 游戏屏幕

    The desktop defaults to 1920 x 1080, so a design that fits has the
    integer ratio 1 whatever display an earlier test left open."""

    def make(width=800, height=600, desktop_size=(1920, 1080), **kwargs):
        pygame.init()
        desktop(monkeypatch, *desktop_size)
        return mix.游戏屏幕(width, height, **kwargs)

    return make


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


# -- Tk under Xvfb (helpers.xvfb) -------------------------------------------------------


@pytest.fixture(scope="session")
def xvfb():
    """A private X server with one screen per TK_SCREENS entry; returns its
    display name (":N"). Skips where Xvfb is not installed."""
    exe = shutil.which("Xvfb")
    if exe is None:
        pytest.skip("Xvfb is not installed")
    started = start_xvfb(exe)
    if started is None:
        pytest.fail("Xvfb did not start")
    proc, name = started
    yield name
    stop_xvfb(proc)


@pytest.fixture(scope="session")
def xdotool():
    """The xdotool program, which moves the X server's pointer and presses
    its buttons and keys as a user does; skips where it is not installed."""
    exe = shutil.which("xdotool")
    if exe is None:
        pytest.skip("xdotool is not installed")
    return exe


@pytest.fixture
def tk_display(xvfb, monkeypatch):
    """Points DISPLAY at screen 0 of the test X server for this test only;
    `tk_display(1)` switches to another screen."""

    def use(screen=0):
        monkeypatch.setenv("DISPLAY", f"{xvfb}.{screen}")
        return f"{xvfb}.{screen}"

    use(0)
    return use


@pytest.fixture
def make_window(mix, tk_display, monkeypatch):
    """make_window(*args, screen=0, **kwargs) -> 窗口; every window's root is
    destroyed after the test, and SDL_WINDOWID comes back as it was."""
    # set first, so that monkeypatch records it and takes away what 容器 sets
    # even where the variable was not set before
    monkeypatch.setenv("SDL_WINDOWID", "")
    monkeypatch.delenv("SDL_WINDOWID")
    made = []

    def make(*args, screen=0, **kwargs):
        tk_display(screen)
        window = mix.窗口(*args, **kwargs)
        made.append(window)
        return window

    yield make
    import tkinter

    for window in made:
        if window._root is not None:
            try:
                window._root.destroy()
            except tkinter.TclError:  # the test destroyed it already
                pass


# -- the loopback material service (helpers.service) -----------------------------------


@pytest.fixture(scope="session")
def _cloud_service(tmp_path_factory):
    service = start_cloud_service(tmp_path_factory.mktemp("cloud"))
    yield service
    service.stop()


@pytest.fixture
def cloud_service(_cloud_service, monkeypatch):
    """The loopback material service with its sample library, reset (data and
    request log); the media module's client points at it, and the archive
    reader's password setting is the sample archive's."""
    _cloud_service.reset()
    _cloud_service.token = None
    _cloud_service.delay = 0.0
    _cloud_service.drip = 0.0
    monkeypatch.setenv("DRUV_SERVER_URL", _cloud_service.url)
    monkeypatch.setenv("DRUV_SERVER_TIMEOUT", "10")
    monkeypatch.delenv("DRUV_SERVER_TOKEN", raising=False)
    monkeypatch.setenv("DRUV_MATERIAL_PASSWORD", MATERIAL_PASSWORD)
    before = set(threading.enumerate())
    yield _cloud_service
    # What the test started (a category load, a download batch, the
    # service's handler of a request) ends within it: nothing it prints,
    # writes or asks of the service lands in a later test.
    # (a thread still starting is listed, and cannot be joined yet)
    deadline = time.monotonic() + 30
    while (left := set(threading.enumerate()) - before) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not left, f"threads the test started are still running: {sorted(t.name for t in left)}"


@pytest.fixture
def library_board(board, tmp_path):
    """The host board with a download folder of its own (缩略图文件夹)."""
    board.缩略图文件夹 = str(tmp_path / "thumbs")
    os.makedirs(board.缩略图文件夹)
    return board


@pytest.fixture
def wait_until():
    """wait_until(condition, timeout=60) -> bool: waits for a worker's effect
    and gives up (False) at the deadline instead of hanging."""
    return wait_for


# -- canvas icons: the host canvas and media files (helpers.boards, helpers.media_files)


@pytest.fixture
def canvas_class():
    return Canvas


@pytest.fixture
def canvas(screen, tmp_path):
    """The host canvas on an 800 x 600 screen at fit ratio 1."""
    return Canvas(screen, tmp_path / "canvas-tmp")


@pytest.fixture
def half_canvas(half_screen, tmp_path):
    """The host canvas on a screen at fit ratio 0.5."""
    return Canvas(half_screen, tmp_path / "canvas-tmp")


@pytest.fixture
def media_files(tmp_path):
    return MediaFiles(tmp_path / "media")


@pytest.fixture
def settings(tmp_path):
    """A 全局配置 whose folders are fresh folders under tmp_path."""
    return Settings(tmp_path)


# -- material archives: PSDs and password-protected ZIPs made by the tests (helpers.psd)


@pytest.fixture
def psd_kit():
    """new(w, h, mode="RGBA"), layer(parent, name, size, colour, left, top,
    visible), group(parent, name, visible), without_pixels(parent, name,
    kind), fill(parent, name, size, stored, fill, left, top, visible),
    data(psd) -> the PSD file's bytes, flat(w, h, layers) -> the bytes of a
    document of one-colour layers, written directly (see flat_psd)"""
    return SimpleNamespace(new=new_psd, layer=psd_layer, group=psd_group, without_pixels=psd_without_pixels,
                           fill=psd_fill, data=psd_bytes, flat=flat_psd)


@pytest.fixture
def material_archive(tmp_path):
    """material_archive(members, password=ARCHIVE_PASSWORD, name="m.zip",
    stored=False, streamed=False) -> path

    A ZIP made by Info-ZIP's zip; members maps member names to bytes. A
    streamed archive carries its sizes and CRC after the data."""
    return functools.partial(make_material_archive, tmp_path)


@pytest.fixture
def material_password(monkeypatch):
    monkeypatch.setenv("DRUV_MATERIAL_PASSWORD", ARCHIVE_PASSWORD)
    return ARCHIVE_PASSWORD


# -- canvas icons: an icon of a fresh picture, and wrapped pygame events ---------------


@pytest.fixture
def make_icon(animation, canvas, media_files):
    """make_icon(board=canvas, picture=(w, h), **icon_kwargs) -> 图标 of a PNG"""

    def make(board=None, picture=(40, 20), **kw):
        record = animation.字典({"文件": media_files.png(name=f"{picture[0]}x{picture[1]}.png", size=picture)})
        return animation.图标(record, board or canvas, **kw)

    return make


@pytest.fixture
def icon_event(mix):
    """icon_event(type=MOUSEBUTTONDOWN, **fields) -> 游戏事件 of a pygame event"""

    def make(type=pygame.MOUSEBUTTONDOWN, **fields):
        return mix.游戏事件(pygame.event.Event(type, **fields))

    return make


# -- the run ---------------------------------------------------------------------------------

# Fixtures that make a test slow wherever it stands: an X server, a demo, a
# narrated storyboard, a copy of the package, a mounted disk.
SLOW_FIXTURES = frozenset({"xvfb", "xdotool", "run_demo", "narrated", "host_package", "small_disk"})


def pytest_collection_modifyitems(items):
    for item in items:
        if SLOW_FIXTURES.intersection(getattr(item, "fixturenames", ())):
            item.add_marker(pytest.mark.slow)


def pytest_unconfigure(config):
    if _worker_temporary:
        shutil.rmtree(_worker_temporary, ignore_errors=True)
