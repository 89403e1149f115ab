"""What a desktop's window manager must not undo: the windows of every mode under openbox.

The harness starts openbox with its own configuration on each test's server.
The other end-to-end files run under it too (the e2e_wm_ tests); these are the
checks that only mean something with a window manager there.
"""

import test_preview
import xharness

TWO_SCREENS = ("800x600", "640x480+800+0")
SCREEN_RECTS = {1: [(0, 0, 800, 600)], 2: [(0, 0, 800, 600), (800, 0, 640, 480)]}
RED = (255, 0, 0)
US_POSITION, US_SIZE = 1, 2  # WM_NORMAL_HINTS flags: the user chose this place and size


def top_level(server, window):
    """The child of the root that holds window: its frame, or window itself if unmanaged."""
    root = server.connection.root
    while True:
        parent = server.parent(window)
        if parent == root:
            return window
        window = parent


def atom_names(server, atoms):
    return {name for name in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                              "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MOVE",
                              "_NET_WM_ACTION_CLOSE")
            if server.connection.atom(name) in atoms}


class UnderWindowManager(xharness.XTestCase):
    def start_server(self, screens=("800x600",)):
        return super().start_server(screens, window_manager="openbox")

    def normal_window(self, server, rect):
        """A red, ordinary top-level window of the test's own at rect, mapped by the manager."""
        x, y, width, height = rect
        connection = server.connection
        window = connection.create_window(x, y, width, height, 0xFF0000, mapped=False)
        connection.set_cardinals(window, "WM_NORMAL_HINTS", "WM_SIZE_HINTS",
                                 [US_POSITION | US_SIZE, x, y, width, height] + [0] * 13)
        connection.map_window(window)
        self.assertTrue(xharness.wait_until(lambda: server.viewable(window)),
                        "the window manager did not map the test's window")
        return window


class FullScreen(UnderWindowManager):
    def test_stays_above_a_raised_normal_window(self):
        for screens in (("800x600",), TWO_SCREENS):
            with self.subTest(screens=len(screens)):
                server = self.start_server(screens)
                program = self.start_program(server, "/s")
                windows = program.wait_windows(len(screens))
                windows.sort(key=lambda w: server.geometry(w).x)
                for window, rect in zip(windows, SCREEN_RECTS[len(screens)]):
                    self.assertEqual(xharness.wait_for(
                        lambda: server.geometry(window).rect(), rect), rect)

                # One on each screen, raised as a program and as a task bar would.
                ours = []
                for x, y, width, height in SCREEN_RECTS[len(screens)]:
                    window = self.normal_window(server, (x + 50, y + 50, width // 2, height // 2))
                    server.connection.configure_window(window, raise_it=True)
                    # Source 2: a pager or task bar, which the manager obeys.
                    server.connection.send_client_message(window, "_NET_ACTIVE_WINDOW",
                                                          [2, 0, 0], to_root=True)
                    ours.append(window)
                self.assertTrue(server.wm_sync())

                stack = server.children()
                for window in windows:
                    for own in ours:
                        self.assertGreater(stack.index(top_level(server, window)),
                                           stack.index(top_level(server, own)),
                                           "window %d is below the test's window %d"
                                           % (window, own))
                # Nothing of the red windows, nor of any frame, shows; a spot
                # that the saver drew over as it came back up may take a frame.
                colors = xharness.wait_until(lambda: next(
                    (c for c in [server.capture().colors()]
                     if all(r == 0 and b == 0 for r, _, b in c)), None))
                self.assertTrue(colors, "something other than the saver's field shows: %s"
                                % sorted(server.capture().colors())[:10])
                # Losing the keyboard to the test's window closes nothing.
                self.assertTrue(server.sync(windows[0]))
                self.assertTrue(all(server.viewable(w) for w in windows))
                self.assertRunning(program)
                program.stop()
                server.stop()


class SettingsDialog(UnderWindowManager):
    def test_fixed_size_holds_against_requests_through_the_manager(self):
        server = self.start_server()
        program = self.start_program(server)
        [dialog] = program.wait_windows(1)
        size = server.geometry(dialog).rect()[2:]
        # The manager has read the size hints: it offers no resize or maximize.
        actions = xharness.wait_until(lambda: server.cardinals(dialog, "_NET_WM_ALLOWED_ACTIONS"))
        self.assertTrue(actions, "the window manager set no _NET_WM_ALLOWED_ACTIONS")
        self.assertEqual(atom_names(server, actions), {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"})

        connection = server.connection
        width, height = size[0] + 200, size[1] + 100
        requests = [
            ("ConfigureWindow", lambda: connection.configure_window(
                dialog, width=width, height=height)),
            # Width and height given, from a pager (source 2).
            ("_NET_MOVERESIZE_WINDOW", lambda: connection.send_client_message(
                dialog, "_NET_MOVERESIZE_WINDOW", [(1 << 10) | (1 << 11) | (2 << 12), 0, 0,
                                                   width, height], to_root=True)),
            ("maximize", lambda: connection.send_client_message(
                dialog, "_NET_WM_STATE", [1, connection.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                          connection.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2],
                to_root=True)),
        ]
        for name, request in requests:
            with self.subTest(name):
                self.assertEqual(request(), 0)
                self.assertTrue(server.wm_sync())
                self.assertTrue(server.sync(dialog))
                self.assertEqual(server.geometry(dialog).rect()[2:], size)
        self.assertRunning(program)


class Preview(UnderWindowManager, test_preview.HostTestCase):
    def test_host_is_framed_and_the_preview_is_not(self):
        server = self.start_server()
        host = self.start_host(server, 320, 240)
        root = server.connection.root
        self.assertTrue(xharness.wait_until(
            lambda: server.parent(host.id) != root
            and host.id in (server.cardinals("root", "_NET_CLIENT_LIST") or [])),
            "the window manager did not take the host")
        self.assertIsNotNone(server.cardinals(host.id, "_NET_FRAME_EXTENTS"))

        program, preview = self.start_preview(server, host)
        self.assertTrue(server.wm_sync())
        self.assertEqual(server.parent(preview), host.id)
        self.assertNotIn(preview, server.cardinals("root", "_NET_CLIENT_LIST") or [])
        self.assertIsNone(server.cardinals(preview, "_NET_FRAME_EXTENTS"))
        self.assertEqual(server.geometry(preview).rect(), host.geometry())
        self.assertTrue(xharness.wait_until(
            lambda: test_preview.GREEN in server.capture(host.id).colors()),
            "no asteroid outline in the host")
        host.command("destroy")
        self.assert_ends_cleanly(program)


if __name__ == "__main__":
    xharness.main()
