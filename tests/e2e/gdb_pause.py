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

import json
import os
import struct
import time

import gdb

events = []
hits = {}
stops_by_number = {}
last_stop = []


def save():
    # Whole or not at all, for the test that polls it.
    path = os.path.join(CONFIG["out"], "events.json")
    with open(path + ".new", "w") as file:
        json.dump(events, file, indent=1)
    os.replace(path + ".new", path)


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


def exited(event):
    events.append({"name": "exited",
                   "code": event.exit_code if hasattr(event, "exit_code") else None})
    save()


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
gdb.events.stop.connect(on_stop)
gdb.events.exited.connect(exited)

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
