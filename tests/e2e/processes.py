"""What the end-to-end harness starts and must stop again, and its waits.

Every process started through popen and every directory made through
make_directory is noted here, so that a test file killed from outside
(kill_all_and_exit, its SIGTERM handler) leaves none behind.
"""

import os
import select
import shutil
import subprocess
import tempfile
import time

TIMEOUT = 30.0  # s; generous, since sanitizer builds start slowly

started = []
directories = []


def popen(*args, **kwargs):
    """subprocess.Popen, noted for kill_all_and_exit."""
    process = subprocess.Popen(*args, **kwargs)
    started.append(process)
    return process


def stop_process(process, grace=3.0):
    """Terminates the process if it still runs, and kills it after grace seconds."""
    if process in started:
        started.remove(process)
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def make_directory(prefix):
    """A fresh temporary directory, noted for kill_all_and_exit."""
    path = tempfile.mkdtemp(prefix=prefix)
    directories.append(path)
    return path


def remove_directory(path):
    """Removes a directory of make_directory's; safe to call twice."""
    shutil.rmtree(path, ignore_errors=True)
    if path in directories:
        directories.remove(path)


def kill_all_and_exit(signum, _frame):
    for process in reversed(started):
        if process.poll() is None:
            process.kill()
    for directory in directories:
        shutil.rmtree(directory, ignore_errors=True)
    os._exit(128 + signum)


def wait_until(predicate, timeout=TIMEOUT, interval=0.05):
    """Polls predicate until it returns something true; returns that, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def wait_for(get, expected, timeout=TIMEOUT, interval=0.05):
    """Polls get() until it returns expected; returns the last value it returned.

    For assertEqual(wait_for(get, expected), expected), which then shows what
    it was instead.
    """
    last = []

    def check():
        last[:] = [get()]
        return last[0] == expected
    wait_until(check, timeout, interval)
    return last[0]


class CommandPipe:
    """A test program's line protocol: a command a line on its input, answered on
    its output by lines up to "ok" (or one "error ..." line)."""

    def __init__(self, process, name, timeout=TIMEOUT):
        self.process = process
        self.name = name
        self.timeout = timeout
        self.pending = b""

    def line(self):
        """The next line of the program's output, without its end (LF, or a
        Windows C runtime's CR LF)."""
        deadline = time.monotonic() + self.timeout
        stream = self.process.stdout
        while b"\n" not in self.pending:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([stream], [], [], remaining)[0]:
                raise RuntimeError("%s gave no answer within %d s" % (self.name, self.timeout))
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                raise RuntimeError("%s ended" % self.name)
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.rstrip(b"\r").decode()

    def command(self, *words):
        """Sends one command; returns the lines before its "ok" (raises on "error")."""
        self.process.stdin.write((" ".join(str(w) for w in words) + "\n").encode())
        self.process.stdin.flush()
        lines = []
        while True:
            line = self.line()
            if line == "ok":
                return lines
            if line.startswith("error"):
                raise RuntimeError("%s %s: %s" % (self.name, words[0], line))
            lines.append(line)
