#!/usr/bin/env bash
# Remakes the README's pictures (docs/*.png) under a temporary Xvfb: the
# settings dialog and the full-screen saver, with their defaults (no
# Kelvorinth.ini), captured with ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

work=$(mktemp -d)
cp build/Kelvorinth.scr "$work/"
Xvfb -displayfd 4 -screen 0 960x600x24 -noreset -nolisten tcp 4>"$work/display" 2>/dev/null &
xvfb=$!
program=
trap 'kill $program $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

"$work/Kelvorinth.scr" &
program=$!
window=
for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --name '^Settings$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
sleep 2 # s: let the asteroids spread out
import -window "$window" docs/settings-dialog.png
kill "$program"; wait "$program" 2>/dev/null || true

"$work/Kelvorinth.scr" /s &
program=$!
sleep 3
import -window root docs/full-screen.png
xdotool key Escape # any key ends the saver
wait "$program" 2>/dev/null || true
program=
echo "Saved docs/settings-dialog.png and docs/full-screen.png"
