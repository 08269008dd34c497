# Sourced by every script in tools/ (build, check-objects, format, lint,
# setup, test): where the virtual environment lives and which Python makes it.
#   DRUV_VENV    the environment's folder (default: .venv in the checkout)
#   DRUV_PYTHON  the interpreter that creates it (default: python3)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=$(realpath -m "${DRUV_VENV:-$root/.venv}")
venv_python="$venv/bin/python"
# where pip's build of druv for this environment keeps its CMake folder
build_dir="build/$(basename "$venv")/{wheel_tag}"
