"""The executable's icon on the program's windows: _NET_WM_ICON read back from the server.

Environment: KELVORINTH_ICO (the icon file), KELVORINTH_TST_WINDOWICON (the
test program that makes every other kind of window the program makes).
"""

import os
import struct

import xharness

TWO_SCREENS = ("800x600", "640x480+800+0")


def icon_from_file(path):
    """_NET_WM_ICON as the .ico gives it: width, height, then ARGB rows from the top."""
    with open(path, "rb") as file:
        ico = file.read()
    offset, = struct.unpack_from("<I", ico, 18)
    width, height = struct.unpack_from("<ii", ico, offset + 4)
    height //= 2  # colour rows and mask rows
    pixels = ico[offset + 40:]
    values = [width, height]
    for y in range(height - 1, -1, -1):
        for x in range(width):
            b, g, r, a = pixels[4 * (y * width + x):4 * (y * width + x) + 4]
            values.append(a << 24 | r << 16 | g << 8 | b)
    return values


def window_icon(server, window):
    """The window's _NET_WM_ICON as a list of numbers, or None without one."""
    text = server.run("xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON")
    _, equals, values = text.partition("=")
    if not equals:
        return None
    return [int(v) for v in values.replace("\n", " ").split(",")]


class WindowIconTest(xharness.XTestCase):
    expected = icon_from_file(os.environ.get("KELVORINTH_ICO", ""))

    def test_expected_icon_is_green_on_black(self):
        self.assertEqual(self.expected[:2], [32, 32])
        self.assertEqual(set(self.expected[2:]), {0xFF000000, 0xFF00FF00})

    def test_full_screen_windows(self):
        for screens in (("800x600",), TWO_SCREENS):
            with self.subTest(screens=len(screens)):
                server = self.start_server(screens)
                program = self.start_program(server, "/s")
                for window in program.wait_windows(len(screens)):
                    self.assertEqual(window_icon(server, window), self.expected)

    def test_settings_dialog_and_preview_without_host(self):
        for args in ((), ("/p",)):
            with self.subTest(args=args):
                server = self.start_server()
                program = self.start_program(server, *args)
                window, = program.wait_windows(1)
                self.assertEqual(window_icon(server, window), self.expected)

    def test_every_kind_of_window(self):
        # Widgets, dialog, colour chooser, and a foreign window left alone.
        server = self.start_server()
        result = self.run_test_program(server, os.environ["KELVORINTH_TST_WINDOWICON"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    xharness.main()
