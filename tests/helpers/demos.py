"""A demo run by a runner's scenario after it set something up (a user's
tour in place of the demo's, a held step, a fault): the scenario calls
run_example, in its fresh interpreter, and returns the exit status with
what it found; the test reads both with demo_scenario."""
import runpy
import sys
import traceback

from helpers import DEMO
from helpers.processes import run_scenario_heard


def run_example(argv=(), script=DEMO):
    """In a runner's scenario: runs the example `script` as its command
    line runs it with these arguments -> its exit status, as the
    interpreter would make it (an error out of it printed with its trace,
    status 1)."""
    sys.argv = [str(script), *map(str, argv)]
    try:
        runpy.run_path(str(script), run_name="__main__")
    except SystemExit as exit:
        if exit.code is None or isinstance(exit.code, int):
            return exit.code or 0
        print(exit.code, file=sys.stderr, flush=True)
        return 1
    except Exception:
        traceback.print_exc()
        sys.stderr.flush()
        return 1
    return 0


def demo_scenario(runner, name, arguments, **kwargs):
    """Runs the scenario `name` of the runner module `runner` (one that
    returns {"status": what run_example returned, ...}) in a fresh
    interpreter -> (the demo's exit status, the rest of what the scenario
    returned, the lines printed, its standard error)."""
    result, lines, stderr = run_scenario_heard(runner, name, arguments, **kwargs)
    return result.pop("status"), result, lines, "\n".join(stderr)
