"""A runner's scenario whose test hears both of its streams: what the
library says on standard error (the error after a failure's printed line,
a setting it ignores) is part of what the scenario shows."""
import json

from helpers.processes import run_script, said_result


def run_scenario_heard(runner, name, arguments, **kwargs):
    """Runs the scenario `name` of the runner module `runner` with these
    keyword arguments in a fresh interpreter -> (what the scenario
    returned, the lines printed on standard output, the lines on standard
    error)."""
    r = run_script(runner, name, json.dumps(arguments), **kwargs)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    result, printed = said_result(r.stdout)
    return result, printed, r.stderr.splitlines()
