"""End-to-end harness for the Windows program under Wine.

One session per test file: an Xvfb of 800x600 with key autorepeat off, a
private Wine prefix (copied from a booted template when one is given, else
booted here) and its own persistent wineserver (tests/wine/wineprefix.py).
Each test runs the Windows Kelvorinth.scr, copied into a fresh directory of
its own so that the Kelvorinth.ini beside it is the test's own, and drives it
through the X server with xdotool as in tests/e2e/xharness.py, whose server
tools it reuses. At the end, also on failure and on SIGTERM, the wineserver
is stopped with "wineserver -k" and the prefix removed.

Wine stands in for Windows here. Where it behaves otherwise, the test says so.

The environment names the parts:
  KELVORINTH_EXE            the Windows Kelvorinth.scr
  KELVORINTH_WINE_HOST      preview_host.exe, the tests' own Win32 host window
  KELVORINTH_WINE_PROBE     running_probe.exe, which reads the running flag
  KELVORINTH_WINE_TEMPLATE  optional: a booted prefix to copy instead of booting
and KELVORINTH_WINE, KELVORINTH_WINESERVER as in wineprefix.py.
"""

import atexit
import os
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, os.pardir, "e2e"), os.path.join(HERE, os.pardir, "wine")]
import processes  # noqa: E402
import wineprefix  # noqa: E402
import xharness  # noqa: E402

TIMEOUT = wineprefix.TIMEOUT
# s: the wineserver outlives each program of a test file, so that the running
# flag and the system processes do too, and yet it goes 5 minutes after the
# last program should this process die unseen.
PERSISTENT = 300

wait_until = xharness.wait_until


def _tool(variable):
    path = os.environ.get(variable)
    if not path or not os.path.isfile(path):
        raise RuntimeError("%s must name a program (got %r)" % (variable, path))
    return path


class Display(xharness.XServer):
    """One Xvfb screen of the harness's (autorepeat off, so a held key gives one press)."""

    def __init__(self, size="800x600"):
        super().__init__((size,))


def boot_template(path):
    """Boots a prefix at path for sessions to copy, with no display, and stops its wineserver."""
    wineprefix.remove(path)  # what an interrupted run left
    os.makedirs(path)
    # Should the run be killed before its cleanup, the template goes with it.
    wineprefix.arrange_cleanup(path + ".cleanup.pid", [
        sys.executable, "-B", os.path.abspath(__file__), "remove", path])
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    prefix = wineprefix.Prefix(path, env)
    try:
        prefix.start_server(PERSISTENT)
        prefix.boot()
    finally:
        prefix.kill_server()


def remove_template(path):
    wineprefix.cancel_cleanup(path + ".cleanup.pid")
    wineprefix.remove(path)


class Session:
    """The display, the prefix and the wineserver that one test file shares."""

    def __init__(self):
        self.server = None
        self.prefix = None
        self.path = processes.make_directory("kelvorinth-wineprefix-")
        try:
            self.server = Display()
            self.prefix = wineprefix.Prefix(self.path, self.server.env)
            self.env = self.prefix.env
            self.wine = self.prefix.loader
            template = os.environ.get("KELVORINTH_WINE_TEMPLATE")
            if template:
                self.prefix.copy_from(template)
            self.prefix.start_server(PERSISTENT)
            if not template:
                self.prefix.boot()
        except BaseException:
            self.stop()
            raise

    def kill_wineserver(self):
        if self.prefix:
            self.prefix.kill_server()

    def stop(self):
        self.kill_wineserver()
        if self.server:
            self.server.stop()
            self.server = None
        wineprefix.remove(self.path)
        processes.remove_directory(self.path)

    def run_wine(self, *args, timeout=TIMEOUT):
        return self.prefix.run(*args, timeout=timeout)

    def running_flag(self):
        """The system's screen-saver running flag, SPI_GETSCREENSAVERRUNNING, as 0 or 1."""
        return int(self.run_wine(_tool("KELVORINTH_WINE_PROBE")).strip())

    def clear_running_flag(self):
        """Clears the flag, which a program killed before its end leaves set."""
        self.run_wine(_tool("KELVORINTH_WINE_PROBE"), "clear")


_session = None


def session():
    """The test file's Session, started on first use and stopped at the end."""
    global _session
    if _session is None:
        _session = Session()
    return _session


def stop_session():
    global _session
    if _session is not None:
        _session.stop()
        _session = None


atexit.register(stop_session)


class Program(xharness.Program):
    """The Windows Kelvorinth.scr, copied into a fresh directory and run under Wine.

    ini, if given, is written byte for byte as Kelvorinth.ini beside the copy.
    pid is the wine loader's, which is also the process that shows the windows.
    """

    timeout = TIMEOUT

    def __init__(self, wine_session, *args, ini=None):
        self.session = wine_session
        self._copy(wine_session.server, ini)
        self.log = tempfile.TemporaryFile()
        self.process = processes.popen([wine_session.wine, self.path] + [str(a) for a in args],
                                       env=wine_session.env, cwd=self.directory,
                                       stdin=subprocess.DEVNULL, stdout=self.log,
                                       stderr=subprocess.STDOUT)

    def windows(self):
        """Ids of the program's viewable X windows (by _NET_WM_PID), in window-tree order."""
        found = self.server.run("xdotool", "search", "--onlyvisible", "--pid", str(self.pid),
                                check=False)
        return [int(w) for w in found.split()]

    def output(self):
        """What the program wrote (Wine's own messages among it), for failure messages."""
        self.log.seek(0)
        text = self.log.read().decode(errors="replace").strip()
        return "; output: " + text if text else ""

    def stop(self):
        super().stop()
        self.log.close()


class Host:
    """preview_host.exe under Wine: a framed Win32 window and its commands (see its source)."""

    def __init__(self, wine_session, width, height, x=0, y=0):
        self.process = processes.popen(
            [wine_session.wine, _tool("KELVORINTH_WINE_HOST"),
             str(width), str(height), str(x), str(y)],
            env=wine_session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.pipe = processes.CommandPipe(self.process, "preview_host", TIMEOUT)
        self.hwnd = int(self.pipe.line())

    def command(self, *words):
        """Sends one command; returns the lines before its "ok" (raises on "error")."""
        return self.pipe.command(*words)

    def fields(self, *words):
        """The one answer line of a command as a dict of its "name value" pairs."""
        [line] = self.command(*words)
        items = line.split()
        return {items[i]: int(items[i + 1]) for i in range(0, len(items), 2)}

    def children(self):
        [line] = self.command("children")
        return [] if line == "none" else [int(w) for w in line.split()]

    def wait_child(self, timeout=TIMEOUT):
        """The one child window of the host, once there is one."""
        found = wait_until(self.children, timeout)
        if not found or len(found) != 1:
            raise AssertionError("expected one child of the host, found %r" % found)
        return found[0]

    def stop(self):
        # It ends at the end of its input.
        if self.process.poll() is None:
            self.process.stdin.close()
        processes.stop_process(self.process, grace=TIMEOUT)
        self.process.stdout.close()


class WineTestCase(unittest.TestCase):
    """A TestCase on the file's Session whose programs and hosts stop when each test ends."""

    @property
    def session(self):
        return session()

    @property
    def server(self):
        return self.session.server

    def start_program(self, *args, ini=None):
        program = Program(self.session, *args, ini=ini)
        self.addCleanup(program.stop)
        return program

    def start_host(self, width=320, height=240, x=0, y=0):
        host = Host(self.session, width, height, x, y)
        self.addCleanup(host.stop)
        return host

    def assertEnds(self, program, code=0):
        """The program ends, with exit code code."""
        result = program.wait_exit()
        self.assertIsNotNone(result, "still running after %d s" % TIMEOUT)
        self.assertEqual(result, code, "exit code" + program.output())


def _stop_and_exit(signum, frame):
    # The wineserver first, so that it takes its Windows processes with it.
    if _session is not None:
        _session.kill_wineserver()
    processes.kill_all_and_exit(signum, frame)


def main():
    """Runs the calling test file's tests verbosely (use in if __name__ == "__main__")."""
    signal.signal(signal.SIGTERM, _stop_and_exit)  # as when ctest's timeout ends the test
    try:
        unittest.main(verbosity=2)
    finally:
        # Programs and hosts first, then the wineserver with the rest of the session.
        server = _session.prefix.server if _session and _session.prefix else None
        for process in reversed(list(processes.started)):
            if process is not server:
                processes.stop_process(process)
        stop_session()


if __name__ == "__main__":
    # wineharness.py boot|remove DIR: the template prefix that the test files copy.
    if len(sys.argv) != 3 or sys.argv[1] not in ("boot", "remove"):
        sys.exit("usage: wineharness.py boot|remove DIR")
    signal.signal(signal.SIGTERM, processes.kill_all_and_exit)
    (boot_template if sys.argv[1] == "boot" else remove_template)(sys.argv[2])
