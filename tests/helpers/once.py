"""What a whole test run makes once and its workers share: the first
worker to ask makes it, under a lock, while the others wait for it and
then read the same folder."""
import fcntl
import os
import shutil


def run_folder(tmp_path_factory):
    """The folder the whole run shares: above the workers' own base
    folders where the run is spread over workers (pytest-xdist), else this
    process's base folder."""
    base = tmp_path_factory.getbasetemp()
    return base.parent if os.environ.get("PYTEST_XDIST_WORKER") else base


def made_once(tmp_path_factory, name, make):
    """The folder `name` of the run's shared folder, filled by make(folder)
    once for the run. What reads it must not change it; a make that
    failed half-way is thrown away and made again by the next asker."""
    root = run_folder(tmp_path_factory)
    folder = root / name
    with open(root / f"{name}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        made = root / f"{name}.made"
        if not made.exists():
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir()
            make(folder)
            made.touch()
    return folder
