"""tools/setup on a fresh environment says what each long phase is before it
starts it: the Python packages, then the build."""
import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

# A Python that makes an environment of itself and records every pip call
# (answering at once); anything else runs the real interpreter.
FAKE_PYTHON = """#!/bin/sh
if [ "$1" = "-m" ] && [ "$2" = "venv" ]; then mkdir -p "$3/bin" && cp "$0" "$3/bin/python" && exit 0; fi
if [ "$1" = "-m" ] && [ "$2" = "pip" ]; then echo "PIP $*"; exit 0; fi
exec {real} "$@"
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="tools/setup is a Debian script")
def test_each_phase_is_named_before_it_runs(tmp_path):
    fake = tmp_path / "python"
    fake.write_text(FAKE_PYTHON.format(real=sys.executable))
    fake.chmod(fake.stat().st_mode | stat.S_IXUSR)
    r = subprocess.run(["bash", str(ROOT / "tools" / "setup")], capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, DRUV_PYTHON=str(fake), DRUV_VENV=str(tmp_path / "env"), DRUV_JOBS="3"))
    assert r.returncode == 0, r.stdout + r.stderr
    lines = r.stdout.splitlines()
    said = [k for k, line in enumerate(lines) if line.startswith("setup: ")]
    pips = [k for k, line in enumerate(lines) if line.startswith("PIP ")]
    packages = next(k for k in pips if "pygame-ce" in lines[k])
    build = next(k for k in pips if "--no-build-isolation" in lines[k])
    # the dependencies first, then druv alone: the build line is said when the compiling starts
    assert "--no-deps" in lines[build] and packages < build
    for phase, words in ((packages, ("Python packages", "pygame-ce")), (build, ("building druv", "3 jobs"))):
        told = lines[max(k for k in said if k < phase)]
        assert all(word in told for word in words), (told, words)
    for requirement in ("pygame_gui==0.6.14", "psd-tools[composite]>=1.9", "pytest>=7", "pyflakes>=3",
                        "pybind11>=3.0,<4"):
        assert requirement in lines[packages]



def readme_benchmark_commands():
    """The benchmark commands of the README's Developing section, each as
    its words (settings, the interpreter, the script)."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    commands = []
    for line in text.splitlines():
        words = line.split("#")[0].split()
        if words and words[-1].startswith("bench/") and words[-1].endswith(".py"):
            commands.append(words)
    return commands


@pytest.mark.slow
def test_the_readmes_benchmark_commands_run_in_a_checkout_not_built_in_place(tmp_path):
    """Right after tools/setup a checkout's own druv/ holds no built
    modules: the README's benchmark commands, as written, still find a druv
    that has them (the one tools/setup installed)."""
    commands = readme_benchmark_commands()
    assert commands
    checkout = tmp_path / "checkout"
    (checkout / "druv").mkdir(parents=True)
    (checkout / "druv" / "__init__.py").write_text("")
    for words in commands:
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        settings = [w for w in words[:-1] if "=" in w]
        for word in settings:
            name, _, value = word.partition("=")
            env[name] = str(checkout) if value == "." else value
        # as `python bench/x.py` starts: the script's folder first on the path, not the checkout
        bench = str(ROOT / "bench")
        r = subprocess.run([sys.executable, "-c", f"import sys; sys.path[0] = {bench!r}; import druv.mix, druv.animation"],
                           capture_output=True, text=True, timeout=120, cwd=checkout, env=env)
        assert r.returncode == 0, (" ".join(words), r.stderr[-2000:])
