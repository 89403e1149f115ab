#!/usr/bin/env bash
# Builds Kelvorinth.scr alone (no tests) and starts it: the settings dialog by
# default, or the mode given ("/s", "/p <window id>"). Without a display it
# runs the program under a temporary Xvfb for a few seconds and saves a
# capture of the screen.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run

build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    # Tests and benchmarks stay off in a new build folder; scripts/test.sh turns them on.
    echo "Configuring $build/"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DKELVORINTH_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kelvorinth_scr

. scripts/xserver.sh
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT

if [ -n "${DISPLAY:-}" ]; then
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        mkdir -m 700 "$work/runtime"
        export XDG_RUNTIME_DIR="$work/runtime"
    fi
    # Not exec: the trap removes the runtime folder once the program has ended.
    "$build/Kelvorinth.scr" "$@"
    exit
fi

capture=${CAPTURE:-$PWD/kelvorinth-capture.png}
start_xvfb "$work" 1280x800
"$build/Kelvorinth.scr" "$@" &
program=$!
status=0
if wait_viewable 60 "$program"; then
    sleep 3 # s: let the asteroids spread out
    import -window root "$capture"
    echo "No display here: ran under a temporary Xvfb; screen capture saved to $capture"
else
    echo "No window appeared (the program ended, or 60 s passed)" >&2
    status=1
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
exit $status
