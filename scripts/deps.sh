#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, asking apt only for those
# that are missing, with one package-list update at most.
#
#   scripts/deps.sh [run] [test] [windows]
#
#   run      build and start the program (the default)
#   test     build and run every test and benchmark on Linux
#   windows  cross-build the Windows program and run it under Wine
set -euo pipefail

run=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev libqt5x11extras5-dev libxcb1-dev libxcb-screensaver0-dev
    # Only without a display: the temporary X server and its screen capture.
    xvfb x11-utils imagemagick
)
test=(
    "${run[@]}"
    xserver-xephyr xdotool x11-xserver-utils x11-utils openbox gdb
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    python3
    libbenchmark-dev
)
windows=(
    cmake ninja-build xz-utils
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine64 xvfb xdotool x11-utils imagemagick python3
)

[ $# -gt 0 ] || set -- run
wanted=()
for task in "$@"; do
    case $task in
    run) wanted+=("${run[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    *) echo "deps.sh: unknown task '$task' (run, test, windows)" >&2; exit 2 ;;
    esac
done

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing ${#missing[@]} packages and what they need: ${missing[*]}"
"${sudo[@]}" apt-get update
# Plain progress lines, readable in a log too.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
    -o Dpkg::Progress-Fancy=0 "${missing[@]}"
