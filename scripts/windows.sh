#!/usr/bin/env bash
# The Windows program, cross-built here with mingw-w64 against a static Qt
# for Windows, and its tests under Wine.
#
#   scripts/windows.sh [build]  install what is missing, provide the cross Qt,
#                               build build-win/Kelvorinth.scr and the tests
#   scripts/windows.sh test     the same, then run the tests under Wine
#   scripts/windows.sh tasks    print the scripts/deps.sh tasks that a build
#                               needs on this machine
#   scripts/windows.sh qt       provide the cross Qt only and print its folder
#
# The cross Qt comes from the ready archive in the toolchains folder when it
# is there (checked against its checksum), else it is built from Debian's
# qtbase source package (about 20 minutes on 8 cores); either way it goes into
# a cache folder outside the checkout that later runs reuse.
#
# Environment: KELVORINTH_TOOLCHAINS  the folder of the archive (default:
#                                     ../shared/toolchains beside the checkout)
#              KELVORINTH_CACHE       the cache folder (default:
#                                     ${XDG_CACHE_HOME:-~/.cache}/kelvorinth)
#              BUILD_DIR              the build folder (default: build-win)
#              JOBS                   parallel jobs (default: nproc)
# Further arguments after build or test go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

command=${1:-build}
[ $# -eq 0 ] || shift
toolchains=${KELVORINTH_TOOLCHAINS:-$(dirname "$PWD")/shared/toolchains}
cache=${KELVORINTH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvorinth}
build=${BUILD_DIR:-build-win}
jobs=${JOBS:-$(nproc)}

archive_name=qt5.15.8-win64-mingw-static.tar.xz
archive=$toolchains/$archive_name
qt=$cache/qt5-win
# What the cache holds, written once it is complete: "archive <sha256>" or
# "source <package version>".
stamp=$cache/qt5-win.stamp

# The configure line of the archive's Qt (its README), less -prefix.
qt_configure=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -static -static-runtime -release -opensource -confirm-license
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-vulkan
    -qt-zlib -qt-libpng -no-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype -no-fontconfig
    -no-feature-sql -no-feature-network -no-feature-printer -no-feature-concurrent -no-feature-xml
    -no-feature-tabletevent
)

# The archive's checksum if the archive is there and matches it.
archive_checksum() {
    [ -f "$archive" ] && [ -f "$archive.sha256" ] || return 1
    if ! (cd "$toolchains" && sha256sum --check --status "$archive_name.sha256"); then
        echo "windows.sh: $archive does not match its checksum; not used" >&2
        return 1
    fi
    awk '{ print $1; exit }' "$archive.sha256"
}

# Whether the cache holds what the next run would use: the archive's Qt
# when the archive is there, any complete Qt otherwise.
cache_current() {
    [ -f "$stamp" ] || return 1
    local sum
    if sum=$(archive_checksum); then
        [ "$(cat "$stamp")" = "archive $sum" ]
    fi
}

tasks() {
    if cache_current || archive_checksum >/dev/null; then
        echo windows
    else
        echo windows windows-qt-source
    fi
}

unpack_archive() {
    local sum=$1 start=$SECONDS
    echo "Unpacking $archive into $cache"
    local work
    work=$(mktemp -d "$cache/unpack.XXXXXX")
    tar -xJf "$archive" -C "$work"
    rm -rf "$qt" "$stamp"
    mv "$work/qt5-win" "$qt"
    rm -rf "$work"
    echo "archive $sum" >"$stamp"
    echo "Unpacked in $((SECONDS - start)) s"
}

build_qt_from_source() {
    local start=$SECONDS work=$cache/qtbase-source
    echo "No ready cross Qt: building qtbase from Debian's source package into $qt"
    rm -rf "$work" "$qt" "$stamp"
    mkdir -p "$work/download" "$work/build" "$work/posix"
    (cd "$work/download" && apt-get source --download-only qtbase-opensource-src)
    local dsc
    dsc=$(echo "$work"/download/qtbase-opensource-src_*.dsc)
    dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null
    local version
    version=$(basename "$dsc" .dsc)
    version=${version#qtbase-opensource-src_}
    # CROSS_COMPILE names the unsuffixed compilers, which Debian points at
    # the win32 thread model by default: the posix ones, as for the program.
    local tool
    for tool in gcc g++ c++ cpp; do
        ln -s "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$work/posix/x86_64-w64-mingw32-$tool"
    done
    (
        cd "$work/build"
        export PATH=$work/posix:$PATH MAKEFLAGS=-j$jobs
        "$work/src/configure" -prefix "$qt" "${qt_configure[@]}" >configure.log 2>&1 \
            || { tail -n 40 configure.log >&2; exit 1; }
        echo "Configured in $((SECONDS - start)) s; building with $jobs jobs"
        make >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
        make install >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
    )
    echo "source $version" >"$stamp"
    rm -rf "$work"
    echo "Built the cross Qt in $((SECONDS - start)) s"
}

provide_qt() {
    mkdir -p "$cache"
    # One provider at a time per cache; a second run waits and reuses.
    exec 9>"$cache/.lock"
    flock 9
    local sum
    if cache_current; then
        :
    elif sum=$(archive_checksum); then
        unpack_archive "$sum"
    else
        build_qt_from_source
    fi
    exec 9>&-
}

configure_and_build() {
    local start=$SECONDS
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        -DKELVORINTH_QT_WIN="$qt" -DCMAKE_BUILD_TYPE=Release "$@"
    echo "Configured in $((SECONDS - start)) s"
    start=$SECONDS
    cmake --build "$build" -j "$jobs"
    echo "Built in $((SECONDS - start)) s: $build/Kelvorinth.scr"
}

case $command in
tasks)
    tasks
    ;;
qt)
    # shellcheck disable=SC2046 # one word per task
    scripts/deps.sh $(tasks) >&2
    provide_qt >&2
    echo "$qt"
    ;;
build | test)
    # shellcheck disable=SC2046
    scripts/deps.sh $(tasks)
    provide_qt
    configure_and_build "$@"
    if [ "$command" = test ]; then
        start=$SECONDS
        status=0
        # The tests under Wine take their turns on its one screen.
        ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
        echo "Tests ran in $((SECONDS - start)) s"
        exit $status
    fi
    ;;
*)
    echo "usage: scripts/windows.sh [build|test|tasks|qt] [cmake options]" >&2
    exit 2
    ;;
esac
