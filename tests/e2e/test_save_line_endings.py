"""OK in the settings dialog, where the toolkit's writer ends its lines with "\\r\\n".

On Windows the toolkit writes Kelvorinth.ini with "\\r\\n" line endings; the
program's check that a save took must take such a file for the good save it
is. Here the writer ends lines with "\\n", so the debugger stops the program
right after the toolkit has written the file (debugger.py), the test lays the
same lines out as the Windows writer does, and the program goes on to its
check: the file must stay as it is.
"""

import os

import debugger
import xharness

EARLIER = {
    "no earlier file": None,
    "earlier file": "[General]\nColor=#123456\nAsteroid=37\n",
    "earlier file with CRLF lines": "[General]\r\nColor=#123456\r\nAsteroid=37\r\n",
}


class SaveLineEndings(xharness.XTestCase):

    def test_ok_keeps_a_save_with_crlf_lines(self):
        for name, earlier in EARLIER.items():
            with self.subTest(name):
                server = self.start_server()
                program = debugger.start(self, server, [], ini=earlier, stops=[
                    {"name": "main", "location": "main"},
                    # The first settings object to go once OK is pressed is
                    # the one that writes the file; stopped as it has gone.
                    {"name": "written", "location": "QSettings::~QSettings", "armed": True,
                     "finish": True, "pause": True, "once": True}])
                pid = program.wait_event("main")["pid"]
                windows = xharness.wait_until(lambda: program.windows(pid))
                self.assertTrue(windows, "the dialog does not show")
                server.focus(windows[0])
                program.arm()
                server.key("Return")
                event = program.wait_event("written")
                path = program.program.ini_path
                with open(path, "rb") as file:
                    written = file.read()
                self.assertIn(b"\nAsteroid=", written)
                self.assertNotIn(b"\r", written)
                crlf = written.replace(b"\n", b"\r\n")
                with open(path, "wb") as file:
                    file.write(crlf)
                program.resume(event)
                self.assertEqual(program.exit_code(), 0)
                with open(path, "rb") as file:
                    self.assertEqual(file.read(), crlf, "the program undid a good save")
                self.assertIn(b"\r\nAsteroid=%d\r\n" % (10 if earlier is None else 37), crlf)
                self.assertIn(b"\r\nColor=@Variant(", crlf)
                self.assertEqual(sorted(os.listdir(program.program.directory)),
                                 ["Kelvorinth.ini", "Kelvorinth.scr"])
                program.program.stop()
                server.stop()


if __name__ == "__main__":
    xharness.main()
