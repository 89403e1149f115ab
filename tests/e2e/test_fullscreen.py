"""The "/s" saver under a real X server: coverage, what closes it, the running flag."""

import xharness

BLACK, WEAVE_WHITE = (0, 0, 0), (255, 255, 255)
TWO_SCREENS = ("800x600", "640x480+800+0")


def covered(server):
    """A capture of the root once the root's weave shows nowhere, else None."""
    image = server.capture()
    return image if WEAVE_WHITE not in image.colors() else None


def moves(count, x0=10, y0=10):
    """count distinct positions inside the first 800x600 screen, none at its centre."""
    return [(x0 + 20 * i, y0 + 15 * i) for i in range(count)]


class SaverTestCase(xharness.XTestCase):
    def start_saver(self, screens=("800x600",), before_start=None, args=("/s",)):
        """Starts the program ("/s" unless told) and returns (server, program, windows left to right)."""
        server = self.start_server(screens)
        if before_start:
            before_start(server)
        program = self.start_program(server, *args)
        windows = program.wait_windows(len(screens))
        windows.sort(key=lambda w: server.geometry(w).x)
        return server, program, windows

    def assertOpen(self, server, window):
        self.assertTrue(server.viewable(window), "window %d closed" % window)

    def assertClosed(self, server, window):
        self.assertFalse(server.viewable(window), "window %d still open" % window)

    def assertEnds(self, program):
        self.assertExits(program)

    def assertCovers(self, server, window, rect):
        # Under a window manager the window may still be on its way to full screen.
        self.assertEqual(xharness.wait_for(lambda: server.geometry(window).rect(), rect), rect)


class OneScreen(SaverTestCase):
    def test_window_covers_the_screen(self):
        server, program, [window] = self.start_saver()
        self.assertCovers(server, window, server.geometry().rect())
        image = xharness.wait_until(lambda: covered(server))
        self.assertTrue(image, "the root weave still shows")
        colors = image.colors()
        self.assertIn(BLACK, colors)
        self.assertTrue(all(r == 0 and b == 0 for r, _, b in colors), colors)
        self.assertTrue(any(g > 0 for _, g, _ in colors), "no green outline drawn")

    def test_mode_argument_as_the_toolkit_leaves_it(self):
        # -reverse is the toolkit's own option and is gone before the mode is read.
        for args in (("/S",), ("-reverse", "/s"), ("/s", "/p", "12345")):
            with self.subTest(args=args):
                server, program, [window] = self.start_saver(args=args)
                self.assertCovers(server, window, server.geometry().rect())
                server.key("a")
                self.assertEnds(program)

    def test_eleven_moves_close_nothing_and_the_twelfth_closes(self):
        server, program, [window] = self.start_saver()
        positions = moves(12)
        for x, y in positions[:11]:
            server.move(x, y)
            # One move handled before the next is sent, so none is merged with another.
            self.assertTrue(server.sync(window))
        self.assertOpen(server, window)
        self.assertRunning(program)
        server.move(*positions[11])
        self.assertEnds(program)

    def test_key_press_closes(self):
        for key in ("a", "Escape", "space", "Shift_L"):
            with self.subTest(key=key):
                server, program, [window] = self.start_saver()
                server.key(key)
                self.assertEnds(program)

    def test_button_press_closes(self):
        for button in (1, 2, 3):
            with self.subTest(button=button):
                server, program, [window] = self.start_saver()
                server.mousedown(button)  # the press alone, before any release
                self.assertEnds(program)
                server.mouseup(button)

    def test_release_wheel_and_key_release_close_nothing(self):
        # A release reaches the window only for a button or key held down before
        # it appeared: the server drops releases of what is not down. The toolkit
        # passes such a key release on but drops a button release whose press it
        # never saw; tst_kelvorinth1f covers the window's own handlers. The
        # harness's servers do not repeat keys, so the key held gives one press.
        def hold(server):
            server.mousedown(1)
            server.keydown("a")

        server, program, [window] = self.start_saver(before_start=hold)
        for action, argument in ((server.mouseup, 1), (server.keyup, "a"),
                                 (server.click, 4), (server.click, 5),
                                 (server.click, 6), (server.click, 7)):
            with self.subTest(action=action.__name__, argument=argument):
                action(argument)
                self.assertTrue(server.sync(window))
                self.assertOpen(server, window)
        # Still alive for input that counts.
        server.key("a")
        self.assertEnds(program)


class TwoScreens(SaverTestCase):
    def test_one_window_per_screen_with_its_geometry(self):
        server, program, windows = self.start_saver(TWO_SCREENS)
        for window, rect in zip(windows, [(0, 0, 800, 600), (800, 0, 640, 480)]):
            self.assertCovers(server, window, rect)
        self.assertTrue(xharness.wait_until(lambda: covered(server)), "the root weave still shows")

    def test_moves_count_over_all_windows(self):
        server, program, [left, right] = self.start_saver(TWO_SCREENS)
        for x, y in moves(11):
            server.move(x, y)
            self.assertTrue(server.sync(left))
        self.assertOpen(server, left)
        self.assertOpen(server, right)
        server.move(900, 100)
        self.assertTrue(server.sync(right))
        self.assertClosed(server, right)
        self.assertOpen(server, left)
        self.assertRunning(program)
        # The count is never reset: the next move over the left screen closes it too.
        server.move(100, 100)
        self.assertEnds(program)

    def test_key_closes_only_the_window_with_the_keyboard(self):
        server, program, [left, right] = self.start_saver(TWO_SCREENS)
        # The last window shown gets the keyboard, from the toolkit without a
        # window manager, else from the window manager.
        self.assertEqual(xharness.wait_for(server.focused, right), right)
        server.key("a")
        self.assertTrue(server.sync(right))
        self.assertClosed(server, right)
        self.assertOpen(server, left)
        server.focus(left)
        server.key("a")
        self.assertEnds(program)

    def test_press_closes_only_the_window_under_the_pointer(self):
        server, program, [left, right] = self.start_saver(TWO_SCREENS)
        server.move(100, 100)
        server.click(1)
        self.assertTrue(server.sync(left))
        self.assertClosed(server, left)
        self.assertOpen(server, right)
        server.move(1000, 200)
        server.click(3)
        self.assertEnds(program)


class RunningFlag(SaverTestCase):
    """On X11 the flag is MIT-SCREEN-SAVER's suspend of the server's own saver."""

    def wait_idle(self, server, ms):
        return xharness.wait_until(lambda: server.screen_saver_info()[1] >= ms, interval=0.1)

    def test_server_saver_stays_off_while_the_saver_runs(self):
        server, program, [window] = self.start_saver()
        server.run("xset", "s", "2", "0")  # blank after 2 s without input, no cycling
        self.assertTrue(self.wait_idle(server, 3000), "the server saw input all along")
        self.assertEqual(server.screen_saver_info()[0], "off")
        self.assertRunning(program)

        server.key("a")
        self.assertEnds(program)
        self.assertTrue(xharness.wait_until(lambda: server.screen_saver_info()[0] == "on",
                                            interval=0.1),
                        "the server's saver did not start once the saver had ended")


if __name__ == "__main__":
    xharness.main()
