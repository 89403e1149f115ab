"""A minimal X11 protocol client over the server's local socket (XConnection).

The end-to-end harness's barriers and reads that the command-line tools
cannot give; xserver.XServer opens one for each test's server.
"""

import socket
import struct
import time

from processes import TIMEOUT


class Failed:
    """A false result that says why, so that assertTrue(server.sync(w)) tells what happened."""

    def __init__(self, reason):
        self.reason = reason

    def __bool__(self):
        return False

    def __repr__(self):
        return "<%s>" % self.reason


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
        choice; SubstructureNotify alone does not get it; Wine's X11 driver
        uses SubstructureNotify|SubstructureRedirect), and the server hands it
        to every client that selects one of them there. This connection
        selects both Notify masks, which any number of clients may, while it
        waits, so the barrier works with or without a window manager.
        """
        # StructureNotify on the window too: its destruction ends the wait at once.
        if self._checked(2, 0, struct.pack("<III", window, 0x800, self.STRUCTURE_NOTIFY)) != 0:
            return Failed("window %d is gone" % window)
        # It exists now, whatever an earlier window of that id did.
        self.destroyed.discard(window)
        self._checked(2, 0, struct.pack("<III", self.root, 0x800,
                                        self.STRUCTURE_NOTIFY | self.SUBSTRUCTURE_NOTIFY))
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
