"""A Wine prefix of the tests' own: booted, served by its wineserver, and removed again.

The one place that knows how Debian's Wine (package wine64) is laid out: its
loader /usr/lib/wine/wine64 and its server /usr/lib/wine/wineserver64 are not
on PATH, and each wineserver keeps its socket in a folder under /tmp that
outlives it: upstream Wine in /tmp/.wine-<uid>/server-<dev>-<inode>, Debian's
in a folder of a random name that the prefix's file "wineserver" names.
tests/wine/wine.py (the unit tests' one session a run) and
tests/wine-e2e/wineharness.py (a prefix for each end-to-end file) use it.

KELVORINTH_WINE and KELVORINTH_WINESERVER, where set, name another loader and
server.

A CTest fixture that leaves a prefix (and its server) for later tests hands
its removal to arrange_cleanup too: CTest runs no cleanup fixture when it is
killed itself.
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import processes  # noqa: E402

LOADERS = ("/usr/lib/wine/wine64", "wine64", "wine")
SERVERS = ("/usr/lib/wine/wineserver64", "wineserver64", "wineserver")
# s; a Wine process takes seconds to start on a busy machine, and a prefix far longer.
TIMEOUT = 90.0
BOOT_TIMEOUT = 600.0
# The process that started this one (CTest), taken as early as can be: once it
# has ended, this process's parent is another (init, or a subreaper).
PARENT = os.getppid()


def find(variable, candidates):
    """The program that the environment variable names, else the first of candidates found."""
    path = os.environ.get(variable)
    if path:
        if not os.path.isfile(path):
            raise RuntimeError("%s names no program: %s" % (variable, path))
        return path
    for name in candidates:
        path = shutil.which(name)
        if path:
            return path
    raise RuntimeError("none of %s found (package wine64)" % ", ".join(candidates))


def server_folders(path):
    """(socket folder, the folder that holds it) of each place where a wineserver of the
    prefix at path keeps its socket; none once the prefix is gone."""
    try:
        status = os.stat(path)
    except OSError:
        return []
    name = "server-%x-%x" % (status.st_dev, status.st_ino)
    holders = [".wine-%d" % os.getuid()]
    try:
        with open(os.path.join(path, "wineserver")) as file:
            holders.append(file.read().strip())
    except OSError:
        pass
    holders = [h for h in holders if h and "/" not in h and h not in (".", "..")]
    return [(os.path.join(base, holder, name), os.path.join(base, holder))
            for base in sorted({tempfile.gettempdir(), "/tmp"}) for holder in holders]


def remove_server_folders(path):
    """Removes what the ended wineservers of the prefix at path left under /tmp."""
    for folder, holder in server_folders(path):
        shutil.rmtree(folder, ignore_errors=True)
        try:
            os.rmdir(holder)
        except OSError:
            pass  # not empty: another prefix's server is in it


def remove(path):
    """Removes the prefix at path, once its server has ended, and its folders under /tmp."""
    remove_server_folders(path)
    shutil.rmtree(path, ignore_errors=True)


class Prefix:
    """The Wine prefix at path (made if need be), and its wineserver once started here.

    env is the environment of the programs run in it, with Wine's own
    variables for the prefix added.
    """

    def __init__(self, path, env):
        self.path = path
        self.loader = find("KELVORINTH_WINE", LOADERS)
        self.wineserver = find("KELVORINTH_WINESERVER", SERVERS)
        self.env = dict(env, WINEPREFIX=path, WINELOADER=self.loader,
                        WINESERVER=self.wineserver, WINEDEBUG="-all",
                        # No Mono or Gecko: neither is installed, and asking for
                        # them would open a dialog that nobody answers.
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        # A platform that the Windows toolkit lacks, or a 32-bit prefix.
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WINEARCH"):
            self.env.pop(name, None)
        self.server = None

    def copy_from(self, template):
        """Fills the prefix with a copy of the booted prefix template."""
        os.makedirs(self.path, exist_ok=True)
        # --reflink where the file system can; a plain copy of ~700 MB elsewhere.
        subprocess.run(["cp", "-a", "--reflink=auto", template + "/.", self.path],
                       check=True, timeout=BOOT_TIMEOUT)
        # Without it the copy's server makes a socket folder of its own rather
        # than one in the template's, so that each can go with its prefix.
        try:
            os.remove(os.path.join(self.path, "wineserver"))
        except FileNotFoundError:
            pass

    def start_server(self, persistent=None, **options):
        """Starts the prefix's wineserver and returns once it takes connections.

        It stays persistent seconds after the last program in the prefix has
        ended, or with None until kill_server. options go to Popen (its input
        and output are null unless they say otherwise).
        """
        os.makedirs(self.path, exist_ok=True)
        for stream in ("stdin", "stdout", "stderr"):
            options.setdefault(stream, subprocess.DEVNULL)
        # In the foreground: a process of ours, which a kill of ours takes too.
        self.server = processes.popen(
            [self.wineserver, "-f", "-p" if persistent is None else "-p%d" % persistent],
            env=self.env, **options)

        def ready():
            return self.server.poll() is not None or any(
                os.path.exists(os.path.join(folder, "socket"))
                for folder, _ in server_folders(self.path))
        if not processes.wait_until(ready, TIMEOUT) or self.server.poll() is not None:
            raise RuntimeError("wineserver did not start (%s)" % self.server.poll())

    def kill_server(self):
        """Ends every program in the prefix, then its wineserver (wineserver -k), and
        removes the server's socket folder; safe to call twice, or with no server."""
        try:
            subprocess.run([self.wineserver, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            pass
        if self.server is not None:
            processes.stop_process(self.server, grace=30)
            self.server = None
        remove_server_folders(self.path)

    def run(self, *args, timeout=TIMEOUT):
        """Runs a Windows program to its end; returns its standard output (CR LF taken out).

        The output goes through a file, not a pipe: the system processes that
        the first program of a session starts inherit it and outlive the program.
        """
        with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
            code = subprocess.run([self.loader] + [str(a) for a in args], env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=output, stderr=errors,
                                  timeout=timeout).returncode
            output.seek(0)
            errors.seek(0)
            text = output.read().decode(errors="replace").replace("\r\n", "\n")
            if code != 0:
                raise RuntimeError("%s ended with %d: %s %s" % (
                    args[0], code, text, errors.read().decode(errors="replace")))
        return text

    def boot(self):
        """Makes the prefix's Windows (wineboot -i) with its server running."""
        self.run("wineboot", "-i", timeout=BOOT_TIMEOUT)
        # A program that crashes ends with its exit code, without the crash
        # dialog that would wait for a click.
        self.run("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                 "/t", "REG_DWORD", "/d", "0", "/f")


def arrange_cleanup(pid_file, command):
    """Has command run once the process that started this one (CTest) has ended,
    unless cancel_cleanup(pid_file) comes first; at once if it has ended already."""
    parent = PARENT if os.getppid() == PARENT else 0
    watcher = subprocess.Popen(
        [sys.executable, "-B", os.path.abspath(__file__), "after", str(parent), pid_file]
        + command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, start_new_session=True)
    with open(pid_file, "w") as file:
        file.write("%d\n" % watcher.pid)


def cancel_cleanup(pid_file):
    """Ends the watcher of arrange_cleanup, if it still waits: the cleanup is done otherwise."""
    pid = _watcher(pid_file)
    if pid is not None:
        os.remove(pid_file)
        os.kill(pid, signal.SIGTERM)


def _watcher(pid_file):
    """The pid in pid_file if it is still a watcher's, and not a process that got its number since."""
    try:
        with open(pid_file) as file:
            pid = int(file.read())
        with open("/proc/%d/cmdline" % pid, "rb") as file:
            command = file.read().split(b"\0")
    except (OSError, ValueError):
        return None
    return pid if command[2:4] == [os.path.abspath(__file__).encode(), b"after"] else None


def _after(pid, pid_file, command):
    try:
        process = os.pidfd_open(pid) if pid > 1 else None
    except ProcessLookupError:
        process = None  # ended already
    if process is not None:
        select.select([process], [], [])
    if _watcher(pid_file) == os.getpid():
        os.remove(pid_file)
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    # wineprefix.py after PID PIDFILE COMMAND...: what arrange_cleanup starts.
    if len(sys.argv) < 5 or sys.argv[1] != "after":
        sys.exit("usage: wineprefix.py after PID PIDFILE COMMAND...")
    _after(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
