"""The X11 side of the preview: its hook and error filter, and the host's races.

tst_previewx11 (path in KELVORINTH_TST_PREVIEWX11) feeds the preview a real
server's events. The rest runs the built executable under the debugger
(debugger.py) to bring about, at the exact point, what a host may do at any
moment or what a server may answer.
"""

import os
import tempfile

import debugger
import test_preview
import xharness


class PreviewX11(test_preview.HostTestCase):

    def start_debugged(self, server, args, stops):
        log = tempfile.TemporaryFile()
        self.addCleanup(log.close)
        program = debugger.start(self, server, args, stops, stderr=log)
        program.log = log
        return program

    def log_of(self, program):
        program.log.seek(0)
        return program.log.read().decode(errors="replace")

    def test_hook_and_errors_with_real_events(self):
        server = self.start_server()
        result = self.run_test_program(server, os.environ["KELVORINTH_TST_PREVIEWX11"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_host_gone_before_the_reparent(self):
        # The host goes after its geometry was read, before the preview's window
        # is made its child: as when SetParent fails, the preview stays a
        # top-level window, and no X error is printed.
        server = self.start_server()
        host = self.start_host(server)
        reparents = [{"name": "reparent", "location": location, "pause": True, "once": True}
                     for location in ("xcb_reparent_window", "xcb_reparent_window_checked")]
        program = self.start_debugged(server, ["/p", host.id], reparents)
        event = program.wait_event("reparent")
        host.command("destroy")
        program.resume(event)
        windows = xharness.wait_until(lambda: program.windows(event["pid"]))
        self.assertTrue(windows, "the preview shows no window")
        [window] = windows
        self.assertEqual(server.geometry(window).rect(), (0, 0) + test_preview.DEFAULT_SIZE)
        self.assertTrue(server.sync(window))
        host.command("close", window)
        self.assertEqual(program.exit_code(), 0, self.log_of(program))
        self.assertNotIn("XCB error", self.log_of(program))

    def test_system_command_name_not_interned(self):
        # The server answers None for the message type's name, as where the
        # name could not be interned: a message of type None is then no system
        # command.
        server = self.start_server()
        host = self.start_host(server)
        intern = {"name": "intern", "location": "xcb_intern_atom",
                  "match": {"register": "rcx", "text": "_KELVORINTH_SYSCOMMAND"},
                  # Only if it exists, and a name that does not.
                  "commands": ["set $rsi = 1", "set $rdx = 21"]}
        program = self.start_debugged(server, ["/p", host.id], [
            {"name": "main", "location": "main"}, intern])
        pid = program.wait_event("main")["pid"]
        preview = host.wait_child()
        self.assertTrue(xharness.wait_until(lambda: server.viewable(preview)))
        host.command("message", preview, 0)
        self.assertTrue(server.sync(preview), "the preview closed on a message of type None")
        self.assertIn("intern", [e["name"] for e in program.events()],
                      "the name was not interned under the debugger")
        self.assertTrue(server.viewable(preview))
        self.assertEqual(program.windows(pid), [preview])
        host.command("close", preview)
        self.assertEqual(program.exit_code(), 0, self.log_of(program))


if __name__ == "__main__":
    xharness.main()
