"""The loopback material service (examples/cloud_service.py) with its
sample library and the routes of a failing service, and waiting on what a
worker does."""
import time

# The sample library's material archive is encrypted with this; the
# cloud_service fixture hands it to the archive reader's setting.
MATERIAL_PASSWORD = "m4terial"


def start_cloud_service(folder):
    """The loopback service, with the failing routes, on a sample library
    made in `folder`, started."""
    from cloud_service import make_sample_root

    from .service_faults import FaultyService

    root = make_sample_root(str(folder), MATERIAL_PASSWORD)
    return FaultyService(root).start()


def wait_for(condition, timeout=60.0, step=0.005):
    """-> bool: waits for a worker's effect and gives up (False) at the
    deadline instead of hanging."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True


def settle(lst):
    """Frames of a file list or a cloud column until no picture is on its
    way to it (decoded on a worker, or waiting for a frame to show it)."""
    deadline = time.monotonic() + 60  # a bound on waiting, not on speed
    while time.monotonic() < deadline:
        lst.update(0.02)
        work = getattr(lst, "_thumb_work", None)
        if work is None or not (work["waiting"] or work["running"] or work["done"]):
            return
        time.sleep(0.02)
    raise AssertionError("the list never settled")
