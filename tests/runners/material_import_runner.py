"""Material imports run apart from the tests: test_material_import.py starts
each scenario here by name in a fresh interpreter, where an import that
takes gigabytes, crashes, or is cut short by the host's exit ends only that
process, and where the process's own memory peak is the import's.

    python material_import_runner.py SCENARIO JSON-KEYWORDS

The scenario gets the JSON object's members as keyword arguments. What the
import prints comes first on standard output, then what the scenario says of
its result.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import gc
import importlib
import json
import os
import subprocess
import sys
import threading
import time


def memory(field):
    """A size line of /proc/self/status (VmRSS, VmHWM, VmSize) in bytes."""
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))


def cap_address_space(room):
    """The process may not reserve more than `room` bytes above what it
    holds: an import that ignored its budget fails at once instead of
    filling the machine."""
    import resource

    resource.setrlimit(resource.RLIMIT_AS, (memory("VmSize") + room, resource.RLIM_INFINITY))


def make_handler(folder, host_writer=False):
    """An ImageHandler on `folder`; with host_writer, of a host's subclass
    whose own cache writer keeps every layer's picture in memory."""
    import druv.mix as mix

    if not host_writer:
        return mix.ImageHandler(folder)
    kept = []
    host_handler = type("HostHandler", (mix.ImageHandler,),
                        {"save_to_cache": lambda self, key, records: kept.extend(records)})
    return host_handler(folder)


def import_archive(folder, png, archive, host_writer=False, pixel_limit=None, cap=None, peak=False):
    """One import of `archive` as file id "9", then its result printed; with
    peak, one JSON line instead: how far the process's peak resident size
    (VmHWM) grew over its resident size before the import, and
    repr(result). The peak is the process's own: ru_maxrss would also count
    the parent's memory at the moment it started the process."""
    import druv.mix as mix

    handler = make_handler(folder, host_writer)
    if pixel_limit is not None:
        mix.Image.MAX_IMAGE_PIXELS = pixel_limit
    if cap is not None:
        cap_address_space(cap)
    before = memory("VmRSS")
    result = handler.process_zip(png, archive, "9")
    if peak:
        print(json.dumps({"growth": memory("VmHWM") - before, "result": repr(result)}))
    else:
        print(result)


def import_each(folder, archive, file_ids):
    """One handler imports `archive` once per file id, each into
    folder/ID.png, printing each result."""
    handler = make_handler(folder)
    for file_id in file_ids:
        print(handler.process_zip(folder + "/" + file_id + ".png", archive, file_id))


def import_with_extra(folder, png, archive, extra):
    """One import as file id "1" with psd-tools' compositing extra
    (aggdraw, scipy) there, or as where it is missing (scipy's
    interpolation cannot be imported); its result printed."""
    if extra:
        for name in ("aggdraw", "scipy"):
            importlib.import_module(name)
    else:
        sys.modules["scipy.interpolate"] = None
    import druv.mix as mix

    print(mix.ImageHandler(folder).process_zip(png, archive, "1"))


def exit_during_import(folder, png, archive, delay):
    """The host ends `delay` seconds into an import on a daemon thread."""
    import druv.mix as mix

    handler = mix.ImageHandler(folder)
    threading.Thread(target=handler.process_zip, args=(png, archive, "1"), daemon=True).start()
    time.sleep(delay)


class _SlowToGo:
    """Garbage the interpreter collects as it ends: its teardown lets go of
    the GIL for a while, so a daemon thread that wakes then is stopped by
    the interpreter in the middle of what it was doing."""

    def __del__(self, sleep=time.sleep):  # bound now: the module's names may be gone by then
        sleep(3)


def exit_while_reporting(folder, entry):
    """A daemon thread's druv call fails and says so; the host ends while
    the line is being printed (print waits a moment, without the GIL)."""
    import builtins
    import druv.mix as mix

    handler = mix.ImageHandler(folder)
    printing = threading.Event()

    def slow_print(*args, **kwargs):
        if "失败" in str(args):  # the failure's line
            printing.set()
            time.sleep(0.3)

    class Unreadable:
        @property
        def mode(self):
            raise RuntimeError("unreadable")

    key = "broken"
    if entry == "load_from_cache":
        with open(os.path.join(handler.cache_dir, key + ".pkl"), "wb") as f:  # a cache file that does not load
            f.write(b"not a cache")
    calls = {"post_process_image": lambda: handler.post_process_image(Unreadable()),
             "load_from_cache": lambda: handler.load_from_cache(key)}
    gc.disable()  # the cycle waits for the collection at the interpreter's end
    cycle = _SlowToGo()
    cycle.me = cycle
    del cycle
    builtins.print = slow_print
    threading.Thread(target=calls[entry], daemon=True).start()
    printing.wait(60)


# Documents whose import fits in the default budget (2 GiB), with the peak
# of each import; each is written in the scenario's own process.

def small_and_empty(width, height):
    """One small layer and one without pixels, as psd-tools saves them (the
    merged picture stored raw): 1.1 GB at 5000 × 4000, 1.8 GB at 7000 ×
    5000."""
    from helpers.psd import new_psd, psd_bytes, psd_layer, psd_without_pixels

    psd = new_psd(width, height)
    psd_layer(psd, "小", (100, 100))
    psd_without_pixels(psd, "空")
    return psd_bytes(psd)


def background_and(paint):
    """A background and a layer as large, of one colour (a few MB of PSD)
    or of noise (200 MB): 1.6 and 1.8 GB at 7000 × 7000."""

    def document(width, height):
        from helpers.psd import flat_psd

        return flat_psd(width, height, [("背景", (0, 0, width, height), (250, 245, 235, 255)),
                                        ("画", (0, 0, width, height), paint)])

    return document


FITTING = {
    "small and empty": small_and_empty,
    "flat": background_and((20, 200, 40, 255)),
    "noise": background_and("noise"),
}


def first_layer_within_default_budget(document, width, height, work, folder, password):
    """Writes the FITTING document into a material archive, then imports it
    as file id "1" with compositing made to fail, so that nothing is
    decoded: the import says which layer it got to."""
    data = FITTING[document](width, height)
    with open(os.path.join(work, "m.psd"), "wb") as f:
        f.write(data)
    del data
    subprocess.run(["zip", "-q", "-P", password, "../m.zip", "m.psd"], cwd=work, check=True)

    import druv.mix as mix
    from psd_tools.api.layers import Layer

    def composite(layer, *args, **kwargs):
        raise RuntimeError("composited")

    Layer.composite = composite
    mix.ImageHandler(folder).process_zip(os.path.join(folder, "1.png"), os.path.join(folder, "m.zip"), "1")


SCENARIOS = {scenario.__name__: scenario for scenario in (
    import_archive, import_each, import_with_extra, exit_during_import, first_layer_within_default_budget,
    exit_while_reporting)}

if __name__ == "__main__":
    SCENARIOS[sys.argv[1]](**json.loads(sys.argv[2]))
