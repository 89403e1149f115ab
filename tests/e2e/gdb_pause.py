"""Runs inside the debugger (gdb -x) for the tests that use debugger.py; not a test itself.

Stops the program at the places that CONFIG["stops"] names and writes what it
saw to events.json in CONFIG["out"], one event a stop: its name, the hit's
number, the program's pid, and, where asked, a QString argument read from the
program's memory. A stop may first run debugger commands (to make a call fail
as it would in the field), finish the function (to stop right after it), and
pause: the program then stays stopped until the test creates the file
resume-<event index> in the out directory. A stop marked "armed" counts only
once the test has created the file "armed" there.

CONFIG comes from a `python CONFIG = {...}` command before this file:
    out    a directory
    stops  a list of {"name", "location", and optional "match" ({"register",
           "text"}: counts only where the register points to that text),
           "commands" (debugger commands), "finish", "qstring" (the register
           that holds a const QString &), "pause", "armed", "once" (only the
           first hit of its name counts)}
"""

import os
import struct
import sys
import time

import gdb

sys.dont_write_bytecode = True  # as the tests' python3 -B: none in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gdb_setup  # noqa: E402

events = []
hits = {}
stops_by_number = {}
last_stop = []


def save():
    gdb_setup.save(events, CONFIG["out"])


def qstring(register):
    """The text of the QString that the register points to (Qt 5, x86-64 layout).

    A QString holds one pointer to its data header: a reference count and the
    size (4 bytes each), the capacity (4), padding, then the offset of the
    UTF-16 characters from the header (8).
    """
    inferior = gdb.selected_inferior()
    address = int(gdb.parse_and_eval("(unsigned long) $" + register))
    header, = struct.unpack("<Q", bytes(inferior.read_memory(address, 8)))
    size, = struct.unpack("<i", bytes(inferior.read_memory(header + 4, 4)))
    offset, = struct.unpack("<q", bytes(inferior.read_memory(header + 16, 8)))
    return bytes(inferior.read_memory(header + offset, 2 * size)).decode("utf-16-le")


def matches(match):
    """Whether the register points to the text; read here, with no call into the program."""
    address = int(gdb.parse_and_eval("(unsigned long) $" + match["register"]))
    wanted = match["text"].encode()
    try:
        return bytes(gdb.selected_inferior().read_memory(address, len(wanted))) == wanted
    except gdb.MemoryError:
        return False


def on_stop(event):
    last_stop[:] = list(getattr(event, "breakpoints", []))


def exited(code):
    events.append({"name": "exited", "code": code})
    save()


gdb_setup.prepare(exited)
gdb.events.stop.connect(on_stop)

for stop in CONFIG["stops"]:
    gdb.execute("break " + stop["location"], to_string=True)
    breakpoint = gdb.breakpoints()[-1]
    breakpoint.silent = True
    stops_by_number[breakpoint.number] = stop

gdb.execute("run")
while gdb.selected_inferior().pid:
    stop = next((stops_by_number[b.number] for b in last_stop if b.number in stops_by_number),
                None)
    frame = gdb.selected_frame()
    # Breakpoints by name also stop in the call stubs (name@plt) that lead to the functions.
    in_stub = (frame.name() or "").endswith("@plt")
    armed = stop is not None and (not stop.get("armed")
                                  or os.path.exists(os.path.join(CONFIG["out"], "armed")))
    if armed and not in_stub and stop.get("match"):
        armed = matches(stop["match"])
    once_over = stop is not None and stop.get("once") and hits.get(stop["name"])
    if stop is not None and not in_stub and armed and not once_over:
        hits[stop["name"]] = hits.get(stop["name"], 0) + 1
        event = {"name": stop["name"], "hit": hits[stop["name"]],
                 "pid": gdb.selected_inferior().pid}
        if stop.get("qstring"):
            event["text"] = qstring(stop["qstring"])
        for command in stop.get("commands", []):
            gdb.execute(command, to_string=True)
        if stop.get("finish"):
            gdb.execute("finish", to_string=True)
        events.append(event)
        save()
        if stop.get("pause"):
            resume = os.path.join(CONFIG["out"], "resume-%d" % (len(events) - 1))
            # Not for ever: a test that has died resumes nothing.
            deadline = time.monotonic() + 600
            while not os.path.exists(resume) and time.monotonic() < deadline:
                time.sleep(0.01)
    last_stop[:] = []
    gdb.execute("continue")
save()
