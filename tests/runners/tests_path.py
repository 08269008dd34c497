"""A runner is started as a script, so its own folder is first on the
path, whatever PYTHONPATH it was given (a host's package alone, in some
scenarios). Imported first, this puts tests/ (the helpers) right behind
it."""
import os
import sys

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if TESTS not in sys.path:
    sys.path.insert(1, TESTS)
