#!/usr/bin/env bash
# Gives the tests a desktop session of their own: an Xvfb display with a window
# manager (scripts/window-manager.sh) and a private session bus, all stopped when
# the command ends. Nothing of the user's own display, desktop or bus is used.
#   scripts/test-session.sh COMMAND [ARGS...]
set -uo pipefail

workdir=$(mktemp -d /tmp/tavro-session.XXXXXX)
xvfb_pid=
manager_pid=
bus_pid=
cleanup() {
    [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null
    [[ -n "$manager_pid" ]] && kill "$manager_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

# A display number drawn at random from a high range: the socket file
# /tmp/.X11-unix/XN is shared by every network namespace, and a server that
# picks its own number (-displayfd alone) takes the lowest one free in its
# namespace, replacing the file of another namespace's server with that
# number. Processes in this namespace reach the server by its abstract socket
# either way; a player started in a namespace of its own (the tests' players
# are) only through the file. -noreset keeps the atoms the framework caches; -r
# repeats no key, which a loaded machine's xdotool can hold down past the
# repeat delay.
for _ in $(seq 1 20); do
    number=$((1000 + RANDOM % 29000))
    [[ -e "/tmp/.X11-unix/X$number" ]] && continue
    : >"$workdir/display"
    Xvfb ":$number" -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp -r 3>"$workdir/display" 2>"$workdir/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [[ -s "$workdir/display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -s "$workdir/display" ]] && break
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
done
if [[ -s "$workdir/display" ]]; then
    export DISPLAY=":$(head -1 "$workdir/display")"
    # Focus and placement as on a desktop: a manager gives the focus back to the
    # window a closed menu came from, and places windows on the screen.
    "$(dirname "$0")/window-manager.sh" "$workdir/window-manager" 2>"$workdir/window-manager.log" &
    manager_pid=$!
    for _ in $(seq 1 100); do
        timeout 10 xdotool get_num_desktops >/dev/null 2>&1 && break
        kill -0 "$manager_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! timeout 10 xdotool get_num_desktops >/dev/null 2>&1; then
        echo "test-session: the window manager did not start; windows run without one" >&2
        cat "$workdir/window-manager.log" >&2
    fi
else
    echo "test-session: Xvfb did not start; tests that need a display will fail" >&2
    cat "$workdir/xvfb.log" >&2
fi

# dbus-daemon as root complains about its file-descriptor limit; harmless.
if address=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=4 4>"$workdir/bus.pid" 2>/dev/null); then
    export DBUS_SESSION_BUS_ADDRESS=$address
    bus_pid=$(head -1 "$workdir/bus.pid")
else
    echo "test-session: no session bus could be started" >&2
fi

"$@"
