"""End-to-end harness: a real X server per test, the built executable, real input.

Each test gets its own server on a free display (Xvfb, or Xephyr nested on a
hidden Xvfb for several screens side by side), its own temporary directory
holding a copy of the executable (so Kelvorinth.ini beside it is the test's
own), input through xdotool, and pixels through ImageMagick's import. Tests
may run in parallel: nothing here is shared between them.

Every server runs with keyboard autorepeat off, so a key held down gives one
press however long the test takes. With KELVORINTH_E2E_WM=openbox (or
start_server(window_manager="openbox")) a real window manager runs on the
server too, with a configuration of the test's own.

    class MyTest(xharness.XTestCase):
        def test_key_closes(self):
            server = self.start_server()
            program = self.start_program(server, "/s")
            [window] = program.wait_windows(1)
            server.key("a")
            self.assertExits(program)

The executable's path comes from the environment variable KELVORINTH_EXE.
"""

import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

TIMEOUT = 30.0  # s; generous, since sanitizer builds start slowly
# The window manager's configuration: this file's, never the user's.
OPENBOX_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openbox-rc.xml")


def executable():
    """The path of the built Kelvorinth.scr, from KELVORINTH_EXE."""
    path = os.environ.get("KELVORINTH_EXE")
    if not path or not os.path.isfile(path):
        raise RuntimeError("KELVORINTH_EXE must name the built Kelvorinth.scr")
    return path


def wait_until(predicate, timeout=TIMEOUT, interval=0.05):
    """Polls predicate until it returns something true; returns that, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def wait_for(get, expected, timeout=TIMEOUT, interval=0.05):
    """Polls get() until it returns expected; returns the last value it returned.

    For assertEqual(wait_for(get, expected), expected), which then shows what
    it was instead.
    """
    last = []

    def check():
        last[:] = [get()]
        return last[0] == expected
    wait_until(check, timeout, interval)
    return last[0]


class Failed:
    """A false result that says why, so that assertTrue(server.sync(w)) tells what happened."""

    def __init__(self, reason):
        self.reason = reason

    def __bool__(self):
        return False

    def __repr__(self):
        return "<%s>" % self.reason


# Every process and directory made here, so that a test killed from outside
# leaves none behind.
_started = []
_directories = []


def _popen(*args, **kwargs):
    process = subprocess.Popen(*args, **kwargs)
    _started.append(process)
    return process


def _kill_all_and_exit(signum, _frame):
    for process in reversed(_started):
        if process.poll() is None:
            process.kill()
    for directory in _directories:
        shutil.rmtree(directory, ignore_errors=True)
    os._exit(128 + signum)


def _stop_process(process, grace=3.0):
    if process in _started:
        _started.remove(process)
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _start_display_server(command, env=None):
    """Starts an X server with -displayfd and returns (process, ":N") once it accepts clients."""
    read_end, write_end = os.pipe()
    process = _popen(command + ["-displayfd", str(write_end)], pass_fds=(write_end,), env=env,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    try:
        deadline = time.monotonic() + TIMEOUT
        # The server writes its display number once it is ready for clients.
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise RuntimeError("%s did not start" % command[0])
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("%s exited at start-up" % command[0])
            number += chunk
    except BaseException:
        _stop_process(process)
        raise
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()


class Geometry:
    """A window's place on the root window and its map state, as xwininfo reports them."""

    def __init__(self, x, y, width, height, viewable):
        self.x, self.y, self.width, self.height, self.viewable = x, y, width, height, viewable

    def rect(self):
        """(x, y, width, height), handy for assertEqual."""
        return (self.x, self.y, self.width, self.height)

    def __repr__(self):
        return "Geometry(%d, %d, %dx%d, %s)" % (self.x, self.y, self.width, self.height,
                                               "viewable" if self.viewable else "not viewable")


class Image:
    """Raw 8-bit RGB pixels of a capture, row by row."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise ValueError("capture of %d bytes for %dx%d" % (len(data), width, height))
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        """(r, g, b) at x, y."""
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def colors(self):
        """The set of distinct (r, g, b) values."""
        d = self.data
        return set(zip(d[0::3], d[1::3], d[2::3]))


class XConnection:
    """A minimal X11 protocol client over the server's local socket.

    It gives what the command-line tools cannot: a barrier that returns once
    a toolkit window has handled every event sent to it so far (sync), one
    that returns once the window manager has handled every request sent so far
    (wm_sync), paints counted as they happen (wait_frames), window properties
    and the window tree, and the MIT-SCREEN-SAVER state (screen_saver_info).
    """

    PROPERTY_CHANGE = 1 << 22
    STRUCTURE_NOTIFY = 1 << 17
    SUBSTRUCTURE_NOTIFY = 1 << 19
    SUBSTRUCTURE_REDIRECT = 1 << 20
    # Far from the small counters and time stamps that a window manager's own pings carry.
    FIRST_TOKEN = 0x4B450000

    def __init__(self, display):
        number = display.lstrip(":").split(".")[0]
        # The abstract socket first, as the X libraries do: a server that is
        # starting as another on the same number stops may unlink the socket
        # file of the one that got the number, which then serves only there.
        path = "/tmp/.X11-unix/X" + number
        for address in ("\0" + path, path):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.sock.connect(address)
                break
            except OSError:
                self.sock.close()
                if address == path:
                    raise
        self.sequence = 0
        self.pending = b""
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = self._read(8)
        extra = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        if head[0] != 1:
            raise RuntimeError("X connection refused: %r" % extra)
        setup = head + extra
        vendor_length, = struct.unpack_from("<H", setup, 24)
        formats = setup[29]
        screen = 40 + _pad(vendor_length) + 8 * formats
        self.root, = struct.unpack_from("<I", setup, screen)
        self.id_base, self.id_mask = struct.unpack_from("<II", setup, 12)
        self.ids = 0
        self.atoms = {}
        self.token = self.FIRST_TOKEN
        self.answers = set()  # ping tokens answered
        self.destroyed = set()  # windows whose destruction this connection was told of
        self.new_properties = set()  # (window, atom) given a value, as PropertyNotify tells
        self.damage = None  # (first event, {damage id: reports}, opcode) once DAMAGE is set up
        self.probe = None  # a window of ours that the window manager never maps

    def close(self):
        self.sock.close()

    def _read(self, count, timeout=TIMEOUT):
        while len(self.pending) < count:
            self.sock.settimeout(timeout)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("X connection closed")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def _packet(self, timeout=TIMEOUT):
        packet = self._read(32, timeout)
        kind = packet[0] & 0x7F
        if kind == 1 or kind == 35:  # reply, generic event: longer than 32 bytes
            packet += self._read(struct.unpack_from("<I", packet, 4)[0] * 4, timeout)
        return packet

    def _request(self, opcode, data_byte, body):
        self.sock.sendall(struct.pack("<BBH", opcode, data_byte, 1 + len(body) // 4) + body)
        self.sequence = (self.sequence + 1) & 0xFFFF
        return self.sequence

    def _reply(self, sequence):
        """Reads up to the reply to sequence; raises on its error, passes events on."""
        while True:
            packet = self._packet()
            if packet[0] > 1:
                self._event(packet)
            elif struct.unpack_from("<H", packet, 2)[0] == sequence:
                if packet[0] == 0:
                    raise RuntimeError("X error %d" % packet[1])
                return packet

    def _checked(self, opcode, data_byte, body):
        """Sends a request that has no reply and returns its error code, or 0."""
        sequence = self._request(opcode, data_byte, body)
        fence = self._request(43, 0, b"")  # GetInputFocus: a round trip
        error = 0
        while True:
            packet = self._packet()
            if packet[0] > 1:
                self._event(packet)
                continue
            got = struct.unpack_from("<H", packet, 2)[0]
            if packet[0] == 0 and got == sequence:
                error = packet[1]
            if packet[0] == 1 and got == fence:
                return error

    def _event(self, packet):
        """Notes ping answers, destroyed windows, new property values and damage reports."""
        kind = packet[0] & 0x7F
        if kind == 33:
            ping, token = struct.unpack_from("<II", packet, 12)
            if ping == self.atoms.get("_NET_WM_PING"):
                self.answers.add(token)
        elif kind == 17:  # DestroyNotify
            self.destroyed.add(struct.unpack_from("<I", packet, 8)[0])
        elif kind == 28:  # PropertyNotify
            window, atom = struct.unpack_from("<II", packet, 4)
            if packet[16] == 0:  # NewValue, not Deleted
                self.new_properties.add((window, atom))
        elif self.damage and kind == self.damage[0]:  # DamageNotify
            damage, = struct.unpack_from("<I", packet, 8)
            if damage in self.damage[1]:
                self.damage[1][damage] += 1

    def _wait(self, done, timeout):
        """Reads events until done() is true; False if the time runs out first."""
        deadline = time.monotonic() + timeout
        while not done():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            try:
                packet = self._packet(remaining)
            except (socket.timeout, TimeoutError):
                return False
            if packet[0] > 1:
                self._event(packet)
        return True

    def _new_id(self):
        self.ids += 1
        return self.id_base | (self.ids & self.id_mask)

    def _query_extension(self, name):
        """QueryExtension's reply: present at byte 8, major opcode 9, first event 10."""
        body = struct.pack("<HH", len(name), 0) + name + b"\0" * (_pad(len(name)) - len(name))
        return self._reply(self._request(98, 0, body))

    def atom(self, name):
        """The atom of name, created if need be."""
        if name not in self.atoms:
            raw = name.encode()
            body = struct.pack("<HH", len(raw), 0) + raw + b"\0" * (_pad(len(raw)) - len(raw))
            reply = self._reply(self._request(16, 0, body))
            self.atoms[name] = struct.unpack_from("<I", reply, 8)[0]
        return self.atoms[name]

    def create_window(self, x, y, width, height, background=0x000000, parent=None, mapped=True,
                      events=0):
        """Creates a plain window (a child of parent, or top-level) and returns its id.

        background is its colour as 0xRRGGBB; events the event mask it selects.
        It is mapped unless told otherwise. The window lives as long as this
        connection, or until destroy_window.
        """
        window = self._new_id()
        self._checked(1, 0, struct.pack("<IIhhHHHHIIII", window, parent or self.root, x, y,
                                        width, height, 0, 1, 0, 0x2 | 0x800, background, events))
        if mapped:
            self.map_window(window)
        return window

    def map_window(self, window):
        """Maps a window; under a window manager a top-level one is the manager's to map."""
        self._checked(8, 0, struct.pack("<I", window))

    def destroy_window(self, window):
        self._checked(4, 0, struct.pack("<I", window))

    def configure_window(self, window, x=None, y=None, width=None, height=None, raise_it=False):
        """ConfigureWindow with the values given; raise_it puts it above its siblings.

        Returns the X error code, or 0. Under a window manager a managed
        window's request goes to the manager, which decides.
        """
        values = [x, y, width, height, None, None, 0 if raise_it else None]
        mask = sum(1 << bit for bit, v in enumerate(values) if v is not None)
        return self._checked(12, 0, struct.pack("<IHH", window, mask, 0) + b"".join(
            struct.pack("<i", v) for v in values if v is not None))

    def get_property(self, window, name):
        """(type atom, format, raw bytes) of a window property, or None without one."""
        reply = self._reply(self._request(20, 0, struct.pack(
            "<IIIII", window, self.atom(name), 0, 0, 1 << 20)))
        kind, = struct.unpack_from("<I", reply, 8)
        if kind == 0:
            return None
        count, = struct.unpack_from("<I", reply, 16)
        return kind, reply[1], reply[32:32 + count * reply[1] // 8]

    def cardinals(self, window, name):
        """A 32-bit property (CARDINAL, WINDOW, ATOM) as a list of numbers, or None."""
        value = self.get_property(window, name)
        if value is None or value[1] != 32:
            return None
        return list(struct.unpack("<%dI" % (len(value[2]) // 4), value[2]))

    def set_cardinals(self, window, name, type_name, values):
        """Replaces a 32-bit property of window (WM_NORMAL_HINTS, say) with values."""
        self._checked(18, 0, struct.pack("<IIIBxxxI", window, self.atom(name), self.atom(type_name),
                                         32, len(values)) + struct.pack("<%dI" % len(values), *values))

    def delete_property(self, window, name):
        self._checked(19, 0, struct.pack("<II", window, self.atom(name)))

    def query_tree(self, window):
        """(parent, [children bottom to top]) of a window."""
        reply = self._reply(self._request(15, 0, struct.pack("<I", window)))
        parent, count = struct.unpack_from("<IH", reply, 12)
        return parent, list(struct.unpack_from("<%dI" % count, reply, 32))

    def viewable_windows_of(self, pid):
        """Ids of the viewable windows whose _NET_WM_PID is pid, depth first, as xdotool
        search --onlyvisible --pid finds them, without a process per look."""
        found = []

        def walk(window):
            try:
                children = self.query_tree(window)[1]
            except RuntimeError:  # gone meanwhile
                return
            for child in children:
                try:
                    # Map state at byte 26: 2 is viewable, and only then are its children.
                    if self._reply(self._request(3, 0, struct.pack("<I", child)))[26] != 2:
                        continue
                    if self.cardinals(child, "_NET_WM_PID") == [pid]:
                        found.append(child)
                except RuntimeError:
                    continue
                walk(child)
        walk(self.root)
        return found

    def autorepeat(self):
        """Whether the server's keyboard repeats a key held down (GetKeyboardControl)."""
        return bool(self._reply(self._request(103, 0, b""))[1])

    def send_client_message(self, window, type_name, data, to_root=False):
        """Sends a 32-bit ClientMessage of type type_name about window.

        It goes to the client that made window, or with to_root to the window
        manager, as the desktop standard has its requests sent. data is up to
        five integers. Returns the X error code, or 0.
        """
        data = list(data) + [0] * (5 - len(data))
        event = struct.pack("<BBHII5I", 33, 32, 0, window, self.atom(type_name), *data)
        if to_root:
            mask = self.SUBSTRUCTURE_NOTIFY | self.SUBSTRUCTURE_REDIRECT
            return self._checked(25, 0, struct.pack("<II", self.root, mask) + event)
        return self._checked(25, 0, struct.pack("<II", window, 0) + event)

    def sync(self, window, timeout=TIMEOUT):
        """Returns True once the toolkit window has handled all events sent to it so far.

        Sends _NET_WM_PING twice and waits for each answer: the toolkit answers
        a ping while it reads its events, so the first answer shows that every
        earlier event has been read (input sent after it cannot be merged with
        input before it); the second shows that the widgets have also handled
        them, and that the requests they caused (a window hidden, say) have
        reached the server. Otherwise a Failed that says why: the window is
        gone (as when the program has ended) or no answer came in time.

        The toolkit sends its answer to the root window for the window manager,
        with the event mask StructureNotify|SubstructureRedirect (Qt 5.15's
        choice; SubstructureNotify alone does not get it), and the server hands
        it to every client that selects either there. This connection selects
        StructureNotify, which any number of clients may, while it waits, so
        the barrier works with or without a window manager.
        """
        # StructureNotify on the window too: its destruction ends the wait at once.
        if self._checked(2, 0, struct.pack("<III", window, 0x800, self.STRUCTURE_NOTIFY)) != 0:
            return Failed("window %d is gone" % window)
        self._checked(2, 0, struct.pack("<III", self.root, 0x800, self.STRUCTURE_NOTIFY))
        try:
            for _ in range(2):
                self.token += 1
                ping = [self.atom("_NET_WM_PING"), self.token, window]
                if self.send_client_message(window, "WM_PROTOCOLS", ping) != 0:
                    return Failed("window %d is gone" % window)
                token = self.token
                if not self._wait(lambda: token in self.answers or window in self.destroyed,
                                  timeout):
                    return Failed("window %d gave no answer in %g s" % (window, timeout))
                if window in self.destroyed:
                    return Failed("window %d was destroyed before it answered" % window)
                self.answers.discard(token)
            return True
        finally:
            self._checked(2, 0, struct.pack("<III", self.root, 0x800, 0))
            self._checked(2, 0, struct.pack("<III", window, 0x800, 0))

    def wm_sync(self, timeout=TIMEOUT):
        """Returns True once the window manager has handled every request sent to it so far.

        Asks it for the frame extents of an unmapped window of ours
        (_NET_REQUEST_FRAME_EXTENTS) and waits until it has set them: it
        handles its events in order, so by then it has handled every earlier
        request of ours too (a configure request, say), and its own requests
        for them have reached the server. A Failed if it does not answer.
        """
        if self.probe is None:
            self.probe = self.create_window(0, 0, 1, 1, mapped=False, events=self.PROPERTY_CHANGE)
        key = (self.probe, self.atom("_NET_FRAME_EXTENTS"))
        self.delete_property(self.probe, "_NET_FRAME_EXTENTS")
        self.new_properties.discard(key)
        self.send_client_message(self.probe, "_NET_REQUEST_FRAME_EXTENTS", [], to_root=True)
        if not self._wait(lambda: key in self.new_properties, timeout):
            return Failed("the window manager set no frame extents in %g s" % timeout)
        return True

    def wait_frames(self, window, count, timeout=TIMEOUT):
        """Returns True once window has been painted count times from now on.

        Counts the DAMAGE extension's reports of drawing into the window,
        which the toolkit does once for every frame that it shows. A Failed
        with the number seen if fewer come in time.
        """
        if self.damage is None:
            reply = self._query_extension(b"DAMAGE")
            if not reply[8]:
                raise RuntimeError("the server has no DAMAGE extension")
            self.damage = (reply[10], {}, reply[9])
            self._reply(self._request(reply[9], 0, struct.pack("<II", 1, 1)))  # QueryVersion
        major, reports = self.damage[2], self.damage[1]
        damage = self._new_id()
        # Level RawRectangles: one report for every drawing operation.
        if self._checked(major, 1, struct.pack("<IIBxxx", damage, window, 0)) != 0:
            return Failed("window %d is gone" % window)
        reports[damage] = 0
        try:
            if not self._wait(lambda: reports[damage] >= count, timeout):
                return Failed("window %d painted %d times in %g s, not %d"
                              % (window, reports[damage], timeout, count))
            return True
        finally:
            self._checked(major, 2, struct.pack("<I", damage))
            del reports[damage]

    def screen_saver_info(self):
        """(state, ms since the last input) of the server's own screen saver.

        state is "off", "on", "cycle" or "disabled"; None if MIT-SCREEN-SAVER is absent.
        """
        reply = self._query_extension(b"MIT-SCREEN-SAVER")
        if not reply[8]:
            return None
        reply = self._reply(self._request(reply[9], 1, struct.pack("<I", self.root)))
        state = {0: "off", 1: "on", 2: "cycle", 3: "disabled"}.get(reply[1], str(reply[1]))
        return state, struct.unpack_from("<I", reply, 16)[0]


def _pad(length):
    return (length + 3) & ~3


class XServer:
    """An X server of the test's own on a free display, with tools that use it.

    XServer() is one Xvfb screen of 800x600. With several screens, e.g.
    XServer(["800x600", "640x480+800+0"]), it nests Xephyr on a hidden Xvfb
    and joins the screens side by side with Xinerama (RANDR off), which is how
    the toolkit sees more than one screen. The root shows the black and white
    weave (-retro), so a part of the screen that no window covers shows in a capture.
    Keyboard autorepeat is off (-r), and checked. window_manager="openbox"
    runs that window manager on it too, once it has taken the root.
    """

    def __init__(self, screens=("800x600",), window_manager=None):
        self.processes = []
        self.directories = []
        self._connection = None
        self.window_manager = window_manager
        try:
            if len(screens) == 1:
                process, self.display = _start_display_server(
                    ["Xvfb", "-noreset", "-nolisten", "tcp", "-retro", "-r",
                     "-screen", "0", screens[0] + "x24"])
                self.processes.append(process)
            else:
                self._start_nested(screens)
            self.env = dict(os.environ, DISPLAY=self.display)
            self.env.pop("XAUTHORITY", None)
            # A key held down would repeat after the server's delay and close a
            # saver that showed late; a test's result must not hang on that.
            if self.connection.autorepeat():
                raise RuntimeError("keyboard autorepeat is on despite -r")
            if window_manager == "openbox":
                self._start_openbox()
            elif window_manager:
                raise ValueError("unknown window manager %r (openbox)" % window_manager)
        except BaseException:
            self.stop()
            raise

    def _start_nested(self, screens):
        width = height = 0
        for screen in screens:
            size, _, offset = screen.partition("+")
            w, h = (int(v) for v in size.split("x"))
            x, y = (int(v) for v in offset.split("+")) if offset else (0, 0)
            width, height = max(width, x + w), max(height, y + h)
        host, host_display = _start_display_server(
            ["Xvfb", "-noreset", "-nolisten", "tcp", "-r",
             "-screen", "0", "%dx%dx24" % (width, height)])
        self.processes.append(host)
        command = ["Xephyr", "-noreset", "-nolisten", "tcp", "-retro", "-r",
                   "+xinerama", "-extension", "RANDR"]
        for screen in screens:
            command += ["-screen", screen]
        env = dict(os.environ, DISPLAY=host_display)
        env.pop("XAUTHORITY", None)
        process, self.display = _start_display_server(command, env)
        self.processes.append(process)

    def _start_openbox(self):
        # Its own home and configuration directories: nothing of the user's
        # (rc.xml, menus, themes, autostart) reaches it.
        home = tempfile.mkdtemp(prefix="kelvorinth-wm-")
        _directories.append(home)
        self.directories.append(home)
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=home, XDG_CONFIG_DIRS=home,
                   XDG_DATA_HOME=home, XDG_CACHE_HOME=home)
        env.pop("SESSION_MANAGER", None)
        log_path = os.path.join(home, "openbox.log")
        with open(log_path, "w") as log:
            process = _popen(["openbox", "--sm-disable", "--config-file", OPENBOX_CONFIG],
                             env=env, cwd=home, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT)
        self.processes.append(process)
        # It has taken the root once the root names its check window and that
        # window names itself (the desktop standard's _NET_SUPPORTING_WM_CHECK).
        # Then it must answer a request of ours: until its start-up is over it
        # drops what it is sent, a map request too, which would leave a window
        # unmapped for good. Asked again until it answers.
        if not wait_until(lambda: process.poll() is not None or self._window_manager_check()
                          and self.connection.wm_sync(0.25)) or process.poll() is not None:
            with open(log_path) as log:
                raise RuntimeError("openbox did not take the root (%s): %s" % (
                    "ended with %s" % process.returncode if process.poll() is not None
                    else "still starting after %g s" % TIMEOUT, log.read().strip()))

    def _window_manager_check(self):
        connection = self.connection
        check = connection.cardinals(connection.root, "_NET_SUPPORTING_WM_CHECK")
        if not check:
            return False
        try:
            return connection.cardinals(check[0], "_NET_SUPPORTING_WM_CHECK") == check
        except RuntimeError:  # a check window already gone
            return False

    def stop(self):
        """Stops the window manager and the server (and its host server); safe to call twice."""
        if self._connection:
            self._connection.close()
            self._connection = None
        for process in reversed(self.processes):
            _stop_process(process)
        self.processes = []
        for directory in self.directories:
            shutil.rmtree(directory, ignore_errors=True)
            if directory in _directories:
                _directories.remove(directory)
        self.directories = []

    @property
    def connection(self):
        """This test's own XConnection to the server, opened on first use."""
        if not self._connection:
            self._connection = XConnection(self.display)
        return self._connection

    def run(self, *command, check=True):
        """Runs a tool on this display and returns its standard output as text."""
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(command), result.returncode,
                                                     result.stderr.strip()))
        return result.stdout

    def xdotool(self, *args):
        """One xdotool call; one call per move, since moves in one call are merged."""
        return self.run("xdotool", *(str(a) for a in args))

    def move(self, x, y):
        """Moves the pointer to x, y on the root window (a new position gives one move)."""
        self.xdotool("mousemove", x, y)

    def click(self, button=1):
        """Presses and releases a mouse button (4 and 5 are the wheel)."""
        self.xdotool("click", button)

    def mousedown(self, button=1):
        self.xdotool("mousedown", button)

    def mouseup(self, button=1):
        self.xdotool("mouseup", button)

    def key(self, keysym):
        """Presses and releases a key, given as a keysym name ("a", "Escape")."""
        self.xdotool("key", keysym)

    def keydown(self, keysym):
        self.xdotool("keydown", keysym)

    def keyup(self, keysym):
        self.xdotool("keyup", keysym)

    def focus(self, window):
        """Gives window the keyboard focus (no window manager needed)."""
        self.xdotool("windowfocus", "--sync", window)

    def focused(self):
        """The id of the window that has the keyboard focus."""
        return int(self.xdotool("getwindowfocus", "-f").strip())

    def geometry(self, window="root"):
        """The Geometry of a window id, or of the root window."""
        target = ["-root"] if window == "root" else ["-id", str(window)]
        fields = {}
        for line in self.run("xwininfo", *target).splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return Geometry(int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                        int(fields["Width"]), int(fields["Height"]),
                        fields["Map State"] == "IsViewable")

    def viewable(self, window):
        """Whether the window is mapped and all its ancestors too; False once it is gone."""
        try:
            return self.geometry(window).viewable
        except RuntimeError:
            return False

    def capture(self, window="root"):
        """An Image of a window id or of the root window, as the server shows it."""
        geometry = self.geometry(window)
        data = subprocess.run(["import", "-silent", "-window", str(window), "-depth", "8", "rgb:-"],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              check=True, timeout=TIMEOUT).stdout
        return Image(geometry.width, geometry.height, data)

    def sync(self, window, timeout=TIMEOUT):
        """Barrier: True once the program's window has handled all input sent so far.

        See XConnection.sync; call it after input and before looking at its effect.
        """
        return self.connection.sync(int(window), timeout)

    def screen_saver_info(self):
        """(state, ms since the last input) of the server's own screen saver; see XConnection."""
        return self.connection.screen_saver_info()

    def create_window(self, x, y, width, height, background=0x000000, parent=None):
        """A plain mapped window of the test's own (a host window, say); see XConnection."""
        return self.connection.create_window(x, y, width, height, background, parent)

    def destroy_window(self, window):
        self.connection.destroy_window(window)

    def wm_sync(self, timeout=TIMEOUT):
        """Barrier: True once the window manager has handled every request sent so far.

        See XConnection.wm_sync; True at once without a window manager.
        """
        return self.connection.wm_sync(timeout) if self.window_manager else True

    def wait_frames(self, window, count, timeout=TIMEOUT):
        """True once the program's window has painted count frames; see XConnection."""
        return self.connection.wait_frames(int(window), count, timeout)

    def parent(self, window):
        """The id of the window's parent (the root, a host, or a window manager's frame)."""
        return self.connection.query_tree(int(window))[0]

    def children(self, window="root"):
        """The ids of the window's children, bottom to top."""
        return self.connection.query_tree(
            self.connection.root if window == "root" else int(window))[1]

    def cardinals(self, window, name):
        """A 32-bit property (CARDINAL, WINDOW or ATOM) of a window id or "root", or None."""
        return self.connection.cardinals(
            self.connection.root if window == "root" else int(window), name)


class Program:
    """The built executable, copied into a fresh directory of its own and run on a server.

    ini, if given, is written as Kelvorinth.ini beside the copy before it starts.
    prefix, if given, is a command that runs the copy (a debugger, say): the
    copy's path and arguments follow it, and pid is then that command's.
    Standard output and error go to the test's own, or standard error to the
    file object stderr if given.
    """

    def __init__(self, server, *args, ini=None, prefix=(), stderr=None):
        self.server = server
        source = executable()
        self.directory = tempfile.mkdtemp(prefix="kelvorinth-e2e-")
        _directories.append(self.directory)
        self.path = os.path.join(self.directory, "Kelvorinth.scr")
        self.ini_path = os.path.join(self.directory, "Kelvorinth.ini")
        shutil.copy2(source, self.path)
        if ini is not None:
            with open(self.ini_path, "w") as file:
                file.write(ini)
        env = dict(server.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=self.directory)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = _popen(list(prefix) + [self.path] + [str(a) for a in args], env=env,
                              cwd=self.directory, stdin=subprocess.DEVNULL, stderr=stderr)

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def windows(self):
        """Ids of the program's viewable windows (found by _NET_WM_PID), in window-tree order."""
        return self.server.connection.viewable_windows_of(self.pid)

    def wait_windows(self, count=1, timeout=TIMEOUT):
        """Waits until the program shows count windows and returns their ids.

        Fails if it shows another number, ends, or the time runs out; the
        message says which, and which windows came and went meanwhile.
        """
        seen = set()
        windows = []

        def shown():
            windows[:] = self.windows()
            seen.update(windows)
            return not self.running() or len(windows) >= count
        found = wait_until(shown, timeout)
        if found and self.running():
            windows[:] = self.windows()  # as they stand now, not at the last poll
            seen.update(windows)
        if len(windows) == count:
            return windows
        gone = sorted(seen - set(windows))
        history = ("%d appeared and then closed (%s)" % (len(gone), " ".join(map(str, gone)))
                   if gone else "none other appeared")
        state = ("running after %g s" % timeout if not found
                 else "running" if self.running()
                 else "ended with code %s" % self.process.returncode)
        raise AssertionError("expected %d windows, found %d; %s; program %s"
                             % (count, len(windows), history, state))

    def wait_exit(self, timeout=TIMEOUT):
        """The exit code once the program has ended, or None if it still runs after timeout."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends the program if it still runs and removes its directory; safe to call twice."""
        _stop_process(self.process)
        shutil.rmtree(self.directory, ignore_errors=True)
        if self.directory in _directories:
            _directories.remove(self.directory)


class XTestCase(unittest.TestCase):
    """A TestCase whose servers and programs are stopped when each test ends."""

    def start_server(self, screens=("800x600",), window_manager=None):
        """A server of the test's own; a window manager too if asked for or if
        KELVORINTH_E2E_WM names one (the e2e_wm_ tests)."""
        server = XServer(screens, window_manager or os.environ.get("KELVORINTH_E2E_WM") or None)
        self.addCleanup(server.stop)
        return server

    def start_program(self, server, *args, ini=None, prefix=(), stderr=None):
        program = Program(server, *args, ini=ini, prefix=prefix, stderr=stderr)
        self.addCleanup(program.stop)  # cleanups run last first: before its server stops
        return program

    def assertRunning(self, program):
        """Fails, saying the exit code, if the program has ended."""
        self.assertTrue(program.running(), "the program ended with code %s"
                        % program.process.returncode)

    def assertExits(self, program, code=0, timeout=TIMEOUT):
        """Waits for the program to end and checks its exit code."""
        got = program.wait_exit(timeout)
        self.assertIsNotNone(got, "the program still runs after %g s" % timeout)
        self.assertEqual(got, code, "exit code")


def main():
    """Runs the calling test file's tests verbosely (use in if __name__ == "__main__")."""
    signal.signal(signal.SIGTERM, _kill_all_and_exit)  # as when ctest's timeout ends the test
    try:
        unittest.main(verbosity=2)
    finally:
        for process in reversed(list(_started)):
            _stop_process(process)
