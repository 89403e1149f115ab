#!/usr/bin/env python3
"""Runs the Windows build's programs under Wine, inside an Xvfb.

A session is one X server and one Wine prefix for a whole test run, in a
folder of its own:

    wine.py start DIR   starts Xvfb on a free display, makes a fresh prefix
                        DIR/prefix, boots it and keeps its wineserver running;
                        writes DIR/session.env (NAME=value lines)
    wine.py stop DIR    wineserver -k for that prefix, stops the Xvfb and
                        removes the prefix
    wine.py run [--plain] EXE [ARG...]
                        runs EXE under Wine in the session that
                        KELVORINTH_WINE_SESSION names, or in one of its own
                        that lasts for this run only, and exits with EXE's
                        exit code. EXE is a QTest program: it writes its log to
                        a file (under Wine, QTest writes nothing to a
                        redirected standard output), which is printed after.
                        --plain runs any other program, its output as it is.
                        With KELVORINTH_WINE_DPI set, the program sees that
                        system dpi (the display scaling of Windows' settings)
                        instead of 96.

CTest runs `start` and `stop` as the fixture wine_session, and `run` is the
build's CMAKE_CROSSCOMPILING_EMULATOR. Other tests read DIR/session.env, or
import this file and call Session.load(DIR): its `environment` has DISPLAY,
WINEPREFIX, WINELOADER (the wine64 loader), WINESERVER and WINEDEBUG=-all.
Should the process that ran `start` (CTest) end before `stop`, as when the
run is killed, the session is stopped then. The prefix itself, its server
and what they leave under /tmp are wineprefix.py's.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
import processes  # noqa: E402
import wineprefix  # noqa: E402
import xserver  # noqa: E402

SCREEN = '1280x1024x24'
# What session.env holds, for other programs of the run.
VARIABLES = ('DISPLAY', 'WINEPREFIX', 'WINELOADER', 'WINESERVER', 'WINEDEBUG', 'WINEDLLOVERRIDES')


class Session:
    def __init__(self, directory, prefix):
        self.directory = directory
        self.prefix = prefix

    @staticmethod
    def load(directory):
        environment = dict(os.environ)
        with open(os.path.join(directory, 'session.env')) as f:
            for line in f:
                name, _, value = line.rstrip('\n').partition('=')
                environment[name] = value
        return Session(directory, wineprefix.Prefix(environment['WINEPREFIX'], environment))

    @property
    def environment(self):
        return self.prefix.env

    @property
    def loader(self):
        return self.prefix.loader

    @staticmethod
    def start(directory):
        """A new session in directory, which is emptied first."""
        stop(directory)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        # Should the run be killed before its cleanup, the session goes with it.
        wineprefix.arrange_cleanup(os.path.join(directory, 'cleanup.pid'),
                                   [sys.executable, '-B', os.path.abspath(__file__), 'stop',
                                    directory])
        log = open(os.path.join(directory, 'session.log'), 'ab')
        # Nothing of the session keeps the caller's output open: CTest waits
        # for that to close before it counts a test as done.
        detached = dict(stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        try:
            xvfb, display = xserver.start_display_server(
                ['Xvfb', '-screen', '0', SCREEN, '-nolisten', 'tcp', '-noreset'],
                timeout=60, **detached)
            with open(os.path.join(directory, 'xvfb.pid'), 'w') as f:
                f.write('%d\n' % xvfb.pid)
            prefix = wineprefix.Prefix(os.path.join(directory, 'prefix'),
                                       dict(os.environ, DISPLAY=display))
            with open(os.path.join(directory, 'session.env'), 'w') as f:
                f.writelines('%s=%s\n' % (name, prefix.env[name]) for name in VARIABLES)
            # One server for the whole run, kept until stop: every program of
            # the run then finds the booted prefix ready.
            prefix.start_server(**detached)
            prefix.boot()
            return Session(directory, prefix)
        except BaseException:
            stop(directory)
            raise

    def run(self, program, arguments, qtest=True, timeout=None, dpi=None):
        """Runs program under Wine; its exit code, its output printed."""
        if not dpi:
            return self._run(program, arguments, qtest, timeout)
        # Read by every program as it starts; the tests take turns, so no
        # other one sees it before it is taken back.
        desktop = r'HKCU\Control Panel\Desktop'
        self.prefix.run('reg', 'add', desktop, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', str(dpi),
                        '/f')
        try:
            return self._run(program, arguments, qtest, timeout)
        finally:
            self.prefix.run('reg', 'delete', desktop, '/v', 'LogPixels', '/f')

    def _run(self, program, arguments, qtest, timeout):
        with tempfile.TemporaryDirectory(prefix='wine-run.') as scratch:
            output = os.path.join(scratch, 'output.txt')
            log = os.path.join(scratch, 'qtest.txt')
            command = [self.loader, program] + arguments
            if qtest:
                command += ['-o', log + ',txt']
            with open(output, 'wb') as f:
                # The output goes to a file: a process that Wine starts for
                # the program may outlive it and keep a pipe open.
                child = subprocess.Popen(command, env=self.environment, stdin=subprocess.DEVNULL,
                                         stdout=f, stderr=subprocess.STDOUT)
                # Stopped with us (CTest's time-out), not left on the screen
                # for the next test.
                for number in (signal.SIGTERM, signal.SIGINT):
                    signal.signal(number, lambda *_: child.kill())
                try:
                    code = child.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    child.kill()
                    code = child.wait()
            for path in (output, log):
                if os.path.exists(path):
                    with open(path, 'rb') as f:
                        sys.stdout.buffer.write(f.read())
            if qtest and not os.path.exists(log):
                print('wine.py: %s wrote no test log' % program)
            if code != 0:
                print('wine.py: %s ended with exit code %d' % (program, code))
            sys.stdout.flush()
            return code


def is_our_xvfb(pid):
    """Whether pid is still the session's Xvfb, and not yet a zombie."""
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            command = f.read().split(b'\0')
        with open('/proc/%d/stat' % pid) as f:
            state = f.read().rpartition(')')[2].split()[0]
    except OSError:
        return False
    return os.path.basename(command[0]) == b'Xvfb' and b'-displayfd' in command and state != 'Z'


def stop(directory):
    """Ends the session in directory, if there is one; harmless twice."""
    wineprefix.cancel_cleanup(os.path.join(directory, 'cleanup.pid'))
    if os.path.exists(os.path.join(directory, 'session.env')):
        # Ends every program in the prefix, then the server itself.
        Session.load(directory).prefix.kill_server()
    pid_file = os.path.join(directory, 'xvfb.pid')
    if os.path.exists(pid_file):
        with open(pid_file) as f:
            pid = int(f.read())
        os.remove(pid_file)
        if is_our_xvfb(pid):
            os.kill(pid, signal.SIGTERM)
            if not processes.wait_until(lambda: not is_our_xvfb(pid), 30):
                raise SystemExit('wine.py: Xvfb (pid %d) did not end' % pid)
    wineprefix.remove(os.path.join(directory, 'prefix'))


def main(arguments):
    if len(arguments) == 2 and arguments[0] == 'start':
        Session.start(arguments[1])
        return 0
    if len(arguments) == 2 and arguments[0] == 'stop':
        stop(arguments[1])
        return 0
    if len(arguments) >= 2 and arguments[0] == 'run':
        qtest = arguments[1] != '--plain'
        program_arguments = arguments[1:] if qtest else arguments[2:]
        if not program_arguments:
            return usage()
        program, rest = program_arguments[0], program_arguments[1:]
        dpi = os.environ.get('KELVORINTH_WINE_DPI')
        directory = os.environ.get('KELVORINTH_WINE_SESSION')
        if directory:
            return Session.load(directory).run(program, rest, qtest, dpi=dpi)
        with tempfile.TemporaryDirectory(prefix='wine-session.') as own:
            try:
                return Session.start(own).run(program, rest, qtest, dpi=dpi)
            finally:
                stop(own)
    return usage()


def usage():
    print(__doc__.split('\n\n')[1], file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
