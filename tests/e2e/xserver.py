"""The X servers of the end-to-end tests and the tools that use them.

XServer starts an X server of the test's own on a free display (Xvfb, or
Xephyr nested on a hidden Xvfb for several screens side by side), with
keyboard autorepeat off and, if asked for, the window manager openbox on it;
it runs xdotool, xwininfo and ImageMagick's import there, and opens an
XConnection to it for what those tools cannot give.
"""

import os
import select
import subprocess
import time

from processes import TIMEOUT, popen, stop_process, make_directory, remove_directory, wait_until
from xconnection import XConnection

# The window manager's configuration: this file's, never the user's.
OPENBOX_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openbox-rc.xml")


def start_display_server(command, env=None, timeout=TIMEOUT, **options):
    """Starts an X server with -displayfd and returns (process, ":N") once it accepts clients.

    options go to Popen (its input and output are null unless they say otherwise).
    """
    for stream in ("stdin", "stdout", "stderr"):
        options.setdefault(stream, subprocess.DEVNULL)
    read_end, write_end = os.pipe()
    process = popen(command + ["-displayfd", str(write_end)], pass_fds=(write_end,), env=env,
                    **options)
    os.close(write_end)
    number = b""
    try:
        deadline = time.monotonic() + timeout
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
        stop_process(process)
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
                process, self.display = start_display_server(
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
        host, host_display = start_display_server(
            ["Xvfb", "-noreset", "-nolisten", "tcp", "-r",
             "-screen", "0", "%dx%dx24" % (width, height)])
        self.processes.append(host)
        command = ["Xephyr", "-noreset", "-nolisten", "tcp", "-retro", "-r",
                   "+xinerama", "-extension", "RANDR"]
        for screen in screens:
            command += ["-screen", screen]
        env = dict(os.environ, DISPLAY=host_display)
        env.pop("XAUTHORITY", None)
        process, self.display = start_display_server(command, env)
        self.processes.append(process)

    def _start_openbox(self):
        # Its own home and configuration directories: nothing of the user's
        # (rc.xml, menus, themes, autostart) reaches it.
        home = make_directory("kelvorinth-wm-")
        self.directories.append(home)
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=home, XDG_CONFIG_DIRS=home,
                   XDG_DATA_HOME=home, XDG_CACHE_HOME=home)
        env.pop("SESSION_MANAGER", None)
        log_path = os.path.join(home, "openbox.log")
        with open(log_path, "w") as log:
            process = popen(["openbox", "--sm-disable", "--config-file", OPENBOX_CONFIG],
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
            stop_process(process)
        self.processes = []
        for directory in self.directories:
            remove_directory(directory)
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

    def windows_of(self, pid):
        """Ids of the viewable windows of process pid (by _NET_WM_PID), in window-tree order."""
        return self.connection.viewable_windows_of(pid)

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
