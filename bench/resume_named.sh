#!/usr/bin/env bash
# How long after its launch the player names the resumed journey's track, measured from
# outside as a listener meets it: the built player started over startup_bench's large
# profile (its 100,000 tracks' files unchanged, so the launch's check of the files and its
# rescan find nothing to do, and a journey over all of them to resume), while a probe asks
# every 10 ms whether the window is mapped and whether the session bus's media interface
# names a track in its Metadata (what Now Playing shows at the same moment). Each launch
# then waits for the rescan's end, reads the process's peak memory and quits it.
#   ./scripts/isolated.sh ./scripts/test-session.sh bench/resume_named.sh [launches=20]
# TAVRO_BENCH_HOME names the folder that startup_bench made the profile in (run it there
# once first: making the profile takes minutes); TAVRO_BENCH_TRACKS its size (100000).
# TAVRO_CORES=0,1 pins the player to those cores with taskset (the probe is not pinned);
# TAVRO_PLAYER names another build of the player, to compare two side by side.
# One line a launch (window, named, signalled, the log's resume line, the scan's end, all in
# ms from the launch, -1 for one that never came, and the peak resident memory in MB), then the
# worst and the median of each. "named" is when the probe's look found the track named; each look
# is a process of its own, so it comes 40 to 110 ms after the fact. "signalled" is when the bus
# carried the media interface's change signal that named it, as a monitor listening from before
# the launch received it: a track named before the player's media interface was on the bus sends
# no such signal, and only "named" sees it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
launches=${1:-20}
home="${TAVRO_BENCH_HOME:-}"
tracks="${TAVRO_BENCH_TRACKS:-100000}"
player="${TAVRO_PLAYER:-$root/build/release/VavivAzuzoz_artefacts/Release/Vaviv Azuzoz}"
cores="${TAVRO_CORES:-}"
suffix="bench-$tracks"

[[ -n "$home" && -f "$home/.local/share/RivividEdezi/Tavro-$suffix/bench-ready" ]] \
    || { echo "TAVRO_BENCH_HOME must name a folder holding startup_bench's profile of $tracks tracks" >&2; exit 2; }
[[ -x "$player" ]] || { echo "no player at $player: scripts/build.sh release VavivAzuzoz" >&2; exit 2; }
[[ -n "${DISPLAY:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] \
    || { echo "no display or session bus: run under scripts/test-session.sh" >&2; exit 2; }
[[ -z "$cores" || "$cores" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "TAVRO_CORES lists cores: A,B" >&2; exit 2; }

log="$home/.local/share/RivividEdezi/Tavro-$suffix/logs/tavro.log"
bus_name=org.mpris.MediaPlayer2.VavivAzuzoz
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Milliseconds since midnight of a log line's "HH:MM:SS.mmm".
logged_ms() {
    local time=${1#*T}
    time=${time%%Z*}
    local h=${time:0:2} m=${time:3:2} s=${time:6:2} ms=${time:9:3}
    echo $(( ((10#$h * 60 + 10#$m) * 60 + 10#$s) * 1000 + 10#$ms ))
}

# The lines of the latest launch: from its start line on (the log may be trimmed between launches).
latest_launch() { awk '/ starting, algorithm v/ { text = "" } { text = text $0 "\n" } END { printf "%s", text }' "$log" 2>/dev/null; }

# The first change signal of the media interface whose Metadata names a track, in ms since the
# epoch, from a monitor's capture: the moment the bus carried the name, which a look by a process
# of its own (tens of milliseconds for each) can only follow.
signalled_ms() {
    awk '/^signal time=/ { split($2, t, "="); when = t[2]; inside = ($0 ~ /path=\/org\/mpris\/MediaPlayer2;/) }
         inside && /string "xesam:title"/ { printf "%.0f\n", when * 1000; exit }' "$1"
}
capture=$(mktemp)
trap 'rm -f "$capture"' EXIT

results=()
for launch in $(seq 1 "$launches"); do
    : >"$capture"
    stdbuf -oL dbus-monitor --session "type='signal',member='PropertiesChanged',path='/org/mpris/MediaPlayer2'" >"$capture" 2>/dev/null &
    monitor=$!
    # The monitor's match rule is in place once it has printed the bus's greeting to it.
    for _ in $(seq 1 200); do [[ -s "$capture" ]] && break; sleep 0.01; done
    start=$(now_ms)
    if [[ -n "$cores" ]]; then
        HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= taskset -c "$cores" "$player" --data-suffix="$suffix" --silent >/dev/null 2>&1 &
    else
        HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= "$player" --data-suffix="$suffix" --silent >/dev/null 2>&1 &
    fi
    pid=$!
    window=-1
    named=-1
    while kill -0 "$pid" 2>/dev/null && (( $(now_ms) - start < 30000 )); do
        if (( window < 0 )) && [[ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ]]; then
            window=$(( $(now_ms) - start ))
        fi
        if (( named < 0 )) && busctl --user get-property "$bus_name" /org/mpris/MediaPlayer2 \
                                 org.mpris.MediaPlayer2.Player Metadata 2>/dev/null | grep -q 'xesam:title'; then
            named=$(( $(now_ms) - start ))
        fi
        (( window >= 0 && named >= 0 )) && break
        sleep 0.01
    done

    # The launch's own work ends with the rescan: the peak memory is read after it.
    started_line="" resumed_line="" finished_line=""
    while kill -0 "$pid" 2>/dev/null && (( $(now_ms) - start < 60000 )); do
        # Until this launch's start line is written, the latest lines are the last launch's.
        text=$(latest_launch)
        grep -q 'stopped cleanly' <<<"$text" || finished_line=$(grep -m1 'scan finished' <<<"$text" || true)
        [[ -n "$finished_line" ]] && break
        sleep 0.1
    done
    peak_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null

    kill "$monitor" 2>/dev/null
    wait "$monitor" 2>/dev/null
    signalled=-1
    at=$(signalled_ms "$capture")
    [[ -n "$at" ]] && signalled=$(( at - start ))

    new_lines=$(latest_launch)
    started_line=$(grep -m1 ' starting, algorithm v' <<<"$new_lines" || true)
    resumed_line=$(grep -m1 'resumed the journey' <<<"$new_lines" || true)
    resumed=-1 finished=-1
    if [[ -n "$started_line" ]]; then
        base=$(logged_ms "${started_line%% *}")
        [[ -n "$resumed_line" ]] && resumed=$(( ($(logged_ms "${resumed_line%% *}") - base + 86400000) % 86400000 ))
        [[ -n "$finished_line" ]] && finished=$(( ($(logged_ms "${finished_line%% *}") - base + 86400000) % 86400000 ))
    fi
    peak_mb=$(( ${peak_kb:-0} / 1024 ))
    printf 'launch %2d: window %5d ms, named %5d ms, signalled %5d ms, resumed (log) %5d ms, scan finished (log) %5d ms, peak %4d MB\n' \
        "$launch" "$window" "$named" "$signalled" "$resumed" "$finished" "$peak_mb"
    results+=("$window $named $resumed $finished $peak_mb $signalled")
    sleep 0.5
done

summary() {
    local column=$1 label=$2
    local values never
    values=$(printf '%s\n' "${results[@]}" | awk -v c="$column" '$c >= 0 { print $c }' | sort -n)
    never=$(printf '%s\n' "${results[@]}" | awk -v c="$column" '$c < 0' | wc -l)
    local count worst median
    count=$(grep -c . <<<"$values")
    worst=$(tail -1 <<<"$values")
    median=$(sed -n "$(( (count + 1) / 2 ))p" <<<"$values")
    printf '%s: median %s, worst %s, never came in %d of %d\n' "$label" "${median:--}" "${worst:--}" "$never" "${#results[@]}"
}
summary 1 "window ms"
summary 2 "named ms"
summary 6 "signalled ms"
summary 3 "resumed (log) ms"
summary 5 "peak MB"
