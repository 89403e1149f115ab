"""What the debugger scripts (gdb_pause.py, gdb_resources.py) share inside gdb; not a test.

Imported from them, in the debugger's own Python, where gdb is a module.
"""

import json
import os

import gdb


def prepare(on_exit):
    """Settings for a batch run of the program; on_exit(code) once it has ended.

    code is the program's exit code, or None where the debugger has none.
    """
    for command in ("set pagination off", "set confirm off", "set breakpoint pending on",
                    "set print thread-events off", "set print inferior-events off"):
        gdb.execute(command)
    try:
        gdb.execute("set debuginfod enabled off")
    except gdb.error:
        pass
    # LeakSanitizer cannot run under a debugger; the sanitizer build's other checks can.
    if os.environ.get("ASAN_OPTIONS"):
        gdb.execute("set environment ASAN_OPTIONS=%s:detect_leaks=0" % os.environ["ASAN_OPTIONS"])
    gdb.events.exited.connect(lambda event: on_exit(getattr(event, "exit_code", None)))


def save(events, out):
    """Writes events to events.json in out, whole or not at all, for the test that polls it."""
    path = os.path.join(out, "events.json")
    with open(path + ".new", "w") as file:
        json.dump(events, file, indent=1)
    os.replace(path + ".new", path)
