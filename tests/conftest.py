"""Shared fixtures: a headless pygame, a host canvas stand-in, subprocess
scenarios and throwaway copies of the package with a host's own media."""
import locale
import os
import shutil
import subprocess
import sys
import textwrap
import time
from pathlib import Path

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402
import pytest  # noqa: E402

import druv  # noqa: E402

PACKAGE_DIR = Path(druv.__path__[0])
DATA = Path(__file__).parent / "data"
EXAMPLES = Path(__file__).resolve().parent.parent / "examples"

# The loopback cloud service and the demos' host (examples/host: the canvas
# object and settings stand-ins among them) import from the examples folder.
sys.path.insert(0, str(EXAMPLES))

from host.board import Board as HostBoard  # noqa: E402
from host.board import Canvas as HostCanvas  # noqa: E402
from host.settings import Settings  # noqa: E402  (fuzz_runner takes it from here)

from helpers.session import HAS_ESPEAK, narrate  # noqa: E402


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


class Board(HostBoard):
    """The host's canvas object as the dialogs and boxes use it; what it is
    told to report it keeps (上报日志 in 日志, 设置信息看板 in 提示), where a
    test reads it."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.日志 = []
        self.提示 = []

    def 上报日志(self, text):
        self.日志.append(text)

    def 设置信息看板(self, text):
        self.提示.append(text)


@pytest.fixture
def board_class():
    return Board


def python_env(env=None):
    """The environment of a fresh interpreter that sees the same packages,
    with `env` on top."""
    full_env = dict(os.environ)
    # what screens built in this process wrote is not the new process's
    for name in ("SDL_VIDEO_WINDOW_POS", "SDL_IME_SHOW_UI", "SDL_WINDOWID"):
        full_env.pop(name, None)
    full_env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    full_env.update(env or {})
    return full_env


def run_python(code, **kwargs):
    """Runs a scenario in a fresh interpreter that sees the same packages."""
    return _run_interpreter(["-c", textwrap.dedent(code)], **kwargs)


def run_script(path, *args, **kwargs):
    """Runs a script with these arguments in a fresh interpreter that sees
    the same packages."""
    return _run_interpreter([str(path), *args], **kwargs)


def _run_interpreter(argv, *, cwd=None, env=None, timeout=120):
    return subprocess.run(
        [sys.executable, *argv],
        cwd=cwd,
        env=python_env(env),
        capture_output=True,
        text=True,
        timeout=timeout,
    )


@pytest.fixture
def run_py():
    return run_python


# The peak is the process's own high-water mark (VmHWM): ru_maxrss would
# also count the parent's memory at the moment it started the process.
PEAK_SCENARIO = """
import json as _json, os as _os
def _memory(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))
{setup}
_before = _memory("VmRSS")
{work}
print(_json.dumps({{"growth": _memory("VmHWM") - _before, "result": repr(result)}}))
"""


def peak_growth(setup, work, **kwargs):
    """Runs `setup`, then `work` (which binds `result`), in a fresh
    interpreter -> (bytes the work added to the peak RSS, repr(result),
    the finished process)."""
    import json

    code = PEAK_SCENARIO.format(setup=textwrap.dedent(setup), work=textwrap.dedent(work))
    r = run_python(code, **kwargs)
    assert r.returncode == 0, r.stderr[-3000:]
    measured = json.loads(r.stdout.splitlines()[-1])
    return measured["growth"], measured["result"], r


@pytest.fixture
def peak_rss():
    return peak_growth


DEMO = EXAMPLES / "demo.py"


def run_demo_script(*argv, prelude="", **kwargs):
    """Runs examples/demo.py with these options in a fresh interpreter;
    `prelude` runs first, once sys.argv is set."""
    return run_python(
        "import runpy, sys\n"
        f"sys.argv = ['demo.py', *{[str(a) for a in argv]!r}]\n"
        + textwrap.dedent(prelude)
        + f"\nrunpy.run_path({str(DEMO)!r}, run_name='__main__')\n",
        **kwargs)


@pytest.fixture
def run_demo():
    return run_demo_script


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


# -- Tk under Xvfb -------------------------------------------------------------

TK_SCREENS = ((1920, 1080), (1365, 767))  # the second one odd both ways


def _xvfb_ready(proc, socket_path, deadline):
    """Waits until the server accepts connections on its socket; False when
    it exits first (its display number was taken) or the deadline passes."""
    import socket
    import time

    while time.monotonic() < deadline and proc.poll() is None:
        with socket.socket(socket.AF_UNIX) as probe:
            try:
                probe.connect(socket_path)
                return True
            except OSError:
                time.sleep(0.05)
    return False


@pytest.fixture(scope="session")
def xvfb():
    """A private X server with one screen per TK_SCREENS entry; returns its
    display name (":N"). Skips where Xvfb is not installed."""
    import random
    import time

    exe = shutil.which("Xvfb")
    if exe is None:
        pytest.skip("Xvfb is not installed")
    screens = []
    for i, (w, h) in enumerate(TK_SCREENS):
        screens += ["-screen", str(i), f"{w}x{h}x24"]
    # An explicit display number, so the server takes its lock file before
    # it opens its socket: test runs started side by side then never share or
    # unlink one another's socket, as servers choosing with -displayfd can.
    # -noreset: a server that resets whenever its last client leaves refuses
    # the next test's connections for a while.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        number = random.randrange(200, 5000)
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        proc = subprocess.Popen([exe, f":{number}", "-nolisten", "tcp", "-noreset", *screens],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if _xvfb_ready(proc, f"/tmp/.X11-unix/X{number}", min(deadline, time.monotonic() + 20)):
            break
        proc.kill()
        proc.wait(10)
    else:
        pytest.fail("Xvfb did not start")
    yield f":{number}"
    proc.terminate()
    proc.wait(10)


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


# -- the loopback material service ---------------------------------------------


# The sample library's material archive is encrypted with this; the
# cloud_service fixture hands it to the archive reader's setting.
MATERIAL_PASSWORD = "m4terial"


@pytest.fixture(scope="session")
def _cloud_service(tmp_path_factory):
    from cloud_service import CloudService, make_sample_root

    root = make_sample_root(str(tmp_path_factory.mktemp("cloud")), MATERIAL_PASSWORD)
    service = CloudService(root).start()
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
    return _cloud_service


@pytest.fixture
def library_board(board, tmp_path):
    """The host board with a download folder of its own (缩略图文件夹)."""
    board.缩略图文件夹 = str(tmp_path / "thumbs")
    os.makedirs(board.缩略图文件夹)
    return board


def _wait_until(condition, timeout=10.0, step=0.005):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True


@pytest.fixture
def wait_until():
    """wait_until(condition, timeout=10) -> bool: waits for a worker's effect
    and gives up (False) at the deadline instead of hanging."""
    return _wait_until


# -- canvas icons: the host canvas and media files ---------------------------------

class Canvas(HostCanvas):
    """The host's canvas object as canvas icons and layer sprites use it,
    its group box fixed (组合矩形). Every call made on it is recorded in
    ``调用`` as (name, *args), where a test reads what the icons asked."""

    def __init__(self, 屏幕, 临时文件夹, 窗口宽度=1600, 窗口高度=900):
        super().__init__(屏幕, 临时文件夹, 窗口宽度, 窗口高度)
        self.组合矩形 = (0, 0, 100, 100)  # 左, 上, 下, 右 in canvas pixels
        self.调用 = []

    def asked(self, name, *args):
        self.调用.append((name, *args))

    def names(self):
        return [call[0] for call in self.调用]

    def 获取组合矩形(self, 图标):
        self.asked("获取组合矩形", 图标)
        return self.组合矩形

    def 标记相对坐标(self, 图标):
        self.asked("标记相对坐标", 图标)
        图标.设置相对坐标(*self.组合矩形)

    def 调整新图标初始状态(self, 记录, 图标, 系统=False, **设置):
        self.asked("调整新图标初始状态", 记录, 图标, 系统, 设置)
        super().调整新图标初始状态(记录, 图标, 系统, **设置)

    def 快照图标(self, 记录, 图标, 系统=False):
        self.asked("快照图标", 记录, 图标, 系统)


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


class MediaFiles:
    """Pictures, GIFs and videos made on demand in one folder. GIF and video
    frames carry their index as a grey level (index × step), so a test can
    tell which frame it got."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)

    def png(self, name="p.png", size=(40, 20), colour=(200, 30, 30, 255), mode="RGBA", pad_to=None):
        """A picture; `pad_to` grows the file to exactly that many bytes
        with a trailing chunk that decoders skip."""
        from PIL import Image

        path = self.folder / name
        picture = Image.new("RGBA", size, colour)
        picture = picture.convert(mode) if mode != "RGBA" else picture
        picture.save(path, format="PNG")
        if pad_to is not None:
            import struct
            import zlib

            data = path.read_bytes()
            assert data.endswith(b"IEND\xaeB`\x82") and pad_to >= len(data) + 12
            body = b"x" * (pad_to - len(data) - 12)
            chunk = struct.pack(">I", len(body)) + b"teXt" + body
            chunk += struct.pack(">I", zlib.crc32(b"teXt" + body) & 0xFFFFFFFF)
            path.write_bytes(data[:-12] + chunk + data[-12:])
            assert path.stat().st_size == pad_to
        return str(path)

    def gif(self, name="g.gif", frames=8, size=(30, 20), step=20):
        from PIL import Image

        path = self.folder / name
        images = [Image.new("RGB", size, (i * step,) * 3) for i in range(frames)]
        images[0].save(path, save_all=True, append_images=images[1:], duration=100, loop=0)
        return str(path)

    def avi(self, name="v.avi", frames=10, fps=25, size=(32, 24), step=20):
        import cv2
        import numpy

        path = self.folder / name
        writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"MJPG"), fps, size)
        for i in range(frames):
            writer.write(numpy.full((size[1], size[0], 3), (i * step) % 256, numpy.uint8))
        writer.release()
        return str(path)

    def png_video(self, name="pv.avi", sizes=((32, 24),) * 4, depth=1):
        return png_video(self.folder / name, sizes, depth=depth)

    @staticmethod
    def frame_index(surface, step=20):
        """The frame index a GIF or video frame shows (grey level ÷ step)."""
        return round(surface.get_at((0, 0))[0] / step)


@pytest.fixture
def media_files(tmp_path):
    return MediaFiles(tmp_path / "media")


@pytest.fixture
def settings(tmp_path):
    """A 全局配置 whose folders are fresh folders under tmp_path."""
    return Settings(tmp_path)


# -- material archives: PSDs and password-protected ZIPs made by the tests -----

ARCHIVE_PASSWORD = "tEst-pw8"  # the tests' own material password


def psd_layer(parent, name, size, colour=(255, 0, 0, 255), left=0, top=0, visible=True, mode="RGBA"):
    """A pixel layer of one colour on a psd-tools document or group."""
    from PIL import Image

    layer = parent.create_pixel_layer(Image.new(mode, size, colour), name=name, top=top, left=left)
    layer.name = name  # psd-tools writes the Unicode name only once it is set again
    layer.visible = visible
    return layer


def psd_group(parent, name, visible=True):
    group = parent.create_group(name=name)
    group.name = name
    group.visible = visible
    return group


def psd_bytes(psd):
    import io

    buffer = io.BytesIO()
    psd.save(buffer, encoding="utf-8")
    return buffer.getvalue()


def flat_psd(width, height, layers, depth=8):
    """The bytes of an RGB PSD (8 or 16 bits a sample) whose layers are each
    one colour, written directly (run-length rows), so a document of any
    size costs a few megabytes and no pixel buffer to make. layers: (name,
    (left, top, right, bottom), (r, g, b, a)) from the bottom up; names in
    Unicode. A colour "noise" is random bytes in every channel instead
    (seeded), rows of literal runs as editors write them: about 4 bytes a
    pixel in the file (8 at 16 bits)."""
    import struct

    import numpy

    def run(value, n):  # one row of n equal bytes, PackBits
        row = bytearray()
        while n > 0:
            k = min(n, 128)
            row += bytes((257 - k if k > 1 else 0, value))
            n -= k
        return bytes(row)

    def literal_rows(rows):  # each row as PackBits literal runs of at most 128 bytes
        h, w = rows.shape
        full, rest = divmod(w, 128)
        parts = [numpy.concatenate([numpy.full((h, full, 1), 127, numpy.uint8),
                                    rows[:, :full * 128].reshape(h, full, 128)], axis=2).reshape(h, -1)]
        if rest:
            parts += [numpy.full((h, 1), rest - 1, numpy.uint8), rows[:, full * 128:]]
        return numpy.concatenate(parts, axis=1)

    noise = numpy.random.default_rng(11)

    def planes(values, w, h):  # (channel data of each plane, with its row counts)
        out = []
        w *= depth // 8  # a row's bytes; a sample of 16 bits repeats its byte
        for value in values:
            if value is None:
                encoded = literal_rows(noise.integers(0, 256, (h, w), numpy.uint8)) if w and h else None
                length = encoded.shape[1] if encoded is not None else 0
                out.append(struct.pack(">H", 1) + struct.pack(">H", length) * h +
                           (encoded.tobytes() if encoded is not None else b""))
                continue
            row = run(value, w) if w else b""
            out.append(struct.pack(">H", 1) + struct.pack(">H", len(row)) * h + row * h)
        return out

    records, data = b"", b""
    for name, (left, top, right, bottom), colour in layers:
        w, h = max(right - left, 0), max(bottom - top, 0)
        r, g, b, a = (None,) * 4 if colour == "noise" else colour
        channels = planes((a, r, g, b), w, h)
        record = struct.pack(">iiiiH", top, left, bottom, right, 4)
        for channel_id, plane in zip((-1, 0, 1, 2), channels):
            record += struct.pack(">hI", channel_id, len(plane))
        pascal = b"x"
        pascal = bytes((len(pascal),)) + pascal
        pascal += bytes(-len(pascal) % 4)
        text = name.encode("utf-16-be")
        unicode = struct.pack(">I", len(name)) + text
        unicode += bytes(-len(unicode) % 4)
        extra = struct.pack(">I", 0) + struct.pack(">I", 0) + pascal + b"8BIMluni" + struct.pack(">I", len(unicode)) + unicode
        record += b"8BIMnorm" + bytes((255, 0, 8, 0)) + struct.pack(">I", len(extra)) + extra
        records += record
        data += b"".join(channels)
    info = struct.pack(">h", len(layers)) + records + data
    info += bytes(len(info) % 2)
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    merged = planes((255, 255, 255), width, height)
    # the merged image: one compression mark, every plane's row counts, then the rows
    rows = [p[2:2 + 2 * height] for p in merged]
    pixels = [p[2 + 2 * height:] for p in merged]
    image = struct.pack(">H", 1) + b"".join(rows) + b"".join(pixels)
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", 3, height, width, depth, 3)
    return header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section + image


# Videos by the size of their frames: {case: (frame sizes, the pixel limit
# (Image.MAX_IMAGE_PIXELS) the case sets, whether the frames are refused)}.
# The limits leave room for the 200 × 200 placeholder an icon shows.
VIDEO_FRAMES = {
    "over the pixel limit": (((400, 300),) * 3, 100_000, True),
    "at the pixel limit": (((400, 250),) * 3, 100_000, False),
    "without a pixel limit": (((400, 300),) * 3, None, False),
    "a side over 65535 pixels": (((65536, 1),) * 3, None, True),
    "a side of 65535 pixels": (((65535, 1),) * 3, None, False),
}


@pytest.fixture(params=["ffprobe on the PATH", "no ffprobe"])
def ffprobe(request, monkeypatch, tmp_path):
    """A test that takes it runs as the machine is, and again with no ffprobe
    to start, where a video is opened unsized and sized once open."""
    if request.param == "no ffprobe":
        (tmp_path / "no-ffprobe").mkdir()
        monkeypatch.setenv("PATH", str(tmp_path / "no-ffprobe"))
    return request.param


def grey_png(size, depth=1, white=False):
    """A grey PNG of one colour and `depth` bits a pixel (1, 8 or 16),
    written row by row: a few kilobytes a megapixel, and no picture held
    whatever its size."""
    import struct
    import zlib

    width, height = size
    row = b"\0" + (b"\xff" if white else b"\0") * -(-width * depth // 8)
    packer = zlib.compressobj(9)
    pixels = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, depth, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def png_video(path, sizes, fps=25, depth=1):
    """An AVI whose frames are grey PNGs of the given sizes and `depth` bits
    a pixel (one colour each, alternately black and white), written
    directly: a few kilobytes a megapixel and no frame buffer to make,
    however large the frames it holds. The container declares the first
    frame's size. FFmpeg decodes the first frame as it opens such a video
    (PNG frames do not tell their pixel format to the container), at 2
    bytes a pixel for 16-bit frames."""
    import struct

    frames = [grey_png(size, depth, white=i % 2 == 1) for i, size in enumerate(sizes)]
    width, height = sizes[0]
    largest = max(len(f) for f in frames)

    def chunk(fourcc, body):
        return fourcc + struct.pack("<I", len(body)) + body + bytes(len(body) % 2)

    def listed(kind, body):
        return chunk(b"LIST", kind + body)

    avih = struct.pack("<14I", 1_000_000 // fps, 0, 0, 0x10, len(frames), 0, 1, largest, width, height, 0, 0, 0, 0)
    strh = b"vidsMPNG" + struct.pack("<IHHIIIIIIiI4H", 0, 0, 0, 0, 1, fps, 0, len(frames), largest, -1, 0,
                                     0, 0, min(width, 65535), min(height, 65535))
    strf = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, b"MPNG", 0, 0, 0, 0, 0)
    header = listed(b"hdrl", chunk(b"avih", avih) + listed(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi, index = b"", b""
    for f in frames:  # index offsets count from the movi list's type
        index += b"00dc" + struct.pack("<III", 0x10, 4 + len(movi), len(f))
        movi += chunk(b"00dc", f)
    body = header + listed(b"movi", movi) + chunk(b"idx1", index)
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"AVI " + body)
    return str(path)


def new_psd(width, height, mode="RGBA"):
    from psd_tools import PSDImage

    return PSDImage.new(mode, (width, height))


def psd_without_pixels(parent, name, kind=None):
    """A layer with no pixels and the box (0, 0, 0, 0), as image editors
    save adjustment and fill layers: kind None (an empty layer), "invert",
    "curves" (an adjustment psd-tools composites with scipy) or
    "huesaturation" (two colour ranges shifted, through HSL and HSV)."""
    from psd_tools.constants import Compression, Tag
    from psd_tools.psd.adjustments import CurvesExtraItem, CurvesExtraMarker

    layer = psd_layer(parent, name, (1, 1))
    record = layer._record
    record.top = record.left = record.bottom = record.right = 0
    for channel in layer._channels:
        channel.compression, channel.data = Compression.RAW, b""
    if kind == "invert":
        record.tagged_blocks.set_data(Tag.INVERT)
    elif kind == "curves":
        points = [(0, 0), (128, 200), (255, 255)]
        record.tagged_blocks.set_data(Tag.CURVES, is_map=False, version=1, count_map=1, data=[points],
                                      extra=CurvesExtraMarker(version=4, items=[CurvesExtraItem(0, points)]))
    elif kind == "huesaturation":
        ranges = [[(0, 15, 45, 60), (30, 20, 10)], [(300, 330, 0, 30), (-20, 40, -10)]]
        ranges += [[(60, 90, 120, 150), (5, 0, 0)]] * 4
        record.tagged_blocks.set_data(Tag.HUE_SATURATION, version=2, enable=0, colorization=(0, 0, 0),
                                      master=(10, 20, 5), items=ranges)
    return layer


def psd_fill(parent, name, size, stored, fill, left=0, top=0, visible=True):
    """A solid-colour fill layer whose stored pixels (`stored`) differ from
    its fill colour (`fill`, RGB): psd-tools shows the stored pixels of a
    document as it was saved, and draws the fill once the document counts
    as edited (a visibility flag switched)."""
    from psd_tools.constants import Tag
    from psd_tools.psd.descriptor import Descriptor, Double
    from psd_tools.terminology import Key, Klass

    layer = psd_layer(parent, name, size, stored, left=left, top=top, visible=visible)
    colour = Descriptor(classID=Klass.RGBColor.value)
    for key, value in zip((Key.Red, Key.Green, Key.Blue), fill):
        colour[key.value] = Double(float(value))
    setting = Descriptor(classID=b"null")
    setting[Key.Color.value] = colour
    layer._record.tagged_blocks.set_data(Tag.SOLID_COLOR_SHEET_SETTING, setting)
    return layer


@pytest.fixture
def psd_kit():
    """new(w, h, mode="RGBA"), layer(parent, name, size, colour, left, top,
    visible), group(parent, name, visible), without_pixels(parent, name,
    kind), fill(parent, name, size, stored, fill, left, top, visible),
    data(psd) -> the PSD file's bytes, flat(w, h, layers) -> the bytes of a
    document of one-colour layers, written directly (see flat_psd)"""
    from types import SimpleNamespace

    return SimpleNamespace(new=new_psd, layer=psd_layer, group=psd_group, without_pixels=psd_without_pixels,
                           fill=psd_fill, data=psd_bytes, flat=flat_psd)


@pytest.fixture
def material_archive(tmp_path):
    """material_archive(members, password=ARCHIVE_PASSWORD, name="m.zip",
    stored=False, streamed=False) -> path

    A ZIP made by Info-ZIP's zip; members maps member names to bytes. A
    streamed archive carries its sizes and CRC after the data."""

    def make(members, password=ARCHIVE_PASSWORD, name="m.zip", stored=False, streamed=False):
        work = tmp_path / f"zip-{name}"
        work.mkdir()
        for member, data in members.items():
            (work / member).write_bytes(data)
        archive = tmp_path / name
        options = ["-q"] + (["-P", password] if password else []) + (["-0"] if stored else [])
        if streamed:
            with open(archive, "wb") as out:
                subprocess.run(["zip", *options, "-", *members], cwd=work, stdout=out, check=True, timeout=60)
        else:
            subprocess.run(["zip", *options, str(archive), *members], cwd=work, check=True, timeout=60)
        return str(archive)

    return make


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
