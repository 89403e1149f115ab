"""When "/s" tells the system that a screen saver runs, and when it stops telling it.

On X11 the running flag is MIT-SCREEN-SAVER's suspend of the server's own
saver. The suspend itself cannot be queried, but its effect can: with
`xset s 1 0` the server's saver turns on after 1 s without input, unless a
client has suspended it. The server also lifts a client's suspend when the
client disconnects, so the clear at the windows' destruction shows only while
the program still holds its connection: the debugger stops it there
(debugger.py), and likewise before its first window is shown.
"""

import time

import debugger
import xharness

TWO_SCREENS = ("800x600", "640x480+800+0")
IDLE_MS = 1500  # past the 1 s of `xset s 1 0`


class RunningFlag(xharness.XTestCase):

    def set_saver_timeout(self, server):
        """`xset s 1 0`; returns the time at which it has reached the server."""
        server.run("xset", "s", "1", "0")
        return time.monotonic()

    def assert_saver_off_once_idle(self, server, since, message):
        """The server's saver still off once it would have started: IDLE_MS both
        after its timeout was set (at since) and after the last input.

        The server runs its due timers before it answers a request, so by then
        an unsuspended saver has started.
        """
        self.assertTrue(xharness.wait_until(
            lambda: time.monotonic() - since >= IDLE_MS / 1000
            and server.screen_saver_info()[1] >= IDLE_MS, interval=0.1),
            "the server counts no idle time")
        self.assertEqual(server.screen_saver_info()[0], "off", message)

    def assert_saver_starts(self, server, message):
        self.assertTrue(xharness.wait_until(lambda: server.screen_saver_info()[0] == "on",
                                            interval=0.1), message)

    def test_set_before_the_first_window_is_shown(self):
        server = self.start_server()
        program = debugger.start(self, server, ["/s"], stops=[
            {"name": "show", "location": "QWidget::showFullScreen", "pause": True}])
        event = program.wait_event("show")
        self.assertEqual(program.windows(event["pid"]), [], "a window shows already")
        since = self.set_saver_timeout(server)
        self.assert_saver_off_once_idle(
            server, since, "the server's saver started before the first window was shown")
        program.resume(event)
        self.assertTrue(xharness.wait_until(lambda: program.windows(event["pid"])),
                        "no window shows")
        server.key("a")
        self.assertEqual(program.exit_code(), 0)

    def test_kept_after_one_of_two_windows_has_closed(self):
        server = self.start_server(TWO_SCREENS)
        program = self.start_program(server, "/s")
        left, right = sorted(program.wait_windows(2), key=lambda w: server.geometry(w).x)
        since = self.set_saver_timeout(server)
        server.focus(right)
        server.key("a")
        self.assertTrue(server.sync(right))
        self.assertFalse(server.viewable(right))
        self.assertTrue(server.viewable(left))
        self.assert_saver_off_once_idle(server, since, "the flag went with the first window to close")
        self.assertTrue(program.running())
        server.focus(left)
        server.key("a")
        self.assertEqual(program.wait_exit(), 0)

    def test_cleared_when_the_windows_are_destroyed(self):
        # Stopped as the application object goes: after main has destroyed its
        # windows, before the connection closes.
        server = self.start_server()
        program = debugger.start(self, server, ["/s"], stops=[
            {"name": "main", "location": "main"},
            {"name": "end", "location": "QApplication::~QApplication", "pause": True}])
        pid = program.wait_event("main")["pid"]
        self.assertTrue(xharness.wait_until(lambda: program.windows(pid)), "no window shows")
        since = self.set_saver_timeout(server)
        self.assert_saver_off_once_idle(server, since, "the flag is not set while the saver runs")
        server.key("a")
        event = program.wait_event("end")
        self.assertEqual(program.windows(event["pid"]), [])
        self.assert_saver_starts(server, "the flag was still set once the windows were destroyed")
        program.resume(event)
        self.assertEqual(program.exit_code(), 0)


if __name__ == "__main__":
    xharness.main()
