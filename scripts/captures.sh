#!/usr/bin/env bash
# Remakes the README's pictures (docs/*.png) under a temporary Xvfb: the
# settings dialog and the full-screen saver, with their defaults (no
# Kelvorinth.ini), captured with ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kelvorinth_scr

. scripts/xserver.sh
work=$(mktemp -d)
program=
trap 'kill $program 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb "$work" 960x600
cp build/Kelvorinth.scr "$work/"

"$work/Kelvorinth.scr" &
program=$!
window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Settings$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "The settings dialog did not appear" >&2; exit 1; }
sleep 2 # s: let the asteroids spread out
import -window "$window" docs/settings-dialog.png
kill "$program"; wait "$program" 2>/dev/null || true

"$work/Kelvorinth.scr" /s &
program=$!
wait_viewable 30 "$program" || { echo "The saver did not appear" >&2; exit 1; }
sleep 3 # s: let the asteroids spread out
import -window root docs/full-screen.png
xdotool key Escape # any key ends the saver
wait "$program" 2>/dev/null || true
program=
echo "Saved docs/settings-dialog.png and docs/full-screen.png"
