"""The cloud material service the demos talk to: DRUV_SERVER_URL's, or the
loopback stand-in (cloud_service.py beside the demos) started for the run."""
import contextlib
import os

from .loop import frame_count, run


@contextlib.contextmanager
def material_service(delay=0.0):
    """The media client pointed at a service for the body of the `with`:
    DRUV_SERVER_URL's when it is set, else the loopback stand-in with its
    sample library, every reply held back `delay` seconds."""
    if os.environ.get("DRUV_SERVER_URL"):
        yield
        return
    from cloud_service import CloudService
    from material_archives import PASSWORD_SETTING

    # the sample library's archives and their reader share a password
    if not os.environ.get(PASSWORD_SETTING):
        os.environ[PASSWORD_SETTING] = "druv-demo"
    with CloudService(delay=delay) as service:
        os.environ["DRUV_SERVER_URL"] = service.url
        try:
            yield
        finally:
            del os.environ["DRUV_SERVER_URL"]


def run_served(build, title, frames=None, out=None, headless=None):
    """host.run with the cloud service the demo talks to; its replies are
    held back a little, so the loading overlay shows (longer in a window)."""
    frames, headless = frame_count(frames, headless)
    with material_service(delay=0.3 if headless else 1.2):
        return run(build, title, frames=frames, out=out, headless=headless, paced=True)
