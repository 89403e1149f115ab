"""The program under the debugger, stopped where a test needs to look (gdb_pause.py).

    program = debugger.start(self, server, ["/s"], stops=[
        {"name": "show", "location": "QWidget::showFullScreen", "pause": True}])
    event = program.wait_event("show")   # the program now stands still there
    ...                                    # look at the server
    program.resume(event)

The debugger stops, reads and, where a stop says so, sets registers; what the
program does otherwise is its own. Other processes and the X server go on
while it stands still.
"""

import json
import os
import shutil
import tempfile

import xharness

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gdb_pause.py")


class Debugged:
    """A harness Program run under gdb_pause.py, with its events."""

    def __init__(self, program, out):
        self.program, self.out = program, out

    def events(self):
        try:
            with open(os.path.join(self.out, "events.json")) as file:
                return json.load(file)
        except FileNotFoundError:
            return []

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
        found = self.program.server.run("xdotool", "search", "--onlyvisible", "--pid", str(pid),
                                        check=False)
        return [int(w) for w in found.split()]

    def exit_code(self, timeout=xharness.TIMEOUT):
        """The program's own exit code once the debugger has ended, or None."""
        if self.program.wait_exit(timeout) is None:
            return None
        exited = [e for e in self.events() if e["name"] == "exited"]
        return exited[-1]["code"] if exited else None


def start(test, server, args, stops, ini=None, stderr=None):
    """Starts the program under the debugger with these stops; see gdb_pause.py."""
    out = tempfile.mkdtemp(prefix="kelvorinth-gdb-")
    test.addCleanup(shutil.rmtree, out, True)
    config = {"out": out, "stops": stops}
    prefix = ["gdb", "-nx", "-q", "-batch", "-ex", "python CONFIG = %r" % config,
              "-x", SCRIPT, "--args"]
    program = test.start_program(server, *args, ini=ini, prefix=prefix, stderr=stderr)
    return Debugged(program, out)
