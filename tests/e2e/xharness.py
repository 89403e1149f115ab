"""End-to-end harness: a real X server per test, the built executable, real input.

Each test gets its own server on a free display (Xvfb, or Xephyr nested on a
hidden Xvfb for several screens side by side), its own temporary directory
holding a copy of the executable (so Kelvorinth.ini beside it is the test's
own), input through xdotool, and pixels through ImageMagick's import. Tests
may run in parallel: nothing here is shared between them.

Every server runs with keyboard autorepeat off, so a key held down gives one
press however long the test takes. With KELVORINTH_E2E_WM=openbox (or
start_server(window_manager="openbox")) a real window manager runs on the
server too, with a configuration of the test's own.

    class MyTest(xharness.XTestCase):
        def test_key_closes(self):
            server = self.start_server()
            program = self.start_program(server, "/s")
            [window] = program.wait_windows(1)
            server.key("a")
            self.assertExits(program)

The executable's path comes from the environment variable KELVORINTH_EXE.

The pieces: processes.py (what the harness starts and stops, its waits),
xserver.py (the servers and the tools on them), xconnection.py (the X11
protocol client); their names that tests use are also this module's.
"""

import os
import shutil
import signal
import subprocess
import unittest

from processes import (TIMEOUT, wait_for, wait_until, popen, stop_process, make_directory,
                       remove_directory, started, kill_all_and_exit)
from xconnection import Failed, XConnection
from xserver import OPENBOX_CONFIG, Geometry, Image, XServer

__all__ = ["TIMEOUT", "wait_for", "wait_until", "Failed", "XConnection", "OPENBOX_CONFIG",
           "Geometry", "Image", "XServer", "executable", "Program", "XTestCase", "main"]


def executable():
    """The path of the built Kelvorinth.scr, from KELVORINTH_EXE."""
    path = os.environ.get("KELVORINTH_EXE")
    if not path or not os.path.isfile(path):
        raise RuntimeError("KELVORINTH_EXE must name the built Kelvorinth.scr")
    return path


def toolkit_environment(server, runtime):
    """The environment of a toolkit program on server, with runtime as its own runtime directory."""
    env = dict(server.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class Program:
    """The built executable, copied into a fresh directory of its own and run on a server.

    ini, if given, is written as Kelvorinth.ini beside the copy before it starts.
    prefix, if given, is a command that runs the copy (a debugger, say): the
    copy's path and arguments follow it, and pid is then that command's.
    Standard output and error go to the test's own, or standard error to the
    file object stderr if given.
    """

    timeout = TIMEOUT  # of its waits, unless they are given one

    def __init__(self, server, *args, ini=None, prefix=(), stderr=None):
        self._copy(server, ini)
        self.process = popen(list(prefix) + [self.path] + [str(a) for a in args],
                             env=toolkit_environment(server, self.directory),
                              cwd=self.directory, stdin=subprocess.DEVNULL, stderr=stderr)

    def _copy(self, server, ini):
        """Copies the executable into a fresh directory, with ini (text or bytes)
        beside it as Kelvorinth.ini if given."""
        self.server = server
        source = executable()
        self.directory = make_directory("kelvorinth-e2e-")
        self.path = os.path.join(self.directory, "Kelvorinth.scr")
        self.ini_path = os.path.join(self.directory, "Kelvorinth.ini")
        shutil.copy2(source, self.path)
        if ini is not None:
            with open(self.ini_path, "wb") as file:
                file.write(ini.encode() if isinstance(ini, str) else ini)

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def windows(self):
        """Ids of the program's viewable windows (found by _NET_WM_PID), in window-tree order."""
        return self.server.windows_of(self.pid)

    def wait_windows(self, count=1, timeout=None):
        """Waits until the program shows count windows and returns their ids.

        Fails if it shows another number, ends, or the time runs out; the
        message says which, and which windows came and went meanwhile.
        """
        if timeout is None:
            timeout = self.timeout
        seen = set()
        windows = []

        def shown():
            windows[:] = self.windows()
            seen.update(windows)
            return not self.running() or len(windows) >= count
        found = wait_until(shown, timeout)
        if found and self.running():
            windows[:] = self.windows()  # as they stand now, not at the last poll
            seen.update(windows)
        if len(windows) == count:
            return windows
        gone = sorted(seen - set(windows))
        history = ("%d appeared and then closed (%s)" % (len(gone), " ".join(map(str, gone)))
                   if gone else "none other appeared")
        state = ("running after %g s" % timeout if not found
                 else "running" if self.running()
                 else "ended with code %s" % self.process.returncode)
        raise AssertionError("expected %d windows, found %d; %s; program %s%s"
                             % (count, len(windows), history, state, self.output()))

    def wait_exit(self, timeout=None):
        """The exit code once the program has ended, or None if it still runs after timeout."""
        try:
            return self.process.wait(self.timeout if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            return None

    def read_ini(self):
        """The bytes of Kelvorinth.ini beside the copy, or None when there is none."""
        if not os.path.exists(self.ini_path):
            return None
        with open(self.ini_path, "rb") as file:
            return file.read()

    def output(self):
        """What the program wrote, for failure messages: nothing here, since its
        output goes to the test's own."""
        return ""

    def stop(self):
        """Ends the program if it still runs and removes its directory; safe to call twice."""
        stop_process(self.process)
        remove_directory(self.directory)


class XTestCase(unittest.TestCase):
    """A TestCase whose servers and programs are stopped when each test ends."""

    def start_server(self, screens=("800x600",), window_manager=None):
        """A server of the test's own; a window manager too if asked for or if
        KELVORINTH_E2E_WM names one (the e2e_wm_ tests)."""
        server = XServer(screens, window_manager or os.environ.get("KELVORINTH_E2E_WM") or None)
        self.addCleanup(server.stop)
        return server

    def start_program(self, server, *args, ini=None, prefix=(), stderr=None):
        program = Program(server, *args, ini=ini, prefix=prefix, stderr=stderr)
        self.addCleanup(program.stop)  # cleanups run last first: before its server stops
        return program

    def run_test_program(self, server, path):
        """Runs a test program of the build (QTest) on server to its end; its CompletedProcess,
        output as text."""
        runtime = make_directory("kelvorinth-e2e-")
        self.addCleanup(remove_directory, runtime)
        return subprocess.run([path], env=toolkit_environment(server, runtime),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=TIMEOUT * 4)

    def assertRunning(self, program):
        """Fails, saying the exit code, if the program has ended."""
        self.assertTrue(program.running(), "the program ended with code %s"
                        % program.process.returncode)

    def assertExits(self, program, code=0, timeout=TIMEOUT):
        """Waits for the program to end and checks its exit code."""
        got = program.wait_exit(timeout)
        self.assertIsNotNone(got, "the program still runs after %g s" % timeout)
        self.assertEqual(got, code, "exit code")


def main():
    """Runs the calling test file's tests verbosely (use in if __name__ == "__main__")."""
    signal.signal(signal.SIGTERM, kill_all_and_exit)  # as when ctest's timeout ends the test
    try:
        unittest.main(verbosity=2)
    finally:
        for process in reversed(list(started)):
            stop_process(process)
