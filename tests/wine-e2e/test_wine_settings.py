"""The Windows program's settings dialog under Wine, and the file that it stores.

Without a mode argument the program shows the dialog, titled "Settings".
What OK stores is read in the Kelvorinth.ini beside each test's own copy of
the executable, which the Windows toolkit writes with CR LF line ends, and
then by the "/s" saver. There is no window manager: Wine draws the dialog
without a frame, and the window's close button is stood in for by the
system command that it sends, WM_SYSCOMMAND with SC_CLOSE, from the tests'
own host program.
"""

import wineharness
import test_settings  # from tests/e2e, on the path through wineharness: the dialog in a capture

BLACK = (0, 0, 0)
GREEN = (0, 255, 0)
MAGENTA = (255, 0, 255)
WEAVE_WHITE = (255, 255, 255)

WM_SYSCOMMAND, SC_CLOSE = 0x0112, 0xF060

# A file as the Windows program reads it: hand-written, CR LF line ends.
STORED = b"[General]\r\nColor=#ff00ff\r\nAsteroid=150\r\n"


def bounding_box(pixels):
    xs = [x for x, _ in pixels]
    ys = [y for _, y in pixels]
    return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def one_asteroid_span(width, height):
    """The largest width or height that one asteroid's outline covers in a
    field of that size: its radii stay below 2m, m = max(W, H) / 50 + 5, and
    a capture may catch it half-way through one frame's step (at most 6 px)."""
    m = max(width, height) // 50 + 5
    return 2 * (2 * m - 1) + 1 + 2 * 6


class SettingsDialog(wineharness.WineTestCase):
    def start_dialog(self, *args, ini=None):
        program = self.start_program(*args, ini=ini)
        [window] = program.wait_windows(1)
        image = wineharness.wait_until(lambda: self.painted(window), wineharness.TIMEOUT)
        self.assertIsNotNone(image, "the dialog shows no black preview area")
        # Keys go to the window under the pointer: no window manager gives focus.
        geometry = self.server.geometry(window)
        x0, y0, x1, y1 = test_settings.preview_area(image)
        self.server.move(geometry.x + (x0 + x1) // 2, geometry.y + (y0 + y1) // 2)
        self.assertTrue(self.server.sync(window), "the dialog does not answer")
        return program, window

    def painted(self, window):
        image = self.server.capture(window)
        return image if test_settings.preview_area(image) else None

    def click_at(self, window, x, y):
        geometry = self.server.geometry(window)
        self.server.move(geometry.x + x, geometry.y + y)
        self.server.click(1)

    def click_button(self, window, name):
        self.click_at(window, *test_settings.dialog_buttons(self.painted(window))[name])

    def wait_preview(self, window, color, condition, message):
        """Waits until the preview's pixels of color meet condition(pixels, area)."""
        def met():
            image = self.painted(window)
            if not image:
                return False
            area = test_settings.preview_area(image)
            pixels = test_settings.pixels_of(image, color, area)
            return pixels and condition(pixels, area)
        self.assertTrue(wineharness.wait_until(met, wineharness.TIMEOUT), message)

    def wait_one_asteroid(self, window, color):
        def one(pixels, area):
            x0, y0, x1, y1 = area
            return max(bounding_box(pixels)) <= one_asteroid_span(x1 - x0, y1 - y0)
        self.wait_preview(window, color, one, "the preview does not show a single asteroid")

    def test_dialog_for_any_other_argument(self):
        # Windows' own settings page starts a saver's settings with "/c:<handle>".
        for args in ((), ("/c:1234",), ("",)):
            with self.subTest(args=args):
                program, window = self.start_dialog(*args)
                self.assertEqual(self.server.xdotool("getwindowname", window).strip(), "Settings")
                image = self.painted(window)
                first = test_settings.pixels_of(image, GREEN, test_settings.preview_area(image))
                self.wait_preview(window, GREEN, lambda pixels, _: pixels != first,
                                  "the preview does not animate")
                self.server.key("Escape")
                self.assertEnds(program)
                self.assertIsNone(program.read_ini())

    def test_ok_stores_colour_and_count_for_the_saver(self):
        program, window = self.start_dialog()
        self.assertIsNone(program.read_ini())

        # The colour button is the one patch of the default green below the preview.
        image = self.painted(window)
        _, _, _, bottom = test_settings.preview_area(image)
        button = test_settings.pixels_of(image, GREEN, (0, bottom + 8, image.width, image.height))
        self.assertTrue(button, "no green colour button below the preview")
        self.click_at(window, sum(x for x, _ in button) // len(button),
                      sum(y for _, y in button) // len(button))
        chooser = wineharness.wait_until(
            lambda: [w for w in program.windows() if w != window], wineharness.TIMEOUT)
        self.assertTrue(chooser, "no colour chooser opened")
        [chooser] = chooser
        geometry = self.server.geometry(chooser)
        self.server.move(geometry.x + geometry.width // 2, geometry.y + geometry.height // 2)
        self.assertTrue(self.server.sync(chooser), "the chooser does not answer")
        # The toolkit's own chooser: Alt+H is its HTML field.
        self.server.key("alt+h")
        self.server.key("ctrl+a")
        self.server.xdotool("type", "#ff00ff")
        self.server.key("Return")
        self.assertTrue(wineharness.wait_until(lambda: program.windows() == [window],
                                               wineharness.TIMEOUT), "the chooser stays open")
        self.wait_preview(window, MAGENTA, lambda *_: True, "the preview does not turn magenta")

        # Focus is back on the colour button; the slider comes next.
        geometry = self.server.geometry(window)
        self.server.move(geometry.x + geometry.width // 2, geometry.y + 20)
        self.server.key("Tab")
        self.server.key("Home")
        self.wait_one_asteroid(window, MAGENTA)
        self.click_button(window, "ok")
        self.assertEnds(program)

        stored = program.read_ini()
        self.assertIsNotNone(stored, "OK wrote no Kelvorinth.ini beside the executable")
        self.assertTrue(stored.endswith(b"\r\n"), stored)
        self.assertNotIn(b"\n", stored.replace(b"\r\n", b""), "a line without CR")
        lines = stored.split(b"\r\n")
        self.assertIn(b"[General]", lines)
        self.assertIn(b"Asteroid=1", lines)
        # A colour variant in the settings format's notation, not a colour name.
        self.assertTrue(any(line.startswith(b"Color=@Variant(") for line in lines), stored)

        saver = self.start_program("/s", ini=stored)
        [full] = saver.wait_windows(1)

        def drawn():
            image = self.server.capture()
            if WEAVE_WHITE in image.colors():
                return None
            return image if MAGENTA in image.colors() else None
        image = wineharness.wait_until(drawn, wineharness.TIMEOUT)
        self.assertTrue(image, "the saver draws no magenta outline")
        self.assertEqual(image.colors(), {BLACK, MAGENTA})
        outline = test_settings.pixels_of(image, MAGENTA, (0, 0, image.width, image.height))
        self.assertLessEqual(max(bounding_box(outline)),
                             one_asteroid_span(image.width, image.height),
                             "more than one asteroid")
        self.server.key("a")
        self.assertEnds(saver)

    def test_cancel_escape_and_close_button_store_nothing(self):
        for closer, ini in (("Cancel", None), ("Cancel", STORED), ("Escape", None),
                            ("Escape", STORED), ("close button", STORED)):
            with self.subTest(closer=closer, file=ini is not None):
                program, window = self.start_dialog(ini=ini)
                # The dialog starts with the focus on OK; the slider comes before it.
                self.server.key("shift+Tab")
                self.server.key("Home")
                self.wait_one_asteroid(window, GREEN if ini is None else MAGENTA)
                if closer == "Cancel":
                    self.click_button(window, "cancel")
                elif closer == "Escape":
                    self.server.key("Escape")
                else:
                    # Out of the dialog's way, at the far corner.
                    host = self.start_host(100, 80, 680, 500)
                    [hwnd] = host.command("find", "Settings")
                    host.command("send", hwnd, WM_SYSCOMMAND, SC_CLOSE)
                self.assertEnds(program)
                self.assertEqual(program.read_ini(), ini)


if __name__ == "__main__":
    wineharness.main()
