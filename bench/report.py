#!/usr/bin/env python3
"""Runs every benchmark of the saver and prints one table of the results.

The draw step is timed in-process by the Google Benchmark executable beside
its floors. The whole saver (the counting build of Kelvorinth.scr, "/s") runs
under its own Xvfb per measurement, beside floor programs that every 40 ms
fill a black image, draw the saver's asteroids into it as the saver draws
them (or none, for the bare floors) and paint it: CPU seconds per second and
the X server's, peak resident memory, and frames painted per second.

The targets are set against the floors that draw the asteroids: what the
saver's drawing itself costs is theirs too, so the ratio shows what the
saver's own code adds. The bare floors show what the drawing costs.

Called by bench/run, which builds the executables first.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SIZES = [(1920, 1080), (3840, 2160)]
COUNTS = [10, 100]
CLOCK_TICK = os.sysconf("SC_CLK_TCK")

# The targets, for every size and count: the draw step and the process CPU
# over the floor that draws the same asteroids.
DRAW_TARGET = 1.05
CPU_TARGET = 1.05
RSS_TARGET_MB = 10.0
FPS_TARGET = 24.5


def size_name(size):
    return "%dx%d" % size


# Draw step -----------------------------------------------------------------

def run_drawstep(executable, repetitions, min_time):
    """Medians over repetitions of each benchmark's counters: the subject's
    ms per iteration, and each floor's ms and the subject's ratio to it, all
    timed in turns."""
    command = [
        executable,
        "--benchmark_format=json",
        "--benchmark_repetitions=%d" % repetitions,
        "--benchmark_report_aggregates_only=true",
        "--benchmark_min_time=%g" % min_time,
    ]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("%s ended with %d:\n%s" % (executable, result.returncode, result.stderr))
    medians = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("error_occurred"):
            sys.exit("%s: %s" % (entry["name"], entry.get("error_message", "failed")))
        if entry.get("aggregate_name", "median") == "median":
            name = entry.get("run_name", entry["name"]).replace("/manual_time", "")
            medians[name] = entry
    return medians


def drawstep_rows(medians):
    rows = []
    for size in SIZES:
        s = size_name(size)
        for count in COUNTS:
            entry = medians["drawFrame/%s/%d" % (s, count)]
            rows.append(counter_row("draw step, ms", s, count, entry,
                                    "asteroids", "fill+asteroids", DRAW_TARGET,
                                    [("fill", "fill")]))
        for count in COUNTS:
            entry = medians["drawFrame+paint/%s/%d" % (s, count)]
            rows.append(counter_row("draw step + paint, ms", s, count, entry,
                                    "asteroids", "fill+asteroids+drawImage", None,
                                    [("fill", "fill+drawImage")]))
        entry = medians["drawImage.argb32/%s" % s]
        rows.append(counter_row("fill+drawImage ARGB32, ms", s, "-", entry,
                                "rgb32", "the same from RGB32", None))
    return rows


# Whole process ---------------------------------------------------------------

class XServer:
    def __init__(self, size):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % size,
             "-noreset", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def cpu_seconds(pid):
    """Time on a CPU of all the process's threads, to the nanosecond from
    schedstat: a few seconds of a light process are only a few dozen clock
    ticks. Where the kernel keeps no schedstat, user plus system time in ticks."""
    tasks = "/proc/%d/task" % pid
    if os.path.exists(os.path.join(tasks, str(pid), "schedstat")):
        total = 0
        for task in os.listdir(tasks):
            try:
                with open(os.path.join(tasks, task, "schedstat")) as stat:
                    total += int(stat.read().split()[0])
            except FileNotFoundError:
                pass  # a thread that ended meanwhile
        return total / 1e9
    with open("/proc/%d/stat" % pid) as stat:
        # Fields after the command name, which may hold spaces: utime, stime are 14, 15.
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def wait_for_window(display, size, process, timeout=20):
    """Until a window of the screen's size is mapped, so that start-up stays out."""
    wanted = "%dx%d+0+0" % size
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("program ended before its window showed")
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                              text=True, env=dict(os.environ, DISPLAY=display)).stdout
        if wanted in tree:
            return
        time.sleep(0.1)
    raise RuntimeError("no full-screen window within %d s" % timeout)


def measure(command, size, seconds, workdir):
    server = XServer(size)
    env = dict(os.environ, DISPLAY=server.display, XDG_RUNTIME_DIR=workdir)
    env.pop("QT_QPA_PLATFORM", None)
    stderr_path = os.path.join(workdir, "stderr")
    try:
        with open(stderr_path, "w") as stderr:
            program = subprocess.Popen(command, cwd=workdir, env=env,
                                       stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            wait_for_window(server.display, size, program)
            time.sleep(1.0)  # the first frames and the layout settle
            start, cpu0, xcpu0 = time.monotonic_ns(), cpu_seconds(program.pid), \
                cpu_seconds(server.process.pid)
            time.sleep(seconds)
            end, cpu1, xcpu1 = time.monotonic_ns(), cpu_seconds(program.pid), \
                cpu_seconds(server.process.pid)
            rss = peak_rss_mb(program.pid)
            # Ends as a user ends the saver: a mouse button press on its window.
            subprocess.run(["xdotool", "click", "1"], env=env, check=True)
            program.wait(timeout=20)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    finally:
        server.stop()
    paints = 0
    with open(stderr_path) as stderr:
        for line in stderr:
            if line.startswith("kelvorinth-paint "):
                if start <= int(line.split()[1]) < end:
                    paints += 1
    elapsed = (end - start) / 1e9
    return {
        "elapsed": elapsed,
        "cpu": cpu1 - cpu0,
        "xcpu": xcpu1 - xcpu0,
        "paints": paints,
        "rss": rss,
        "exit": program.returncode,
    }


def combine(parts):
    """One figure per program from its rounds: rates over the whole time
    measured, the highest peak, the first failing exit status; and the CPU
    rate of each round, to show how far the rounds lie apart."""
    elapsed = sum(part["elapsed"] for part in parts)
    return {
        "cpu": sum(part["cpu"] for part in parts) / elapsed,
        "cpu_rounds": [part["cpu"] / part["elapsed"] for part in parts],
        "xcpu": sum(part["xcpu"] for part in parts) / elapsed,
        "fps": sum(part["paints"] for part in parts) / elapsed,
        "rss": max(part["rss"] for part in parts),
        "exit": next((part["exit"] for part in parts if part["exit"] != 0), 0),
    }


# The bare floors, each with its own command-line arguments: they show what
# the drawing costs. "floor" is a bare widget, which lets the toolkit fill its
# background before every paint; "floor/opaque" is the least that any such
# program does; "floor/argb32" adds the saver's image format.
BARE_FLOORS = [
    ("floor", ["rgb32", "bare"]),
    ("floor/opaque", ["rgb32", "opaque"]),
    ("floor/argb32", ["argb32", "opaque"]),
]


def drawing_floor(count):
    """The floor that the targets are set against: floor/argb32 plus the
    saver's asteroids, drawn as the saver draws them."""
    return "floor/asteroids/%d" % count, ["argb32", "opaque", str(count)]


def run_processes(build, seconds, rounds, sizes, counts):
    """Every program in turn, round after round, so that a machine that gets
    busier or quieter meanwhile weighs on the saver and its floors alike. The
    saver runs next to the floor that draws its asteroids, first in one round
    and second in the next."""
    saver = os.path.join(build, "bench", "counted", "Kelvorinth.scr")
    floor = os.path.join(build, "bench", "kelvorinth_bench_floor")
    parts = {}
    runs = []
    for size in sizes:
        runs += [(size, name, [floor] + arguments, None) for name, arguments in BARE_FLOORS]
        for count in counts:
            name, arguments = drawing_floor(count)
            runs += [(size, name, [floor] + arguments, None),
                     (size, "saver/%d" % count, None, count)]
    for round_number in range(rounds):
        ordered = runs if round_number % 2 == 0 else list(reversed(runs))
        for size, name, command, count in ordered:
            workdir = tempfile.mkdtemp(prefix="kelvorinth-bench-")
            os.chmod(workdir, 0o700)
            try:
                if count is not None:
                    # A copy of its own, so that its settings file sets the count.
                    copy = os.path.join(workdir, "Kelvorinth.scr")
                    shutil.copy2(saver, copy)
                    with open(os.path.join(workdir, "Kelvorinth.ini"), "w") as ini:
                        ini.write("[General]\nColor=#00ff00\nAsteroid=%d\n" % count)
                    command = [copy, "/s"]
                print("  round %d: %s %s ..." % (round_number + 1, name, size_name(size)),
                      file=sys.stderr, flush=True)
                parts.setdefault((name, size), []).append(
                    measure(command, size, seconds / rounds, workdir))
            finally:
                shutil.rmtree(workdir, ignore_errors=True)
    return {key: combine(value) for key, value in parts.items()}


def process_rows(results, sizes, counts):
    rows = []
    for size in sizes:
        s = size_name(size)
        bare = [(name, results[(name, size)]) for name, _ in BARE_FLOORS]
        for count in counts:
            saver = results[("saver/%d" % count, size)]
            floor = results[(drawing_floor(count)[0], size)]
            label = "floor/asteroids"
            row = ratio_row("CPU, s/s", s, count, saver["cpu"], floor["cpu"], label, CPU_TARGET,
                            [(saver["cpu"], other["cpu"], name) for name, other in bare])
            # Each round ran the saver right beside this floor.
            spread = [a / b if b else float("inf")
                      for a, b in zip(saver["cpu_rounds"], floor["cpu_rounds"])]
            row[-1] = "rounds %.2f-%.2fx; %s" % (min(spread), max(spread), row[-1])
            rows.append(row)
            rows.append(ratio_row("X server CPU, s/s", s, count, saver["xcpu"], floor["xcpu"],
                                  label, None,
                                  [(saver["xcpu"], other["xcpu"], name)
                                   for name, other in bare]))
            extra = saver["rss"] - floor["rss"]
            rows.append(["peak RSS, MB", s, count, "%.1f" % saver["rss"],
                         "%.1f %s" % (floor["rss"], label), "%+.1f" % extra,
                         "<=+%g" % RSS_TARGET_MB, met(extra <= RSS_TARGET_MB),
                         also([(saver["rss"] - other["rss"], other["rss"], name)
                               for name, other in bare], "%+.1f")])
            rows.append(["frames/s", s, count, "%.2f" % saver["fps"],
                         "%.2f %s" % (floor["fps"], label), "", ">=%g" % FPS_TARGET,
                         met(saver["fps"] >= FPS_TARGET),
                         "; ".join("%s %.2f" % (name, other["fps"]) for name, other in bare)])
    return rows


def failures(results):
    return ["%s at %s ended with %s" % (name, size_name(size), result["exit"])
            for (name, size), result in results.items() if result["exit"] != 0]


# Table ---------------------------------------------------------------------

def met(ok):
    return "yes" if ok else "NO"


def counter_row(what, size, count, entry, floor, floor_name, target, others=()):
    """The median ratio stands as measured: it is not the ratio of the medians.
    floor and each of others are counter prefixes of the benchmark's floors."""
    ratio = entry[floor + "_ratio"]
    return [what, size, count, "%.3f" % entry["ms"],
            "%.3f %s" % (entry[floor + "_ms"], floor_name),
            "%.2fx" % ratio, "<=%.2fx" % target if target else "",
            met(ratio <= target) if target else "",
            also([(entry[key + "_ratio"], entry[key + "_ms"], name) for key, name in others],
                 "%.2fx")]


def also(comparisons, form):
    return "; ".join((form + " %s %.3g") % (value, name, floor)
                     for value, floor, name in comparisons)


def ratio_row(what, size, count, value, floor, floor_name, target, others=()):
    ratio = value / floor if floor else float("inf")
    return [what, size, count, "%.3f" % value, "%.3f %s" % (floor, floor_name),
            "%.2fx" % ratio, "<=%.2fx" % target if target else "",
            met(ratio <= target) if target else "",
            also([(v / f if f else float("inf"), f, name) for v, f, name in others], "%.2fx")]


def print_table(rows):
    header = ["measurement", "size", "asteroids", "saver", "floor", "ratio", "target", "met",
              "beside: the bare floors (CPU: the rounds' spread)"]
    rows = [header] + [[str(cell) for cell in row] for row in rows]
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for index, row in enumerate(rows):
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
        if index == 0:
            print("  ".join("-" * width for width in widths))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory")
    parser.add_argument("--seconds", type=float, default=10.0,
                        help="seconds measured of each program (default 10)")
    parser.add_argument("--rounds", type=int, default=4,
                        help="rounds that share those seconds (default 4)")
    parser.add_argument("--repetitions", type=int, default=7,
                        help="repetitions of each draw-step benchmark (default 7)")
    parser.add_argument("--min-time", type=float, default=0.3,
                        help="seconds of each draw-step repetition (default 0.3)")
    parser.add_argument("--only", choices=["drawstep", "process"],
                        help="run one half only")
    parser.add_argument("--sizes", default="1920x1080,3840x2160",
                        help="screen sizes of the whole-process runs")
    parser.add_argument("--counts", default="10,100",
                        help="asteroid counts of the whole-process runs")
    args = parser.parse_args()
    sizes = [tuple(int(n) for n in size.split("x")) for size in args.sizes.split(",")]
    counts = [int(count) for count in args.counts.split(",")]
    args.build = os.path.abspath(args.build)

    rows = []
    if args.only != "process":
        print("draw step ...", file=sys.stderr, flush=True)
        executable = os.path.join(args.build, "bench", "kelvorinth_bench_drawstep")
        rows += drawstep_rows(run_drawstep(executable, args.repetitions, args.min_time))
    if args.only != "drawstep":
        print("whole process, %g s each in %d rounds ..." % (args.seconds, args.rounds),
              file=sys.stderr, flush=True)
        results = run_processes(args.build, args.seconds, args.rounds, sizes, counts)
        rows += process_rows(results, sizes, counts)
        failed = failures(results)
    else:
        failed = []
    print_table(rows)
    for failure in failed:
        print("failed: " + failure, file=sys.stderr)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
