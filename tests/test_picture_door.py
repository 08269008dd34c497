"""The picture door's workers, the processes that judge and decode every
picture from outside: one that ends from outside or is held up (killed,
stopped), between pictures or while it decodes one, is replaced and the
picture asked again of a fresh one; one that overruns its deadline is
ended; a picture that overran is refused again at once, without another
deadline, also in a host that ignores SIGCHLD, until its file is saved over;
no interpreter to start one is a refusal, not a hang; a host that forks
gets workers of its own; a worker ends with the process that started it,
takes the standard library first, leaves a caller's file where it was and
keeps no large picture's memory; and the door's bounds (address space,
processor time by size, regular files only, a bounded copy, every GIF frame
passed judged) hold. Each case runs in a fresh interpreter
(picture_runner.py)."""
import os
import signal
import subprocess
import sys
import time

import pytest
from helpers.hostile_pictures import repeated_scan_jpeg
from helpers import RUNNERS
from helpers.processes import python_env, run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "picture_runner.py"
ENV = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


@pytest.fixture
def pictures(tmp_path):
    """(a 40 × 20 PNG, a JPEG whose decoding repeats one scan for minutes)"""
    from PIL import Image

    good, slow = tmp_path / "good.png", tmp_path / "slow.jpg"
    Image.new("RGBA", (40, 20), (200, 30, 30, 255)).save(good)
    slow.write_bytes(repeated_scan_jpeg(2048, 337 << 10))
    return str(good), str(slow)


# a worker killed or stopped as it decodes is not the picture's doing: the
# picture goes to a fresh worker, where it overruns its own share
@pytest.mark.parametrize("stop", [False, True])
def test_a_worker_that_ends_or_stops_is_replaced_and_the_picture_asked_again(pictures, stop):
    why = ("decoding it took more processor time than its size allows (a second, and a second for every 25000000 "
           "pixels, at most 1 s)")
    good, slow = pictures
    seen, _ = run_scenario(RUNNER, "worker_ends", {"good": good, "slow": slow, "stop": stop}, env=ENV, timeout=120)
    first, between, ended, after = seen["loads"]
    assert first == between == after == [40, 20]
    assert ended == f"picture {slow!r} not loaded: {why}"
    assert seen["replaced"]


@pytest.mark.parametrize("ignore_children", [False, True])
def test_a_picture_that_overran_is_refused_at_once_the_next_time(pictures, ignore_children):
    good, slow = pictures
    seen, _ = run_scenario(RUNNER, "overran_twice", {"slow": slow, "good": good, "ignore_children": ignore_children},
                           env=ENV, timeout=120)
    first, second = seen["refusals"]
    assert "decoding it took more processor time than its size allows" in first and second == first
    assert seen["kept"]  # no worker was ended for it a second time


def test_no_interpreter_to_start_a_worker_is_a_refusal(pictures):
    good, _ = pictures
    said, _ = run_scenario(RUNNER, "without_interpreter", {"good": good}, env=ENV, timeout=120)
    assert said == (f"picture {good!r} not loaded: no picture decoder could be started: sys.executable names no "
                    "interpreter")


def test_a_forked_host_opens_pictures_with_workers_of_its_own(pictures):
    good, _ = pictures
    seen, _ = run_scenario(RUNNER, "forked", {"good": good}, env=ENV, timeout=120)
    assert seen == {"child": "[40, 20]", "status": 0, "parent": [40, 20]}


def test_a_worker_ends_with_the_process_that_started_it(pictures):
    good, _ = pictures
    host = subprocess.Popen([sys.executable, str(RUNNER), "worker_then_wait", f'{{"good": "{good}"}}'],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=python_env(ENV))
    try:
        line = host.stdout.readline()
        assert line.startswith("WORKERS "), line
        workers = [int(pid) for pid in line.split()[1:]]
        assert workers
    finally:
        host.kill()
        host.wait()
    assert not _left_alive(workers)


def _alive(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return "\nState:\tZ" not in f.read()
    except FileNotFoundError:
        return False


def _left_alive(pids):
    """Waits for the processes to end -> those that did not (killed now)."""
    # a bound on waiting for what would otherwise never end, not on speed
    deadline = time.monotonic() + 30
    while any(_alive(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = [pid for pid in pids if _alive(pid)]
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    return left


# -- workers started ahead, off the frame ---------------------------------------------------


def test_a_host_starting_begins_the_worker_its_first_picture_takes(pictures):
    good, _ = pictures
    seen, _ = run_scenario(RUNNER, "started_ahead", {"good": good}, env=ENV, timeout=120)
    assert seen == {"ahead": 1, "loaded": [40, 20], "same": True}


def test_a_picture_asked_while_a_thread_decodes_finds_a_spare_worker(pictures):
    good, slow = pictures
    seen, _ = run_scenario(RUNNER, "spare_while_a_thread_decodes", {"good": good, "slow": slow}, env=ENV,
                           timeout=120)
    assert seen == {"first": [40, 20], "meanwhile": [40, 20], "slow refused": True}


def test_a_worker_begun_ahead_ends_with_its_host_whose_child_lives_on(pictures):
    """The host ends before the worker it began is ready."""
    workers, left = _workers_left_by_forked_host("started_then_forks_and_ends", pictures[0])
    assert workers and not left


def test_a_host_forked_before_its_first_picture_keeps_its_worker_and_the_child_its_own(pictures):
    good, _ = pictures
    seen, _ = run_scenario(RUNNER, "forked_after_start", {"good": good}, env=ENV, timeout=120)
    assert seen == {"child": {"loaded": [40, 20], "own": True}, "parent": [40, 20], "same": True}


def test_a_lists_frame_leaves_its_pictures_for_later_rather_than_wait_for_a_worker(pictures, tmp_path):
    from PIL import Image

    good, slow = pictures
    names = [f"p{i}.png" for i in range(3)]
    for name in names:
        Image.new("RGB", (80, 60), (30, 200, 30)).save(tmp_path / name)
    seen, _ = run_scenario(RUNNER, "list_while_workers_start",
                           {"folder": str(tmp_path), "good": good, "slow": slow, "names": names}, env=ENV,
                           timeout=180)
    assert seen == {"left for later": 3, "shown": 3, "said": ""}


# -- the worker under its host's ordinary life --------------------------------------------


def test_a_callers_file_object_keeps_its_place_and_bytes(tmp_path):
    from PIL import Image

    # a photo's worth of bytes: its reader reads past the caller's buffer
    path = tmp_path / "tail.jpg"
    Image.effect_noise((400, 200), 60).convert("RGB").save(path, quality=95)
    tail = os.urandom(4 << 20)
    with open(path, "ab") as f:
        f.write(tail)
    size = path.stat().st_size
    seen, _ = run_scenario(RUNNER, "caller_file_kept", {"path": str(path)}, env=ENV, timeout=120)
    assert seen == {"loaded": [[400, 200], 10, size - 10], "sized": [[400, 200], 10, size - 10]}


def test_a_stalled_worker_is_not_the_pictures_fault(pictures):
    good, _ = pictures
    seen, _ = run_scenario(RUNNER, "stalled_worker", {"good": good}, env=ENV, timeout=120)
    assert seen["loads"] == [[40, 20]] * 3
    assert seen["replaced"]


def test_a_worker_killed_while_idle_is_replaced_before_a_picture_is_sent(pictures):
    good, _ = pictures
    wrong, _ = run_scenario(RUNNER, "killed_while_idle", {"good": good, "rounds": 120}, env=ENV, timeout=300)
    assert wrong == []


def test_a_worker_ends_with_its_host_whose_child_lives_on(pictures):
    workers, left = _workers_left_by_forked_host("forked_then_ends", pictures[0])
    assert workers and not left


def _workers_left_by_forked_host(scenario, good):
    """The runner's `scenario` run, a host that forks a child that outlives
    it and then ends -> (the host's workers, those that outlived it)."""
    host = subprocess.run([sys.executable, str(RUNNER), scenario, f'{{"good": "{good}"}}'],
                          stdout=subprocess.PIPE, text=True, env=python_env(ENV), timeout=120)
    said = dict(line.split(" ", 1) for line in host.stdout.splitlines() if " " in line)
    workers = [int(pid) for pid in said["WORKERS"].split()]
    child = int(said["CHILD"])
    try:
        return workers, _left_alive(workers)
    finally:
        os.kill(child, signal.SIGKILL)


def test_the_worker_takes_the_standard_library_first_as_its_host_does(pictures, tmp_path):
    """Pillow and pygame in a folder that also holds a module named like one
    of the standard library's (logging), as a folder of site packages may."""
    import PIL
    import pygame

    good, _ = pictures
    folder = tmp_path / "packages"
    folder.mkdir()
    for package in (PIL, pygame):
        os.symlink(os.path.dirname(package.__file__), folder / package.__name__)
    (folder / "logging.py").write_text("raise ImportError('the folder of site packages came first')\n")
    seen, _ = run_scenario(RUNNER, "pillow_beside", {"folder": str(folder), "good": good}, env=ENV, timeout=120)
    assert seen == {"pillow": str(folder), "pygame": str(folder), "loaded": [40, 20]}


def test_a_refused_or_large_picture_leaves_no_room_held(pictures, tmp_path):
    """A TGA of 9459 × 9459 (all but at the pixel limit) whose run-length
    pixels end at once is refused after its pixels' room was made; a
    4000 × 3000 JPEG is shown and let go: a lone large picture's room is
    given back as soon as it is answered, before the worker's next answer,
    not after a pause."""
    from PIL import Image

    good, _ = pictures
    refused, large = tmp_path / "cut.tga", tmp_path / "large.jpg"
    # an RLE true-colour TGA header and one packet of its pixels
    refused.write_bytes(bytes([0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + (9459).to_bytes(2, "little") * 2
                        + bytes([24, 0x20]) + bytes([0x81, 1, 2, 3]))
    Image.effect_noise((4000, 3000), 60).convert("RGB").save(large, quality=90)
    room = 48 << 20  # the large picture's pixels, four bytes each
    seen, _ = run_scenario(RUNNER, "memory_after",
                           {"good": good, "refused": str(refused), "large": str(large), "room": room}, env=ENV,
                           timeout=120)
    said, made = seen["loads"]
    assert said.startswith(f"picture {str(refused)!r} not loaded: ") and made == [4000, 3000]
    host, workers = seen["host"], seen["workers"]
    assert host[1] - host[0] < room and host[2] - host[0] < room, host
    assert workers[1] - workers[0] < room and workers[2] - workers[0] < room, workers
    assert seen["right_after"] - workers[0] < room // 2, (seen["right_after"], workers)


def test_what_a_worker_holds_leaves_the_next_picture_its_room(tmp_path):
    """A worker keeps animated pictures open for their next frames; a small
    picture after them, the limit lowered meanwhile, still has the whole
    room its own size allows: what the worker held is not the picture's."""
    from PIL import Image

    gif, small = tmp_path / "big.gif", tmp_path / "small.png"
    frames = [Image.new("P", (2500, 2500), i) for i in range(3)]
    frames[0].save(gif, save_all=True, append_images=frames[1:], duration=100, loop=0)
    Image.new("RGB", (200, 200), (250, 250, 250)).save(small)
    seen, _ = run_scenario(RUNNER, "small_after_kept_frames",
                           {"folder": str(tmp_path), "gif": str(gif), "small": str(small), "playing": 4,
                            "limit": 1_000_000}, env=ENV, timeout=180)
    assert seen == {"shown": [True] * 4, "small": [200, 200]}


@pytest.mark.parametrize("limit", [None, "inf"])
def test_no_pixel_limit_refuses_no_picture(pictures, limit):
    good, _ = pictures
    seen, _ = run_scenario(RUNNER, "without_pixel_limit", {"good": good, "limit": limit}, env=ENV, timeout=120)
    assert seen == {"loaded": [40, 20], "sized": [40, 20]}


# -- the door's bounds ----------------------------------------------------------------------


def test_a_decoder_is_held_to_the_room_of_a_picture_at_the_limit(tmp_path):
    """A 64 × 64 TIFF of one 12288 × 12288 tile: its decoder takes 144 MiB,
    more than a picture of 4,000,000 pixels is given, less than four times
    that."""
    from helpers.hostile_pictures import tiff_one_large_tile

    path = tmp_path / "tile.tif"
    path.write_bytes(tiff_one_large_tile(64, 12288))
    seen, _ = run_scenario(RUNNER, "loaded_in_turn", {"steps": [["load", str(path)]], "limit": 4_000_000}, env=ENV,
                           timeout=120)
    assert seen["loads"] == [f"picture {str(path)!r} not loaded: decoding it takes more memory than a picture "
                             "within Image.MAX_IMAGE_PIXELS (4000000) may"]


def test_a_pictures_processor_time_is_its_sizes_share(pictures):
    """With a minute allowed, a 2048 × 2048 JPEG that repeats its scans is
    ended at its size's share of it, a few seconds of the worker's time."""
    _, slow = pictures
    seen, _ = run_scenario(RUNNER, "loaded_in_turn", {"steps": [["load", slow]], "seconds": 60}, env=ENV,
                           timeout=300)
    assert "decoding it took more processor time than its size allows" in seen["loads"][0]
    assert seen["cpu"] < 20


def test_a_name_swapped_to_a_fifo_as_it_is_opened_is_refused(tmp_path):
    from PIL import Image

    Image.new("RGB", (40, 20)).save(tmp_path / "swapped.png")
    said, _ = run_scenario(RUNNER, "swapped_to_fifo", {"folder": str(tmp_path)}, env=ENV, timeout=120)
    assert said == f"picture {str(tmp_path / 'swapped.png')!r} not loaded: a FIFO, not a regular file"


def test_a_fifo_is_refused_without_being_opened(tmp_path):
    fifo = tmp_path / "waiting.png"
    os.mkfifo(fifo)
    seen, _ = run_scenario(RUNNER, "fifo_writer_waiting", {"fifo": str(fifo)}, env=ENV, timeout=120)
    assert seen == {"said": f"picture {str(fifo)!r} not loaded: a FIFO, not a regular file", "released": False}


def test_a_file_object_without_end_is_copied_a_gigabyte_at_most():
    said, _ = run_scenario(RUNNER, "endless_file_object", {}, env=ENV, timeout=300)
    assert said.endswith("not loaded: a file object of more than 1073741824 bytes")


def test_an_overrun_is_forgotten_once_the_file_is_saved_over_in_place(pictures, tmp_path):
    """The slow JPEG overruns; then a good JPEG of the same length is saved
    over it in place (the same inode and length, new times)."""
    from PIL import Image

    _, slow = pictures
    good = tmp_path / "same-length.jpg"
    Image.new("RGB", (40, 20), (200, 30, 30)).save(good)
    with open(good, "ab") as f:
        f.write(bytes(os.path.getsize(slow) - os.path.getsize(good)))
    steps = [["load", slow], ["overwrite", slow, str(good)], ["load", slow]]
    seen, _ = run_scenario(RUNNER, "loaded_in_turn", {"steps": steps, "seconds": 1}, env=ENV, timeout=120)
    refused, loaded = seen["loads"]
    assert "decoding it took more processor time" in refused and loaded == [40, 20]


def test_a_gif_seek_judges_every_frame_it_passes(tmp_path):
    """A 64 × 64 GIF whose frame 1 grows it past the limit, gone to frame 2
    at once: the frame that grew it is the one refused."""
    from helpers.hostile_pictures import _gif
    from helpers.two_readers import _gif_image

    path = tmp_path / "jump.gif"
    path.write_bytes(_gif(64, [_gif_image(64, 0), _gif_image(1200, 1), _gif_image(64, 0)]))
    said, _ = run_scenario(RUNNER, "gif_frame_reached", {"path": str(path), "limit": 1 << 20, "frame": 2}, env=ENV,
                           timeout=120)
    assert said.startswith("frame 1: 1200 × 1200 = 1440000 pixels, more than Image.MAX_IMAGE_PIXELS"), said
