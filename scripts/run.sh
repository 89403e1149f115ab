#!/usr/bin/env bash
# Builds and starts Kelvorinth.scr: the settings dialog by default, or the mode
# given ("/s", "/p <window id>"). Without a display it runs the program under a
# temporary Xvfb for a few seconds and saves a capture of the screen.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ -n "${DISPLAY:-}" ]; then
    exec build/Kelvorinth.scr "$@"
fi

capture=${CAPTURE:-$PWD/kelvorinth-capture.png}
displayfile=$(mktemp)
Xvfb -displayfd 4 -screen 0 1280x800x24 -noreset -nolisten tcp 4>"$displayfile" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$displayfile"' EXIT
for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$displayfile")
build/Kelvorinth.scr "$@" &
program=$!
sleep 4
import -window root "$capture"
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
echo "No display here: ran under a temporary Xvfb; screen capture saved to $capture"
