"""The application name that main sets, "Kelvorinth Qt", as the program shows it.

The toolkit gives it on X11 as the class of every window (WM_CLASS, after the
instance name, the executable's own) and as the title of a window without one
of its own (the full-screen windows, the preview); the settings dialog keeps
its title, "Settings", and shows the name in its first credit line: the text
of the first credit label, read by the debugger as the label takes it
(debugger.py).
"""

import re

import debugger
import xharness

NAME = "Kelvorinth Qt"


def properties(server, window):
    """(WM_CLASS as a list of texts, _NET_WM_NAME) of a window."""
    text = server.run("xprop", "-id", str(window), "WM_CLASS", "_NET_WM_NAME")
    wm_class = re.search(r'^WM_CLASS\(STRING\) = (.*)$', text, re.M)
    title = re.search(r'^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$', text, re.M)
    return (re.findall(r'"([^"]*)"', wm_class.group(1)) if wm_class else None,
            title.group(1) if title else None)


class ApplicationName(xharness.XTestCase):

    def test_window_class_and_titles(self):
        rows = [("full-screen", ["/s"], NAME), ("preview without a host", ["/p"], NAME),
                ("settings dialog", [], "Settings")]
        for name, args, title in rows:
            with self.subTest(name):
                server = self.start_server()
                program = self.start_program(server, *args)
                [window] = program.wait_windows(1)
                self.assertEqual(properties(server, window), (["Kelvorinth.scr", NAME], title))
                program.stop()
                server.stop()

    def test_first_credit_line(self):
        server = self.start_server()
        program = debugger.start(self, server, [], stops=[
            {"name": "main", "location": "main"},
            {"name": "label", "location": "QLabel::setText", "qstring": "rsi"}])
        pid = program.wait_event("main")["pid"]
        windows = xharness.wait_until(lambda: program.windows(pid))
        self.assertTrue(windows, "no dialog shows")
        texts = [e["text"] for e in program.events() if e["name"] == "label"]
        # The two control labels first, then the five credit rows.
        self.assertEqual(texts[:2], ["Color:", "Asteroids:"])
        self.assertEqual(len(texts), 7, texts)
        self.assertEqual(texts[2], NAME)
        server.focus(windows[0])
        server.key("Escape")
        self.assertIsNotNone(program.exit_code())


if __name__ == "__main__":
    xharness.main()
