#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, asking apt only for those
# that are missing, with one package-list update at most.
#
#   scripts/deps.sh [run] [test] [windows] [windows-qt-source]
#
#   run                build and start the program (the default)
#   test               build and run every test and benchmark on Linux
#   windows            cross-build the Windows program and run it under Wine
#   windows-qt-source  build the cross Qt from Debian's source package, where
#                      no ready build is at hand (scripts/windows.sh tasks
#                      says when): adds a deb-src entry for bookworm main
#                      beside the binary one, before the one update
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
windows_qt_source=(
    "${windows[@]}"
    dpkg-dev build-essential perl libz-mingw-w64-dev
)

[ $# -gt 0 ] || set -- run
wanted=()
source_index=false
for task in "$@"; do
    case $task in
    run) wanted+=("${run[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    windows-qt-source) wanted+=("${windows_qt_source[@]}"); source_index=true ;;
    *) echo "deps.sh: unknown task '$task' (run, test, windows, windows-qt-source)" >&2; exit 2 ;;
    esac
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The source index of bookworm main: its entry is copied from the binary one
# (same archive, same key), so that one update fetches both lists.
update=false
# shellcheck disable=SC2016 # $(...) in apt's own format strings
if $source_index; then
    sources=$(apt-get indextargets --format '$(FILENAME)' 'Identifier: Sources' 'Release: bookworm' \
        'Component: main' 2>/dev/null | head -n 1)
    if [ -z "$sources" ]; then
        entry=$(apt-get indextargets --format '$(SOURCESENTRY)' 'Identifier: Packages' \
            'Release: bookworm' 'Component: main' | head -n 1)
        [ -n "$entry" ] || { echo "deps.sh: no binary entry for bookworm main to copy" >&2; exit 1; }
        file=${entry%:*}
        number=${entry##*:}
        case $file in
        *.sources)
            # deb822: the entry is the number-th stanza.
            target=/etc/apt/sources.list.d/kelvorinth-deb-src.sources
            stanza=$(awk -v n="$number" 'BEGIN { RS = ""; ORS = "\n" } NR == n' "$file" \
                | sed -e 's/^Types:.*/Types: deb-src/' -e 's/^Suites:.*/Suites: bookworm/' \
                    -e 's/^Components:.*/Components: main/') ;;
        *)
            # One-line format: the entry is that line, options and all.
            target=/etc/apt/sources.list.d/kelvorinth-deb-src.list
            stanza=$(sed -n "${number}p" "$file" | awk '{ $1 = "deb-src"; print }') ;;
        esac
        echo "$stanza" | "${sudo[@]}" tee "$target" >/dev/null
        echo "Added a deb-src entry for bookworm main: $target"
        update=true
    elif ! compgen -G "$sources*" >/dev/null; then
        update=true
    fi
fi

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && ! $update && exit 0

# Waits for another apt run's lock rather than failing at once.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing ${#missing[@]} packages and what they need: ${missing[*]}"
# Plain progress lines, readable in a log too.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y --no-install-recommends \
    -o Dpkg::Progress-Fancy=0 "${missing[@]}"
