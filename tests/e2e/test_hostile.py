"""Hostile starts of the built executable, under a real X server.

Settings files and saves that a user's session may meet, preview handles that
only look like a host's, and hosts at the smallest size X allows (a window is
at least 1 by 1). The plain bad handles are in test_preview.py.
"""

import os

import test_preview
import xharness

RED = (255, 0, 0)
GREEN = (0, 255, 0)
BLACK = (0, 0, 0)

# Runs the copy of the executable ($0) with a directory where its
# Kelvorinth.ini would be.
DIRECTORY_IN_PLACE = ("sh", "-c", 'mkdir "$(dirname "$0")/Kelvorinth.ini" && exec "$0" "$@"')


class HostileSettingsFile(xharness.XTestCase):

    def test_saver_with_a_huge_count_and_a_long_line(self):
        # 2147483647 asteroids are taken as a million, where memory would run
        # out; the 10 MiB line is skipped. A million asteroids take seconds to
        # make and a frame seconds to draw (more under the sanitizers): the
        # window and its first frame are waited for longer.
        ini = "[General]\nJunk=%s\nAsteroid=2147483647\nColor=#ff0000\n" % ("x" * (10 << 20))
        server = self.start_server()
        program = self.start_program(server, "/s", ini=ini)
        # Built, and laid out anew for the screen, before the window shows.
        [window] = program.wait_windows(1, timeout=10 * xharness.TIMEOUT)
        self.assertTrue(xharness.wait_until(lambda: RED in server.capture(window).colors(),
                                            timeout=10 * xharness.TIMEOUT),
                        "no red outline drawn")
        server.key("a")
        self.assertExits(program, timeout=10 * xharness.TIMEOUT)
        with open(program.ini_path) as file:
            self.assertEqual(file.read(), ini)

    def test_dialog_ok_with_a_directory_in_the_file_place(self):
        # The directory reads as a file without keys; OK cannot write over it,
        # and the program ends as after any OK.
        server = self.start_server()
        program = self.start_program(server, prefix=DIRECTORY_IN_PLACE)
        [window] = program.wait_windows(1)
        server.focus(window)
        server.key("Return")
        self.assertExits(program)
        self.assertTrue(os.path.isdir(program.ini_path))
        self.assertEqual(os.listdir(program.ini_path), [])
        self.assertEqual(sorted(os.listdir(program.directory)), ["Kelvorinth.ini", "Kelvorinth.scr"])


class HostilePreview(test_preview.HostTestCase):

    def test_handles_that_only_look_like_the_host(self):
        server = self.start_server()
        host = self.start_host(server)
        rows = [
            ("10,000 digits", "9" * 10000),
            ("the host's id with letters after it", "%dx" % host.id),
            ("the host's id with blanks inside", "%d %d" % divmod(host.id, 10)),
            ("the host's id in hexadecimal", "%#x" % host.id),
            # Would be the host if only its low 32 bits were kept.
            ("the host's id plus 2^32", str(host.id + (1 << 32))),
        ]
        for name, handle in rows:
            with self.subTest(name):
                program = self.start_logged(server, "/p", handle)
                # Handle 0: a top-level window of its own, not the host's child.
                [window] = program.wait_windows(1)
                self.assertEqual(server.geometry(window).rect(), (0, 0) + test_preview.DEFAULT_SIZE)
                self.assertEqual(host.children(), [])
                host.command("syscommand", window)
                self.assert_ends_cleanly(program)
                program.stop()

    def test_one_pixel_host(self):
        server = self.start_server()
        host = self.start_host(server, 1, 1)
        program, preview = self.start_preview(server, host)
        self.assertEqual(server.geometry(preview).rect(), (0, 0, 1, 1))
        # The field ticks at 1 by 1 for a while: a second's worth of frames, not one.
        self.assertTrue(server.wait_frames(preview, 25))
        self.assert_still_running(server, program, preview)
        host.resize(320, 240)
        self.assert_still_running(server, program, preview)
        self.assertEqual(server.geometry(preview).rect(), (0, 0, 1, 1))
        host.command("syscommand", preview)
        self.assert_ends_cleanly(program)

    def test_host_shrunk_to_one_pixel_and_back(self):
        server = self.start_server()
        host = self.start_host(server, 320, 240)
        program, preview = self.start_preview(server, host)
        for width, height in ((1, 1), (320, 240)):
            host.resize(width, height)
            # Frames drawn into what the host shows of the preview at this size.
            self.assertTrue(server.wait_frames(preview, 12))
            self.assert_still_running(server, program, preview)
        # Still its first size, and still drawing the field.
        self.assertEqual(server.geometry(preview).rect(), (0, 0, 320, 240))
        self.assertTrue(xharness.wait_until(lambda: GREEN in server.capture(preview).colors()),
                        "no asteroid outline in the preview")
        host.command("syscommand", preview)
        self.assert_ends_cleanly(program)


if __name__ == "__main__":
    xharness.main()
