"""The preview of "/p <handle>" inside a host window, on a real X server.

The host is preview_host (built beside this file from preview_host.c, path in
KELVORINTH_PREVIEW_HOST): a plain xcb client with a blue window, which it
resizes, destroys or sends messages on command, as the settings page of a
screen-saver service would.
"""

import os
import subprocess
import tempfile

import processes
import xharness

BLACK = (0, 0, 0)
GREEN = (0, 255, 0)  # the default colour, with no Kelvorinth.ini
BLUE = (0, 0, 255)   # the host's background
DEFAULT_SIZE = (640, 480)  # the toolkit's size for a new top-level window
SCREEN = (800, 600)  # the harness's screen


class Host:
    """A running preview_host and its window."""

    def __init__(self, server, width, height, x=0, y=0):
        path = os.environ.get("KELVORINTH_PREVIEW_HOST")
        if not path or not os.path.isfile(path):
            raise RuntimeError("KELVORINTH_PREVIEW_HOST must name the built preview_host")
        self.server = server
        # It ends when its input closes, so it never outlives this process.
        self.process = subprocess.Popen([path, str(width), str(height), str(x), str(y)],
                                        env=server.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.pipe = processes.CommandPipe(self.process, "preview_host")
        self.id = int(self.pipe.line())

    def command(self, *words):
        """Sends one command; returns the lines before its "ok" (raises on "error")."""
        return self.pipe.command(*words)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(xharness.TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def resize(self, width, height):
        """Resizes the host and waits until it has that size: under a window
        manager the request goes through the manager."""
        self.command("resize", width, height)
        size = xharness.wait_for(lambda: self.geometry()[2:], (width, height))
        if size != (width, height):
            raise AssertionError("the host is %dx%d, not %dx%d" % (size + (width, height)))

    def geometry(self):
        """The host's place on the root and size, (x, y, width, height)."""
        return self.server.geometry(self.id).rect()

    def children(self):
        [line] = self.command("children")
        return [] if line == "none" else [int(w) for w in line.split()]

    def wait_child(self):
        """The one child window of the host, once there is one."""
        found = xharness.wait_until(self.children)
        if not found or len(found) != 1:
            raise AssertionError("expected one child of the host, found %r" % found)
        return found[0]


class HostTestCase(xharness.XTestCase):
    """Adds the host to the harness's servers and programs."""

    def start_host(self, server, width=320, height=240, x=0, y=0):
        host = Host(server, width, height, x, y)
        self.addCleanup(host.stop)
        return host

    def start_logged(self, server, *args):
        """The program, with its standard error kept for assert_ends_cleanly."""
        log = tempfile.TemporaryFile()
        self.addCleanup(log.close)
        program = self.start_program(server, *args, stderr=log)
        program.log = log
        return program

    def assert_ends_cleanly(self, program):
        """Exit code 0, and no X error that the toolkit reports on its way out."""
        code = program.wait_exit()
        program.log.seek(0)
        log = program.log.read().decode(errors="replace")
        self.assertIsNotNone(code, "the program still runs after %g s; %s" % (xharness.TIMEOUT, log))
        self.assertEqual(code, 0, log)
        # Such as BadWindow for the preview's window, gone with the host.
        self.assertNotIn("XCB error", log)

    def start_preview(self, server, host, mode="/p", *more):
        """The program in the host, and its window once it shows in the host."""
        program = self.start_logged(server, mode, host.id, *more)
        preview = host.wait_child()
        self.assertTrue(xharness.wait_until(lambda: server.viewable(preview)),
                        "the preview %d in the host never showed" % preview)
        self.assertEqual(program.windows(), [preview])
        return program, preview

    def assert_still_running(self, server, program, window):
        self.assertTrue(server.sync(window))
        self.assertRunning(program)
        self.assertTrue(server.viewable(window), "window %d closed" % window)


class PreviewTest(HostTestCase):

    def test_fills_the_host_and_shows_the_field(self):
        # The toolkit lower-cases the mode; arguments after the handle are ignored.
        for args in (["/p"], ["/P"], ["/p", "/s", "more"]):
            with self.subTest(args=args):
                server = self.start_server()
                host = self.start_host(server, 320, 240, 50, 40)
                program, preview = self.start_preview(server, host, *args)
                # Where the host is: there, or where a window manager put it.
                self.assertEqual(server.geometry(preview).rect(), host.geometry())
                if not server.window_manager:
                    self.assertEqual(host.geometry(), (50, 40, 320, 240))

                def field_shown():
                    image = server.capture(host.id)
                    return image if GREEN in image.colors() else None
                image = xharness.wait_until(field_shown)
                self.assertIsNotNone(image, "no asteroid outline in the host")
                # Nothing of the host's blue: the preview covers it all.
                self.assertEqual(image.colors(), {BLACK, GREEN})
                self.assertRunning(program)

    def test_resizing_the_host_leaves_the_preview(self):
        server = self.start_server()
        host = self.start_host(server, 320, 240)
        program, preview = self.start_preview(server, host)
        first = host.geometry()
        for width, height in ((480, 360), (100, 80), (320, 240)):
            with self.subTest(host=(width, height)):
                host.resize(width, height)
                self.assert_still_running(server, program, preview)
                self.assertEqual(server.geometry(preview).rect(), first)
        host.resize(480, 360)
        self.assert_still_running(server, program, preview)
        image = server.capture(host.id)
        # The part of the host beyond the preview keeps the host's own background.
        self.assertEqual(image.pixel(400, 300), BLUE)
        self.assertIn(image.pixel(319, 239), (BLACK, GREEN))

    def test_destroying_the_host_ends_the_program(self):
        server = self.start_server()
        # The toolkit's late requests for the gone window race with the end of
        # the event loop: a few rounds make a stray error report likely to show.
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                host = self.start_host(server)
                program, preview = self.start_preview(server, host)
                host.command("destroy")
                self.assert_ends_cleanly(program)

    def test_system_command_ends_the_program(self):
        server = self.start_server()
        host = self.start_host(server)
        program, preview = self.start_preview(server, host)
        host.command("syscommand", preview)
        self.assert_ends_cleanly(program)

    def test_other_messages_and_input_close_nothing(self):
        server = self.start_server()
        host = self.start_host(server, 320, 240, 100, 100)
        program, preview = self.start_preview(server, host)
        place = server.geometry(preview).rect()
        host.command("netwmstate", preview)
        self.assert_still_running(server, program, preview)
        x, y = place[:2]
        for step in range(20):
            server.move(x + 20 + 10 * step, y + 50 + 3 * step)
        self.assert_still_running(server, program, preview)
        for button in (1, 2, 3):
            server.click(button)
        self.assert_still_running(server, program, preview)
        for key in ("a", "space", "Escape", "Return"):
            server.key(key)
        self.assert_still_running(server, program, preview)
        self.assertEqual(server.geometry(preview).rect(), place)
        host.command("syscommand", preview)
        self.assert_ends_cleanly(program)


# Handles that name no host, and what closes the preview then: the toolkit's
# close request (as a window manager sends for its close button) or the
# system-command message. "root" and the ids that preview_host makes are found
# when the row runs.
BAD_HANDLES = [
    ("/p alone", None, "close"),
    ("empty", "", "close"),
    ("letters", "abc", "syscommand"),
    ("hexadecimal", "0x10", "close"),
    ("negative", "-1", "close"),
    ("beyond 32 bits", "2147483648", "syscommand"),
    ("zero", "0", "close"),
    ("destroyed window", "dead", "close"),
    ("pixmap", "pixmap", "close"),
    ("input-only window", "inputonly", "syscommand"),
    ("root window", "root", "syscommand"),
]


class BadHandleTest(HostTestCase):

    def test_bad_handles_leave_a_closable_window(self):
        server = self.start_server()
        host = self.start_host(server)
        for name, handle, closer in BAD_HANDLES:
            with self.subTest(name):
                size = DEFAULT_SIZE
                if handle == "root":
                    handle, size = str(server.connection.root), SCREEN
                elif handle in ("dead", "pixmap", "inputonly"):
                    [handle] = host.command(handle)
                args = ["/p"] if handle is None else ["/p", handle]
                program = self.start_logged(server, *args)
                # A top-level window of its own, frameless, at the screen's corner.
                [window] = program.wait_windows(1)
                self.assertEqual(server.geometry(window).rect(), (0, 0) + size)
                self.assertEqual(host.children(), [])
                self.assertTrue(server.sync(window))
                self.assertRunning(program)
                host.command(closer, window)
                self.assert_ends_cleanly(program)
                program.stop()


if __name__ == "__main__":
    xharness.main()
