"""The Windows program's "/p <HWND>" preview inside a host window, under Wine.

The host is preview_host.exe, the tests' own Win32 program: a framed window
whose client area the preview is to fill, as the preview pane of the
screen-saver settings would be. It reports the preview's place in its window
tree and geometry, resizes and destroys its window, and sends messages.

Under Wine a child window owned by another process is not drawn (a plain GDI
child from another process is invisible too), so these tests check the
preview's behaviour and geometry, not its pixels.
"""

import wineharness

WM_NULL = 0x0000
WM_KEYDOWN, WM_KEYUP = 0x0100, 0x0101
WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP = 0x0200, 0x0201, 0x0202
WM_SYSCOMMAND = 0x0112
SC_CLOSE, SC_SCREENSAVE, SC_MONITORPOWER = 0xF060, 0xF140, 0xF170
VK_A = 0x41


class PreviewTestCase(wineharness.WineTestCase):
    def start_preview(self, host, *args):
        """The program in the host ("/p <host>" unless told), and its window once shown there."""
        program = self.start_program(*(args or ("/p", host.hwnd)))
        child = host.wait_child()
        shown = wineharness.wait_until(lambda: host.fields("child", child)["visible"],
                                       wineharness.TIMEOUT)
        self.assertTrue(shown, "the preview never shows in the host" + program.output())
        return program, child

    def assertFills(self, host, child, width, height):
        """child is another process's window, inside the host at (0, 0) and width by height."""
        fields = host.fields("child", child)
        self.assertEqual((fields["parent"], fields["foreign"]), (host.hwnd, 1))
        self.assertEqual((fields["x"], fields["y"], fields["width"], fields["height"]),
                         (0, 0, width, height))

    def send(self, host, window, message, wparam=0):
        """What the window answers to message; SendMessage returns once it is handled."""
        [line] = host.command("send", window, message, wparam)
        return int(line.split()[1])

    def assertStillRunning(self, host, program, child):
        self.assertEqual(self.send(host, child, WM_NULL), 0)
        self.assertTrue(program.running(), "ended" + program.output())


class Preview(PreviewTestCase):
    def test_fills_the_client_area_and_ends_with_the_host(self):
        # Mode in either case; arguments after the handle are ignored.
        for mode, size, more in (("/p", (320, 240), ()), ("/P", (200, 150), ()),
                                 ("/p", (333, 217), ("/s", "more"))):
            with self.subTest(mode=mode, size=size, more=more):
                host = self.start_host(size[0], size[1], 50, 40)
                self.assertEqual(host.fields("client"), {"width": size[0], "height": size[1]})
                program, child = self.start_preview(host, mode, host.hwnd, *more)
                self.assertFills(host, child, *size)
                self.assertStillRunning(host, program, child)
                # The platform destroys the host's children with it.
                host.command("destroy")
                self.assertEnds(program)

    def test_keeps_its_first_size_when_the_host_is_resized(self):
        host = self.start_host(320, 240)
        program, child = self.start_preview(host)
        # Larger, smaller (above the smallest width that a framed window keeps), nearly the same.
        for width, height in ((480, 360), (150, 100), (321, 241)):
            with self.subTest(host=(width, height)):
                host.command("resize", width, height)
                self.assertEqual(host.fields("client"), {"width": width, "height": height})
                self.assertStillRunning(host, program, child)
                self.assertFills(host, child, 320, 240)
        self.send(host, child, WM_SYSCOMMAND, SC_CLOSE)
        self.assertEnds(program)

    def test_any_system_command_ends_it(self):
        for command in (SC_CLOSE, SC_SCREENSAVE, SC_MONITORPOWER, 0):
            with self.subTest(command=hex(command)):
                host = self.start_host()
                program, child = self.start_preview(host)
                # Handled by the preview: the platform's answer is 0.
                self.assertEqual(self.send(host, child, WM_SYSCOMMAND, command), 0)
                self.assertEnds(program)

    def test_input_and_other_messages_close_nothing(self):
        host = self.start_host()
        program, child = self.start_preview(host)
        # What closes the full-screen windows closes no preview.
        for message, wparam in ((WM_MOUSEMOVE, 0),) * 12 + (
                (WM_LBUTTONDOWN, 1), (WM_LBUTTONUP, 0), (WM_KEYDOWN, VK_A), (WM_KEYUP, VK_A)):
            with self.subTest(message=hex(message)):
                self.send(host, child, message, wparam)
                self.assertStillRunning(host, program, child)
        self.assertFills(host, child, 320, 240)
        self.send(host, child, WM_SYSCOMMAND, SC_CLOSE)
        self.assertEnds(program)


if __name__ == "__main__":
    wineharness.main()
