"""Runs inside the debugger (gdb -x) for test_resources.py; not a test itself.

Watches the program's own calls of qRegisterResourceData and
qUnregisterResourceData and the start of main, and writes what it saw to
events.json in CONFIG["out"]: for each call, its four arguments, its stack,
the toolkit's answer, and the collection that the three tables describe, read
from the program's memory. CONFIG comes from a `python CONFIG = {...}` command
before this file: out (a directory) and run_to_end (False: kill the program at
main). The debugger only reads: it makes no calls into the program.
"""

import hashlib
import os
import struct
import sys

import gdb

sys.dont_write_bytecode = True  # as the tests' python3 -B: none in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gdb_setup  # noqa: E402

COMPRESSED, DIRECTORY, COMPRESSED_ZSTD = 1, 2, 4
events = []


def save():
    gdb_setup.save(events, CONFIG["out"])


def memory(address, length):
    return bytes(gdb.selected_inferior().read_memory(address, length))


def read_collection(version, tree, names, data):
    """The tree that the resource compiler's three tables describe, as nested dicts.

    A node of the tree table: name offset (4 bytes), flags (2), then for a
    directory the number of children (4) and the index of the first (4), for a
    file its territory (2), language (2) and data offset (4); from version 2 on,
    a time stamp (8). Names: length in UTF-16 units (2), hash (4), big-endian
    UTF-16. Data: length (4), then the bytes. Everything big-endian.
    """
    node_size = 14 if version < 2 else 22

    def name(offset):
        length, = struct.unpack(">H", memory(names + offset, 2))
        return memory(names + offset + 6, 2 * length).decode("utf-16-be")

    def node(index):
        raw = memory(tree + index * node_size, 14)
        name_offset, flags = struct.unpack(">IH", raw[:6])
        if flags & DIRECTORY:
            count, first = struct.unpack(">II", raw[6:])
            entry = {"flags": flags,
                     "children": {name(struct.unpack(">I", memory(tree + i * node_size, 4))[0]):
                                  node(i) for i in range(first, first + count)}}
        else:
            territory, language, offset = struct.unpack(">HHI", raw[6:])
            size, = struct.unpack(">I", memory(data + offset, 4))
            content = memory(data + offset + 4, size)
            entry = {"flags": flags, "territory": territory, "language": language,
                     "size": size, "sha1": hashlib.sha1(content).hexdigest()}
        return entry

    return node(0)


def stack():
    names = []
    frame = gdb.newest_frame()
    while frame is not None:
        names.append(frame.name() or "?")
        frame = frame.older()
    return names


def from_program(frame):
    """Whether the caller is the executable's own code, not one of the toolkit's libraries."""
    caller = frame.older()
    return caller is not None and gdb.solib_name(caller.pc()) is None


def arguments():
    # x86-64 System V: the first four integer arguments, at the function's entry.
    return [int(gdb.parse_and_eval("(unsigned long) $" + r)) for r in ("rdi", "rsi", "rdx", "rcx")]


def exited(code):
    events.append({"event": "exited", "code": code})


gdb_setup.prepare(exited)

for location in ("qRegisterResourceData", "qUnregisterResourceData", "main"):
    gdb.Breakpoint(location).silent = True

gdb.execute("run")
while gdb.selected_inferior().pid:
    frame = gdb.selected_frame()
    # The breakpoints also stop in the call stubs (name@plt) that lead to the functions.
    full_name = frame.name() or ""
    name = "" if full_name.endswith("@plt") else full_name.split("(")[0]
    if name in ("qRegisterResourceData", "qUnregisterResourceData") and from_program(frame):
        event = {"event": "register" if name == "qRegisterResourceData" else "unregister",
                 "arguments": arguments(), "stack": stack()}
        event["collection"] = read_collection(*event["arguments"])
        gdb.execute("finish", to_string=True)
        event["answer"] = int(gdb.parse_and_eval("(int) (unsigned char) $rax"))
        events.append(event)
    elif name == "main":
        events.append({"event": "main", "pid": gdb.selected_inferior().pid})
        if not CONFIG["run_to_end"]:
            save()
            gdb.execute("kill")
            break
    save()
    gdb.execute("continue")
save()
