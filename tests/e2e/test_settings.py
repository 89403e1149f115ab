"""The settings dialog of the built executable, under a real X server.

Started without a mode argument, the program shows the dialog; what it stores
is checked in the Kelvorinth.ini beside each test's own copy of the executable.
A capture of the dialog's window holds exactly the dialog, also under a window
manager (the e2e_wm_ run), whose frame lies outside it.
"""

import xharness

BLACK = (0, 0, 0)
GREEN = (0, 255, 0)
WHITE = (255, 255, 255)


def preview_area(image):
    """(x0, y0, x1, y1), end exclusive: the black field, found as the rows and
    columns that are mostly black. Asteroids and credits cover little of it."""
    rows = [y for y in range(image.height)
            if sum(image.pixel(x, y) == BLACK for x in range(image.width)) > image.width // 2]
    if not rows:
        return None
    columns = [x for x in range(image.width)
               if sum(image.pixel(x, y) == BLACK for y in rows) > len(rows) // 2]
    return (columns[0], rows[0], columns[-1] + 1, rows[-1] + 1)


def pixels_of(image, color, area):
    x0, y0, x1, y1 = area
    return {(x, y) for y in range(y0, y1) for x in range(x0, x1) if image.pixel(x, y) == color}


def text_lines(white):
    """(x0, y0, x1, y1) of each line of text, from its white pixels: bands of rows."""
    lines = []
    for y in sorted({y for _, y in white}):
        if lines and y - lines[-1][1] <= 1:
            lines[-1][1] = y
        else:
            lines.append([y, y])
    boxes = []
    for top, bottom in lines:
        xs = [x for x, y in white if top <= y <= bottom]
        boxes.append((min(xs), top, max(xs) + 1, bottom + 1))
    return boxes


def dialog_buttons(image):
    """{"ok": (x, y), "cancel": (x, y)}: the centres of the two buttons in the
    window, found in the lowest band of rows that differs from the background.
    Cancel is the one with the red cross of its standard icon; the platform,
    not the program, orders the two."""
    background = image.pixel(1, image.height - 1)

    def differs(y):
        return [x for x in range(image.width) if image.pixel(x, y) != background]

    bottom = next(y for y in range(image.height - 1, -1, -1) if differs(y))
    top = bottom
    while top > 0 and differs(top - 1):
        top -= 1
    # Two rows above the bottom edge, past the rounded corners, each button is one run.
    runs = []
    for x in differs(bottom - 2):
        if runs and x - runs[-1][1] <= 2:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    if len(runs) != 2:
        raise AssertionError("expected two buttons, found runs %s" % runs)

    def reddish(run):
        return any(r > 160 and g < 90 and b < 90
                   for r, g, b in (image.pixel(x, y) for y in range(top, bottom + 1)
                                   for x in range(run[0], run[1] + 1)))

    centres = [((a + b) // 2, (top + bottom) // 2) for a, b in runs]
    red = [reddish(run) for run in runs]
    if red.count(True) != 1:
        raise AssertionError("cannot tell Cancel from OK: %s" % red)
    cancel = red.index(True)
    return {"cancel": centres[cancel], "ok": centres[1 - cancel]}


class SettingsDialog(xharness.XTestCase):
    def start_dialog(self, *args, ini=None):
        server = self.start_server()
        program = self.start_program(server, *args, ini=ini)
        [window] = program.wait_windows(1)
        return server, program, window

    def painted(self, server, window):
        """A capture of the dialog once it shows its preview."""
        def capture():
            image = server.capture(window)
            # Until its first paint the window may be all black, which would
            # pass for one big preview: the dialog's own background must show too.
            if image.pixel(1, image.height - 1) == BLACK:
                return None
            return image if preview_area(image) else None
        image = xharness.wait_until(capture)
        self.assertIsNotNone(image, "the dialog shows no black preview area inside its own "
                             "background")
        return image

    def capture_when(self, server, window, condition):
        """A capture of the dialog for which condition(image) holds, once one does; else None."""
        return xharness.wait_until(lambda: next(
            (image for image in [server.capture(window)] if condition(image)), None))

    def click_button(self, server, window, name):
        geometry = server.geometry(window)
        x, y = dialog_buttons(self.painted(server, window))[name]
        server.move(geometry.x + x, geometry.y + y)
        server.click(1)

    def test_dialog_without_mode_argument(self):
        for args in [(), ("/c",), ("",)]:
            with self.subTest(args=args):
                server, program, window = self.start_dialog(*args)
                self.assertEqual(server.xdotool("getwindowname", window).strip(), "Settings")
                # Fixed size: the toolkit asks for a minimum and a maximum of the window's own size.
                geometry = server.geometry(window)
                hints = server.run("xprop", "-id", str(window), "WM_NORMAL_HINTS")
                size = "%d by %d" % (geometry.width, geometry.height)
                self.assertIn("program specified minimum size: " + size, hints)
                self.assertIn("program specified maximum size: " + size, hints)
                self.assertRunning(program)
                program.stop()
                server.stop()

    def test_live_field_behind_credits(self):
        server, program, window = self.start_dialog()
        area = preview_area(self.painted(server, window))
        x0, y0, x1, y1 = area
        # 2.5 inches high at the server's 96 dpi, inside a group box frame.
        self.assertGreater(y1 - y0, 200)
        self.assertLess(y1 - y0, 240)
        # The outlines come with the field's first tick, which may follow the first paint.
        first = self.capture_when(server, window,
                                  lambda image: len(pixels_of(image, GREEN, area)) > 100)
        self.assertIsNotNone(first, "no asteroid outlines in the preview")
        green = pixels_of(first, GREEN, area)
        white = pixels_of(first, WHITE, area)
        self.assertGreater(len(white), 100, "no credit text in the preview")
        # The field moves on under the credits, which stay where they are.
        second = self.capture_when(server, window,
                                   lambda image: pixels_of(image, GREEN, area) != green)
        self.assertIsNotNone(second, "the field does not move")
        self.assertEqual(preview_area(second), area)
        self.assertGreater(len(pixels_of(second, WHITE, area) & white), len(white) * 9 // 10)

        # The labels paint no background: the field shows between the letters.
        lines = text_lines(white)
        self.assertGreaterEqual(len(lines), 5)
        behind = xharness.wait_until(lambda: any(
            pixels_of(image, GREEN, line) for image in [server.capture(window)] for line in lines))
        self.assertTrue(behind, "no asteroid ever shows between the letters")

    def test_ok_without_file_stores_defaults(self):
        server, program, window = self.start_dialog()
        self.assertIsNone(program.read_ini())
        self.click_button(server, window, "ok")
        self.assertExits(program)
        stored = program.read_ini()
        self.assertIsNotNone(stored, "OK wrote no Kelvorinth.ini beside the executable")
        self.assertIn(b"[General]", stored)
        # A colour variant in the settings format's notation, not a colour name.
        self.assertIn(b"Color=@Variant(", stored)
        self.assertIn(b"Asteroid=10\n", stored)

    def test_ok_writes_back_stored_values(self):
        # The slider stops at 100; the preview keeps 150, and so does the file.
        server, program, window = self.start_dialog(ini="[General]\nColor=#ff00ff\nAsteroid=150\n")
        area = preview_area(self.painted(server, window))
        magenta = xharness.wait_until(
            lambda: pixels_of(server.capture(window), (255, 0, 255), area))
        self.assertTrue(magenta, "the preview does not draw in the stored colour")
        self.click_button(server, window, "ok")
        self.assertExits(program)
        stored = program.read_ini()
        self.assertIn(b"Color=@Variant(", stored)
        self.assertIn(b"Asteroid=150\n", stored)

    def test_cancel_stores_nothing(self):
        for ini in [None, "[General]\nColor=#123456\nAsteroid=150\n"]:
            with self.subTest(file=ini is not None):
                server, program, window = self.start_dialog(ini=ini)
                self.click_button(server, window, "cancel")
                self.assertExits(program)
                self.assertEqual(program.read_ini(),
                                 None if ini is None else ini.encode())
                program.stop()
                server.stop()

    def test_escape_stores_nothing(self):
        server, program, window = self.start_dialog()
        server.focus(window)
        server.key("Escape")
        self.assertExits(program)
        self.assertIsNone(program.read_ini())


if __name__ == "__main__":
    xharness.main()
