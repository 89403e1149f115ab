"""End-to-end harness: a real X server per test, the built executable, real input.

Each test gets its own server on a free display (Xvfb, or Xephyr nested on a
hidden Xvfb for several screens side by side), its own temporary directory
holding a copy of the executable (so Kelvorinth.ini beside it is the test's
own), input through xdotool, and pixels through ImageMagick's import. Tests
may run in parallel: nothing here is shared between them.

    class MyTest(xharness.XTestCase):
        def test_key_closes(self):
            server = self.start_server()
            program = self.start_program(server, "/s")
            [window] = program.wait_windows(1)
            server.key("a")
            self.assertEqual(program.wait_exit(), 0)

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
    a toolkit window has handled every event sent to it so far (sync), and the
    MIT-SCREEN-SAVER state (screen_saver_info).
    """

    def __init__(self, display):
        number = display.lstrip(":").split(".")[0]
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X" + number)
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
        self.token = 0
        self.answers = set()  # ping tokens answered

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
        """Notes ping answers; carries out requests redirected to us while we hold the root."""
        kind = packet[0] & 0x7F
        if kind == 33:
            ping, token = struct.unpack_from("<II", packet, 12)
            if ping == self.atoms.get("_NET_WM_PING"):
                self.answers.add(token)
        elif kind == 20:  # MapRequest
            self._request(8, 0, packet[8:12])
        elif kind == 23:  # ConfigureRequest: the same values, in the request's own order
            stack_mode = packet[1]
            window, sibling = struct.unpack_from("<II", packet, 8)
            x, y, width, height, border, mask = struct.unpack_from("<hhHHHH", packet, 16)
            values = [x, y, width, height, border, sibling, stack_mode]
            chosen = [v for bit, v in enumerate(values) if mask & (1 << bit)]
            self._request(12, 0, struct.pack("<IHH", window, mask, 0)
                          + b"".join(struct.pack("<i" if v < 0 else "<I", v) for v in chosen))
        elif kind == 27:  # CirculateRequest
            window, = struct.unpack_from("<I", packet, 8)
            self._request(13, packet[16], struct.pack("<I", window))

    def atom(self, name):
        """The atom of name, created if need be."""
        if name not in self.atoms:
            raw = name.encode()
            body = struct.pack("<HH", len(raw), 0) + raw + b"\0" * (_pad(len(raw)) - len(raw))
            reply = self._reply(self._request(16, 0, body))
            self.atoms[name] = struct.unpack_from("<I", reply, 8)[0]
        return self.atoms[name]

    def create_window(self, x, y, width, height, background=0x000000, parent=None):
        """Creates and maps a plain window (a child of parent, or top-level) and returns its id.

        background is its colour as 0xRRGGBB. The window lives as long as this
        connection, or until destroy_window.
        """
        self.ids += 1
        window = self.id_base | (self.ids & self.id_mask)
        self._checked(1, 0, struct.pack("<IIhhHHHHIII", window, parent or self.root, x, y,
                                        width, height, 0, 1, 0, 0x2, background))
        self._checked(8, 0, struct.pack("<I", window))
        return window

    def destroy_window(self, window):
        self._checked(4, 0, struct.pack("<I", window))

    def send_client_message(self, window, type_name, data):
        """Sends a 32-bit ClientMessage of type type_name to the client that made window.

        data is up to five integers. Returns the X error code, or 0.
        """
        data = list(data) + [0] * (5 - len(data))
        event = struct.pack("<BBHII5I", 33, 32, 0, window, self.atom(type_name), *data)
        return self._checked(25, 0, struct.pack("<II", window, 0) + event)

    def sync(self, window, timeout=TIMEOUT):
        """Returns True once the toolkit window has handled all events sent to it so far.

        Sends _NET_WM_PING twice and waits for each answer: the toolkit answers
        a ping while it reads its events, so the first answer shows that every
        earlier event has been read (input sent after it cannot be merged with
        input before it); the second shows that the widgets have also handled
        them, and that the requests they caused (a window hidden, say) have
        reached the server. False if an answer does not come, as when the
        program has ended.

        The toolkit sends its answer to the root window for the window manager,
        and the server hands it only to a client holding SubstructureRedirect
        there. With no window manager, this connection holds it while it waits,
        and carries out unchanged any map or configure request that reaches it
        meanwhile.
        """
        redirect = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        held = self._checked(2, 0, struct.pack("<III", self.root, 0x800, redirect)) == 0
        try:
            for _ in range(2):
                self.token += 1
                ping = [self.atom("_NET_WM_PING"), self.token, window]
                if self.send_client_message(window, "WM_PROTOCOLS", ping) != 0:
                    return False  # the window is gone
                if not self._wait_ping(self.token, timeout):
                    return False
            return True
        finally:
            if held:
                # Requests redirected before the release arrive before the fence's reply.
                self._checked(2, 0, struct.pack("<III", self.root, 0x800, 0))

    def _wait_ping(self, token, timeout):
        deadline = time.monotonic() + timeout
        while token not in self.answers:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            try:
                packet = self._packet(remaining)
            except (socket.timeout, TimeoutError):
                return False
            if packet[0] > 1:
                self._event(packet)
        self.answers.discard(token)
        return True

    def screen_saver_info(self):
        """(state, ms since the last input) of the server's own screen saver.

        state is "off", "on", "cycle" or "disabled"; None if MIT-SCREEN-SAVER is absent.
        """
        name = b"MIT-SCREEN-SAVER"
        reply = self._reply(self._request(98, 0, struct.pack("<HH", len(name), 0) + name))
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
    """

    def __init__(self, screens=("800x600",)):
        self.processes = []
        self._connection = None
        try:
            if len(screens) == 1:
                process, self.display = _start_display_server(
                    ["Xvfb", "-noreset", "-nolisten", "tcp", "-retro",
                     "-screen", "0", screens[0] + "x24"])
                self.processes.append(process)
            else:
                self._start_nested(screens)
        except BaseException:
            self.stop()
            raise
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XAUTHORITY", None)

    def _start_nested(self, screens):
        width = height = 0
        for screen in screens:
            size, _, offset = screen.partition("+")
            w, h = (int(v) for v in size.split("x"))
            x, y = (int(v) for v in offset.split("+")) if offset else (0, 0)
            width, height = max(width, x + w), max(height, y + h)
        host, host_display = _start_display_server(
            ["Xvfb", "-noreset", "-nolisten", "tcp", "-screen", "0", "%dx%dx24" % (width, height)])
        self.processes.append(host)
        command = ["Xephyr", "-noreset", "-nolisten", "tcp", "-retro",
                   "+xinerama", "-extension", "RANDR"]
        for screen in screens:
            command += ["-screen", screen]
        env = dict(os.environ, DISPLAY=host_display)
        env.pop("XAUTHORITY", None)
        process, self.display = _start_display_server(command, env)
        self.processes.append(process)

    def stop(self):
        """Stops the server (and its host server); safe to call twice."""
        if self._connection:
            self._connection.close()
            self._connection = None
        for process in reversed(self.processes):
            _stop_process(process)
        self.processes = []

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
        found = self.server.run("xdotool", "search", "--onlyvisible", "--pid", str(self.pid),
                                check=False)
        return [int(w) for w in found.split()]

    def wait_windows(self, count=1, timeout=TIMEOUT):
        """Waits until the program shows count windows and returns their ids.

        Fails if it shows another number, ends, or the time runs out.
        """
        found = wait_until(lambda: not self.running() or len(self.windows()) >= count, timeout)
        windows = self.windows()
        if not found or len(windows) != count:
            raise AssertionError("expected %d windows, found %d (program %s)"
                                 % (count, len(windows), "running" if self.running()
                                    else "ended with %s" % self.process.returncode))
        return windows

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

    def start_server(self, screens=("800x600",)):
        server = XServer(screens)
        self.addCleanup(server.stop)
        return server

    def start_program(self, server, *args, ini=None, prefix=(), stderr=None):
        program = Program(server, *args, ini=ini, prefix=prefix, stderr=stderr)
        self.addCleanup(program.stop)  # cleanups run last first: before its server stops
        return program


def main():
    """Runs the calling test file's tests verbosely (use in if __name__ == "__main__")."""
    signal.signal(signal.SIGTERM, _kill_all_and_exit)  # as when ctest's timeout ends the test
    try:
        unittest.main(verbosity=2)
    finally:
        for process in reversed(list(_started)):
            _stop_process(process)
