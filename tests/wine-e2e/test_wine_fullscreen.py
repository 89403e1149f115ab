"""The Windows program's "/s" saver under Wine: coverage, what ends it, the running flag.

Under Wine each of the program's windows is an X window of its own, titled
"Kelvorinth Qt" (the application name, as the Windows integration titles a
window without a title of its own), so it is found, captured and given input
through the X server.
"""

import wineharness

BLACK, WEAVE_WHITE = (0, 0, 0), (255, 255, 255)
SCREEN = (0, 0, 800, 600)  # the harness's one screen


def moves(count, x0=10, y0=10):
    """count distinct positions on the screen."""
    return [(x0 + 20 * i, y0 + 15 * i) for i in range(count)]


class SaverTestCase(wineharness.WineTestCase):
    def start_saver(self, *args):
        program = self.start_program("/s", *args)
        [window] = program.wait_windows(1)
        return program, window

    def wait_covered(self):
        """A capture of the root once the root's weave shows nowhere, else None."""
        def covered():
            image = self.server.capture()
            return image if WEAVE_WHITE not in image.colors() else None
        return wineharness.wait_until(covered, wineharness.TIMEOUT)


class FullScreen(SaverTestCase):
    def test_covers_the_screen_with_outlines_on_black(self):
        program, window = self.start_saver()
        self.assertEqual(self.server.xdotool("getwindowname", window).strip(), "Kelvorinth Qt")
        self.assertEqual(self.server.geometry(window).rect(), SCREEN)
        image = self.wait_covered()
        self.assertTrue(image, "the root weave still shows")
        colors = image.colors()
        self.assertIn(BLACK, colors)
        self.assertTrue(all(r == 0 and b == 0 for r, _, b in colors), colors)
        self.assertTrue(any(g > 0 for _, g, _ in colors), "no green outline drawn")
        self.server.key("a")
        self.assertEnds(program)

    def test_mode_argument_in_either_case_and_with_more_after_it(self):
        for args in (("/S",), ("/s", "/p", "12345")):
            with self.subTest(args=args):
                program = self.start_program(*args)
                [window] = program.wait_windows(1)
                self.assertEqual(self.server.geometry(window).rect(), SCREEN)
                self.server.key("a")
                self.assertEnds(program)

    def test_key_press_ends_it(self):
        # Alt and F10 reach a Windows program as WM_SYSKEYDOWN, the others as WM_KEYDOWN.
        for key in ("a", "Escape", "Alt_L", "F10"):
            with self.subTest(key=key):
                program, window = self.start_saver()
                self.server.key(key)
                self.assertEnds(program)

    def test_button_press_ends_it(self):
        for button in (1, 2, 3):
            with self.subTest(button=button):
                program, window = self.start_saver()
                # A click, not the press alone: Wine keeps the buttons' state
                # in its wineserver and never sees a release that comes once
                # the window is gone, so the button would stay down for every
                # later program, and the toolkit takes no press of a button
                # that it believes down. Windows tracks the buttons from the mouse.
                self.server.click(button)
                self.assertEnds(program)

    def test_eleven_moves_close_nothing_and_the_twelfth_ends_it(self):
        positions = moves(12)
        # Away from every position below, so that each of them is a move.
        self.server.move(790, 590)
        program, window = self.start_saver()
        # Shown and painted: the move that Wine sends as the window appears
        # under the pointer, which the toolkit takes as the pointer entering
        # and not as a move, has been handled.
        self.assertTrue(self.wait_covered(), "the root weave still shows")
        self.assertTrue(self.server.sync(window), "the saver does not answer")
        for step, (x, y) in enumerate(positions[:11]):
            # Windows merges a move into one still waiting in the program's
            # queue, and the barrier below shows only that Wine has read the
            # move: a wheel turn between two moves, which closes nothing,
            # keeps them apart.
            self.server.click(4 + step % 2)
            self.server.move(x, y)
            self.assertTrue(self.server.sync(window), "the saver does not answer")
        # The last ping can be answered before the last move has been
        # handled: once more, then look.
        self.assertTrue(self.server.sync(window))
        self.assertTrue(self.server.viewable(window), "closed before the twelfth move")
        self.assertTrue(program.running())
        self.server.click(4)
        self.server.move(*positions[11])
        self.assertEnds(program)


class RunningFlag(SaverTestCase):
    """SPI_SETSCREENSAVERRUNNING, read back by the tests' own probe.

    Wine keeps the flag in its wineserver, across processes, as Windows keeps
    it for the session; the session's wineserver is persistent, so the flag is
    still there to read after the program has ended.
    """

    def test_set_while_the_saver_runs_and_cleared_when_it_ends(self):
        # A saver killed by an earlier failure leaves it set.
        self.session.clear_running_flag()
        self.assertEqual(self.session.running_flag(), 0)
        program, window = self.start_saver()
        # Set as the window is constructed, before it shows.
        self.assertEqual(self.session.running_flag(), 1)
        self.server.key("a")
        self.assertEnds(program)
        self.assertEqual(self.session.running_flag(), 0, "still set after the saver ended")


if __name__ == "__main__":
    wineharness.main()
