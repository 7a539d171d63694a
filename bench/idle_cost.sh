#!/usr/bin/env bash
# What the player costs from outside in the states a listener leaves it in: CPU time of all
# its threads (/proc/PID/stat fields 14 and 15) and its wake-ups (voluntary context switches
# summed over /proc/PID/task/*/status), each read twice, SECONDS apart, in milliseconds and
# wake-ups a second. A profile of 200 generated tracks (sox) with a journey that played and
# was paused; each state starts the player afresh, as a listener's next start does, with the
# journey resumed paused:
#   now-playing-paused, tracks-paused, minimised-paused, minimised-playing,
#   now-playing-playing
# (playing needs a sound device: the private sound server of scripts/sound-server.sh, which
# this starts; without it the player is started --silent and the playing states are skipped).
#   ./scripts/isolated.sh ./scripts/test-session.sh bench/idle_cost.sh [seconds=8]
# TAVRO_IDLE_THREADS=1 adds each thread's share. TAVRO_PLAYER names another build of the player, to compare two; TAVRO_BENCH_HOME keeps the
# profile between runs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-8}
player="${TAVRO_PLAYER:-$root/build/release/VavivAzuzoz_artefacts/Release/Vaviv Azuzoz}"
home="${TAVRO_BENCH_HOME:-}"
[[ -x "$player" ]] || { echo "no player at $player: scripts/build.sh release VavivAzuzoz" >&2; exit 2; }
[[ -n "${DISPLAY:-}" ]] || { echo "no display: run under scripts/test-session.sh" >&2; exit 2; }
for tool in lame python3 xdotool; do
    command -v "$tool" >/dev/null || { echo "idle_cost.sh needs $tool" >&2; exit 2; }
done

if [[ -z "$home" ]]; then
    home=$(mktemp -d /tmp/tavro-idle.XXXXXX)
    trap 'rm -rf "$home"' EXIT
fi
music="$home/music"
suffix=idle
log="$home/.local/share/RivividEdezi/Tavro-$suffix/logs/tavro.log"

# Starts the private sound server as it is sourced.
source "$root/scripts/sound-server.sh" >/dev/null
sound_args=()
[[ "${TAVRO_SOUND_SERVER:-}" == 1 ]] || sound_args=(--silent)

if [[ ! -f "$music/ready" ]]; then
    mkdir -p "$music"
    # One tone, each file's first samples its own, so that no two files are the same.
    python3 - "$music" <<'PYTHON'
import array, math, sys, wave
rate, seconds = 16000, 90
tone = array.array("h", (int(6000 * math.sin(2 * math.pi * 330.0 * n / rate)) for n in range(rate)))
for i in range(1, 201):
    samples = tone * seconds
    for n in range(64):
        samples[n] = (i * 97 + n * 31) % 4000
    with wave.open(f"{sys.argv[1]}/tone-{i}.wav", "wb") as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(rate)
        out.writeframes(samples.tobytes())
PYTHON
    for i in $(seq 1 200); do
        lame --quiet -b 48 "$music/tone-$i.wav" "$music/tone-$i.mp3" && rm -f "$music/tone-$i.wav"
    done
    : >"$music/ready"
fi

pid=
stop_player() {
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}
trap 'stop_player; tavro_sound_stop 2>/dev/null; [[ -z "${TAVRO_BENCH_HOME:-}" ]] && rm -rf "$home"' EXIT

# Starts the player; waits for its window and, unless told not to, for the resumed journey.
start_player() {
    local wait_resume=$1; shift
    : >"$home/player.out"
    HOME="$home" "$player" --data-suffix="$suffix" "${sound_args[@]}" "$@" >>"$home/player.out" 2>&1 &
    pid=$!
    window=
    for _ in $(seq 1 1200); do
        window=$(xdotool search --pid "$pid" --onlyvisible --name 'Vaviv Azuzoz' 2>/dev/null | head -1)
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || { echo "the window did not show" >&2; return 1; }
    if [[ "$wait_resume" == resume ]]; then
        for _ in $(seq 1 300); do
            grep -q "resumed the journey at" "$log" 2>/dev/null && break
            sleep 0.1
        done
    fi
    sleep 3   # the first paints, the scan's check of the files
}

key() {
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    xdotool key --window "$window" "$@"
}

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
wakeups() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }

# Each thread's name, CPU ticks and wake-ups, a line each, for the per-thread breakdown.
threads() {
    local task
    for task in /proc/"$pid"/task/*; do
        awk -v id="${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" -v ticks="$(awk '{ print $14 + $15 }' "$task/stat" 2>/dev/null)" \
            '/^voluntary_ctxt_switches/ { printf "%s\t%s\t%s\t%s\n", id, name, ticks, $2 }' "$task/status" 2>/dev/null
    done
}

measure() {
    local name=$1 hz t0 w0 t1 w1 before after
    hz=$(getconf CLK_TCK)
    before=$(threads)
    t0=$(ticks); w0=$(wakeups)
    sleep "$seconds"
    t1=$(ticks); w1=$(wakeups)
    after=$(threads)
    awk -v n="$name" -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v s="$seconds" -v hz="$hz" \
        'BEGIN { printf "%-22s cpu_ms_per_s=%7.1f  wakeups_per_s=%7.1f\n", n, t * 1000 / hz / s, w / s }'
    # TAVRO_IDLE_THREADS=1: whose they are, the busiest threads first.
    [[ "${TAVRO_IDLE_THREADS:-}" == 1 ]] || return 0
    awk -F'\t' -v s="$seconds" -v hz="$hz" '
        NR == FNR { ticks[$1] = $3; woke[$1] = $4; next }
        { printf "    %-20s cpu_ms_per_s=%7.1f  wakeups_per_s=%7.1f\n", $2, ($3 - ticks[$1]) * 1000 / hz / s, ($4 - woke[$1]) / s }
    ' <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sort -t= -k3 -g -r | awk '$NF + 0 >= 1 || $3 + 0 >= 0.5'
}

# The profile: the folder indexed, the Tavro entered over it (it plays), then paused and quit,
# which stores the journey.
if [[ ! -f "$home/journey-ready" ]]; then
    rm -f "$log"
    start_player no --add-folder="$music" || exit 1
    for _ in $(seq 1 600); do
        grep -q "scan finished: 200 files seen" "$log" 2>/dev/null && break
        sleep 0.2
    done
    sleep 2
    key ctrl+r
    sleep 3
    key space
    sleep 2
    stop_player
    : >"$home/journey-ready"
fi

run_state() {
    local name=$1; shift
    rm -f "$log"
    start_player resume "$@" || return 1
    case "$name" in
        minimised-paused) xdotool windowminimize --sync "$window"; sleep 2 ;;
        minimised-playing) key space; sleep 2; xdotool windowminimize --sync "$window"; sleep 2 ;;
        now-playing-playing) key space; sleep 3 ;;
    esac
    measure "$name"
    stop_player
}

echo "player: $player"
run_state now-playing-paused --view=now-playing
run_state tracks-paused --view=tracks
run_state minimised-paused --view=now-playing
if [[ "${TAVRO_SOUND_SERVER:-}" == 1 ]]; then
    run_state minimised-playing --view=now-playing
    run_state now-playing-playing --view=now-playing
fi
