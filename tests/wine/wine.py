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
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LOADERS = ['/usr/lib/wine/wine64', 'wine64', 'wine']
SERVERS = ['/usr/lib/wine/wineserver64', 'wineserver64', 'wineserver']
SCREEN = '1280x1024x24'
BOOT_SECONDS = 300


def find(candidates):
    for name in candidates:
        path = shutil.which(name)
        if path:
            return path
    raise SystemExit('wine.py: none of %s found (package wine64)' % ', '.join(candidates))


def start_xvfb(detached):
    """Xvfb on a display that it picks itself, once it takes connections."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', SCREEN,
                             '-nolisten', 'tcp', '-noreset'], pass_fds=(write_end,), **detached)
    os.close(write_end)
    number = b''
    deadline = time.monotonic() + 60
    while not number.endswith(b'\n') and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.endswith(b'\n'):
        xvfb.kill()
        raise SystemExit('wine.py: Xvfb gave no display number (its log is in the session folder)')
    return int(number), xvfb


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit('wine.py: %s' % what)
        time.sleep(0.1)


class Session:
    def __init__(self, directory, environment):
        self.directory = directory
        self.environment = environment

    @staticmethod
    def load(directory):
        environment = dict(os.environ)
        with open(os.path.join(directory, 'session.env')) as f:
            for line in f:
                name, _, value = line.rstrip('\n').partition('=')
                environment[name] = value
        return Session(directory, environment)

    @property
    def loader(self):
        return self.environment['WINELOADER']

    @staticmethod
    def start(directory):
        """A new session in directory, which is emptied first."""
        stop(directory)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        log = open(os.path.join(directory, 'session.log'), 'ab')
        # Nothing of the session keeps the caller's output open: CTest waits
        # for that to close before it counts a test as done.
        detached = dict(stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)

        number, xvfb = start_xvfb(detached)
        with open(os.path.join(directory, 'xvfb.pid'), 'w') as f:
            f.write('%d\n' % xvfb.pid)
        try:
            return Session._boot(directory, number, detached)
        except BaseException:
            stop(directory)
            raise

    @staticmethod
    def _boot(directory, number, detached):
        environment = {
            'DISPLAY': ':%d' % number,
            'WINEPREFIX': os.path.join(directory, 'prefix'),
            'WINELOADER': find(LOADERS),
            'WINESERVER': find(SERVERS),
            'WINEDEBUG': '-all',
            # No Mono or Gecko: neither is installed, and asking for them
            # would open a dialog that nobody answers.
            'WINEDLLOVERRIDES': 'mscoree,mshtml=',
        }
        with open(os.path.join(directory, 'session.env'), 'w') as f:
            f.writelines('%s=%s\n' % item for item in environment.items())
        session = Session.load(directory)
        # The server wants the prefix's folder to exist; wineboot fills it.
        os.mkdir(environment['WINEPREFIX'])

        # One server for the whole run, kept until stop: every program of the
        # run then finds the booted prefix ready.
        subprocess.run([session.environment['WINESERVER'], '-p'], env=session.environment,
                       check=True, **detached)
        subprocess.run([session.loader, 'wineboot', '-i'], env=session.environment,
                       check=True, timeout=BOOT_SECONDS, **detached)
        # A program that crashes ends with its exit code, without the crash
        # dialog that would wait for a click.
        session.wine('reg', 'add', r'HKCU\Software\Wine\WineDbg', '/v', 'ShowCrashDialog',
                     '/t', 'REG_DWORD', '/d', '0', '/f')
        return session

    def wine(self, *arguments):
        """Runs one of Wine's own programs in the session, quietly."""
        subprocess.run([self.loader] + list(arguments), env=self.environment,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=BOOT_SECONDS)

    def run(self, program, arguments, qtest=True, timeout=None, dpi=None):
        """Runs program under Wine; its exit code, its output printed."""
        if not dpi:
            return self._run(program, arguments, qtest, timeout)
        # Read by every program as it starts; the tests take turns, so no
        # other one sees it before it is taken back.
        desktop = r'HKCU\Control Panel\Desktop'
        self.wine('reg', 'add', desktop, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', str(dpi), '/f')
        try:
            return self._run(program, arguments, qtest, timeout)
        finally:
            self.wine('reg', 'delete', desktop, '/v', 'LogPixels', '/f')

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


def server_folders(prefix):
    """The wineserver's folder for prefix, and the folder that holds it.

    Upstream Wine keeps it in /tmp/.wine-<uid>; Debian's in a folder of a
    random name that the prefix's file "wineserver" names.
    """
    try:
        status = os.stat(prefix)
    except OSError:
        return []
    name = 'server-%x-%x' % (status.st_dev, status.st_ino)
    holders = ['.wine-%d' % os.getuid()]
    try:
        with open(os.path.join(prefix, 'wineserver')) as f:
            holders.append(f.read().strip())
    except OSError:
        pass
    temporary = {tempfile.gettempdir(), '/tmp'}
    return [(os.path.join(base, holder, name), os.path.join(base, holder))
            for base in sorted(temporary) for holder in holders if holder]


def stop(directory):
    """Ends the session in directory, if there is one; harmless twice."""
    prefix = os.path.join(directory, 'prefix')
    folders = server_folders(prefix)
    env_file = os.path.join(directory, 'session.env')
    if os.path.exists(env_file):
        session = Session.load(directory)
        # Ends every program in the prefix, then the server itself.
        subprocess.run([session.environment['WINESERVER'], '-k'], env=session.environment,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    pid_file = os.path.join(directory, 'xvfb.pid')
    if os.path.exists(pid_file):
        with open(pid_file) as f:
            pid = int(f.read())
        os.remove(pid_file)
        if is_our_xvfb(pid):
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not is_our_xvfb(pid), 30, 'Xvfb (pid %d) did not end' % pid)
    shutil.rmtree(prefix, ignore_errors=True)
    # The ended server leaves its folder behind.
    for folder, holder in folders:
        shutil.rmtree(folder, ignore_errors=True)
        try:
            os.rmdir(holder)
        except OSError:
            pass  # not empty: another prefix's server is in it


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
