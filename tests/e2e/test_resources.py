"""The embedded images as the running program registers them, in every mode.

The program runs under the debugger (gdb_resources.py), which stops it at its
own calls of qRegisterResourceData and qUnregisterResourceData and at main, and
reads the collection that the call hands to the toolkit from the program's
memory. The debugger only reads; nothing of this is in the program.
Environment: KELVORINTH_IMAGES (the directory of the picture files).
"""

import hashlib
import os

import debugger
import xharness

IMAGES = {
    "flag1.png": 1228, "flag2.png": 442, "flag3.png": 328, "flag4.png": 627,
    "flag5.png": 164, "flag6.png": 1072, "flag7.png": 338,
}
DIRECTORY = 2           # the tree's directory flag; no compression flag on any file
NO_LOCALE = (0, 1)      # territory AnyTerritory, language C
MODES = {"full-screen": ["/s"], "preview": ["/p", "12345"], "settings": []}


class ResourcesTest(xharness.XTestCase):
    @classmethod
    def setUpClass(cls):
        files = {}
        for name, size in IMAGES.items():
            with open(os.path.join(os.environ["KELVORINTH_IMAGES"], name), "rb") as file:
                content = file.read()
            files[name] = {"flags": 0, "territory": NO_LOCALE[0], "language": NO_LOCALE[1],
                           "size": size, "sha1": hashlib.sha1(content).hexdigest()}
        cls.collection = {"flags": DIRECTORY, "children": {
            "Images": {"flags": DIRECTORY, "children": files}}}

    def run_under_debugger(self, server, args, run_to_end):
        return debugger.run_script(self, server, "gdb_resources.py",
                                   {"run_to_end": run_to_end}, args)

    def events(self, out):
        return debugger.read_events(out)

    def assertRegisteredBeforeMain(self, events):
        """Checks the one registration before main and returns it."""
        kinds = [e["event"] for e in events]
        self.assertIn("main", kinds)
        before_main = events[:kinds.index("main")]
        self.assertEqual([e["event"] for e in before_main], ["register"],
                         "one registration by the program's own code, before main")
        registration = before_main[0]
        # From a static initializer: main is not on the stack.
        self.assertNotIn("main", registration["stack"])
        self.assertEqual(registration["collection"], self.collection)
        self.assertEqual(registration["answer"], 1, "the toolkit took the collection")
        return registration

    def test_registered_before_main_in_every_mode(self):
        for mode, args in MODES.items():
            with self.subTest(mode=mode):
                server = self.start_server()
                program, out = self.run_under_debugger(server, args, run_to_end=False)
                self.assertIsNotNone(program.wait_exit(), "the debugger still runs")
                self.assertRegisteredBeforeMain(self.events(out))

    def test_unregistered_at_exit_of_the_saver(self):
        server = self.start_server()
        program, out = self.run_under_debugger(server, ["/s"], run_to_end=True)
        started = xharness.wait_until(
            lambda: [e for e in self.events(out) if e["event"] == "main"])
        self.assertTrue(started, "main was not reached")
        pid = started[0]["pid"]
        self.assertTrue(xharness.wait_until(lambda: server.windows_of(pid)),
                        "the saver under the debugger showed no window")
        server.click(1)
        self.assertIsNotNone(program.wait_exit(), "the debugger still runs after the click")

        events = self.events(out)
        registration = self.assertRegisteredBeforeMain(events)
        kinds = [e["event"] for e in events]
        self.assertEqual(kinds[kinds.index("main"):], ["main", "unregister", "exited"])
        unregistration = events[kinds.index("unregister")]
        # After main has returned, with the very same four arguments.
        self.assertNotIn("main", unregistration["stack"])
        self.assertEqual(unregistration["arguments"], registration["arguments"])
        self.assertEqual(unregistration["answer"], 1)
        self.assertEqual(events[-1], {"event": "exited", "code": 0})


if __name__ == "__main__":
    xharness.main()
