#!/usr/bin/env bash
# Soak run, not part of CI: "/s" with 100 asteroids under its own Xvfb for
# 10 minutes, sampling the program's resident memory every 10 s, then reports
# how much it grew after the first minute (the target is flat).
#
#   bench/soak.sh [path/to/Kelvorinth.scr]
#
# SOAK_SECONDS, SOAK_INTERVAL and SOAK_WARMUP (s) change the run's length,
# the sampling period and the time before the baseline.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=${1:-build/Kelvorinth.scr}
duration=${SOAK_SECONDS:-600}
interval=${SOAK_INTERVAL:-10}
warmup=${SOAK_WARMUP:-60}
[ -x "$exe" ] || { echo "no executable at $exe (build first: scripts/test.sh)" >&2; exit 2; }

work=$(mktemp -d)
xvfb=
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    [ -n "$program" ] && wait "$program" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A copy of its own, so its Kelvorinth.ini is the one written here.
cp "$exe" "$work/Kelvorinth.scr"
printf '[General]\nColor=#00ff00\nAsteroid=100\n' >"$work/Kelvorinth.ini"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>"$work/display" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

DISPLAY=:$(cat "$work/display") "$work/Kelvorinth.scr" /s &
program=$!

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$program/status" 2>/dev/null; }

echo "time_s rss_kB"
start=$SECONDS
base=
last=
peak=0
while :; do
    now=$((SECONDS - start))
    value=$(rss) || true
    if [ -z "$value" ]; then
        echo "the program ended after ${now} s" >&2
        exit 1
    fi
    echo "$now $value"
    [ "$now" -ge "$warmup" ] && [ -z "$base" ] && base=$value
    [ "$value" -gt "$peak" ] && peak=$value
    last=$value
    [ "$now" -ge "$duration" ] && break
    sleep "$interval"
done

[ -n "$base" ] || { echo "the run ended before the warm-up did" >&2; exit 2; }
growth=$((last - base))
echo "RSS after ${warmup} s: ${base} kB; at ${duration} s: ${last} kB; peak ${peak} kB"
echo "growth after ${warmup} s: ${growth} kB" \
     "($(awk -v g="$growth" -v b="$base" 'BEGIN { printf "%.2f", 100 * g / b }') %)"
