# Sourced by the scripts that need a temporary X server of their own.
#
#   start_xvfb WORKDIR GEOMETRY   starts Xvfb on a free display, exports DISPLAY
#                                 and XDG_RUNTIME_DIR, and stops it at exit
#   wait_viewable TIMEOUT PID     waits up to TIMEOUT s, while PID runs, for a
#                                 top-level window to be mapped
#
# WORKDIR is a private folder of the caller's (removed by the caller): it
# holds the server's log and the runtime folder that the toolkit wants.

xserver_pid=

stop_xvfb() {
    if [ -n "$xserver_pid" ]; then
        kill "$xserver_pid" 2>/dev/null || true
        wait "$xserver_pid" 2>/dev/null || true
        xserver_pid=
    fi
}

# The first display number with neither a socket nor a lock file: asking
# Xvfb to find one itself makes it print an error for every one taken.
free_display() {
    local n
    for n in $(seq 90 299); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return 0; }
    done
    return 1
}

start_xvfb() {
    local work=$1 geometry=$2 n _
    n=$(free_display) || { echo "no free X display number" >&2; return 1; }
    # -r: no key autorepeat, as on the test servers.
    Xvfb ":$n" -screen 0 "${geometry}x24" -nolisten tcp -noreset -r >"$work/xvfb.log" 2>&1 &
    xserver_pid=$!
    for _ in $(seq 100); do
        [ -S "/tmp/.X11-unix/X$n" ] && xwininfo -root -display ":$n" >/dev/null 2>&1 && break
        kill -0 "$xserver_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! xwininfo -root -display ":$n" >/dev/null 2>&1; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        stop_xvfb
        return 1
    fi
    export DISPLAY=":$n"
    mkdir -p -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
}

wait_viewable() {
    local deadline=$((SECONDS + $1)) window
    while [ $SECONDS -lt $deadline ] && kill -0 "$2" 2>/dev/null; do
        for window in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
            xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
        done
        sleep 0.1
    done
    return 1
}
