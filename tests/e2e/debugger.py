"""The program under the debugger, stopped where a test needs to look (gdb_pause.py).

    program = debugger.start(self, server, ["/s"], stops=[
        {"name": "show", "location": "QWidget::showFullScreen", "pause": True}])
    event = program.wait_event("show")   # the program now stands still there
    ...                                    # look at the server
    program.resume(event)

The debugger stops, reads and, where a stop says so, sets registers; what the
program does otherwise is its own. Other processes and the X server go on
while it stands still. run_script runs another debugger script the same way
(gdb_resources.py).
"""

import json
import os

import processes
import xharness

HERE = os.path.dirname(os.path.abspath(__file__))


def read_events(out):
    """What the debugger script has saved in out so far (events.json), or []."""
    try:
        with open(os.path.join(out, "events.json")) as file:
            return json.load(file)
    except FileNotFoundError:
        return []


def run_script(test, server, script, config, args, ini=None, stderr=None):
    """The program under gdb with the script beside this file, which finds CONFIG = config
    and "out", a fresh directory for its events; returns (program, out)."""
    out = processes.make_directory("kelvorinth-gdb-")
    test.addCleanup(processes.remove_directory, out)
    config = dict(config, out=out)
    prefix = ["gdb", "-nx", "-q", "-batch", "-ex", "python CONFIG = %r" % config,
              "-x", os.path.join(HERE, script), "--args"]
    return test.start_program(server, *args, ini=ini, prefix=prefix, stderr=stderr), out


class Debugged:
    """A harness Program run under gdb_pause.py, with its events."""

    def __init__(self, program, out):
        self.program, self.out = program, out

    def events(self):
        return read_events(self.out)

    def wait_event(self, name, hit=None, timeout=xharness.TIMEOUT):
        """The event of the stop name (its hit-th hit, or the first), once there is one."""
        def found():
            for index, event in enumerate(self.events()):
                if event["name"] == name and (hit is None or event["hit"] == hit):
                    event["index"] = index
                    return event
            return None
        event = xharness.wait_until(found, timeout)
        if event is None:
            raise AssertionError("the program did not reach %s (events: %s)"
                                 % (name, [e["name"] for e in self.events()]))
        return event

    def resume(self, event):
        open(os.path.join(self.out, "resume-%d" % event["index"]), "w").close()

    def arm(self):
        """From now on the stops marked "armed" count."""
        open(os.path.join(self.out, "armed"), "w").close()

    def windows(self, pid):
        """Ids of the program's viewable windows; pid is an event's (the debugger's differs)."""
        return self.program.server.windows_of(pid)

    def exit_code(self, timeout=xharness.TIMEOUT):
        """The program's own exit code once the debugger has ended, or None."""
        if self.program.wait_exit(timeout) is None:
            return None
        exited = [e for e in self.events() if e["name"] == "exited"]
        return exited[-1]["code"] if exited else None


def start(test, server, args, stops, ini=None, stderr=None):
    """Starts the program under the debugger with these stops; see gdb_pause.py."""
    return Debugged(*run_script(test, server, "gdb_pause.py", {"stops": stops}, args, ini=ini,
                                stderr=stderr))
