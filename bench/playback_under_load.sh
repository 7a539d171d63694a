#!/usr/bin/env bash
# What a listener hears while every core is busy with other work: tavro_play_under_load
# plays a tone through the test session's sound server for a minute (by default) while
# busy loops at normal priority, pinned nowhere, keep each core busy (as a build of
# `make -jN` does), and prints the silences heard in the recording of the server's output
# and the underruns the engine counted. The program runs without the right to raise a
# thread to real-time priority, as a listener's account does without a desktop's
# real-time broker.
#   ./scripts/isolated.sh bench/playback_under_load.sh [seconds=60] [loops per core=1] [runs=1]
# TAVRO_BUFFER_SIZE=N asks for blocks of N samples, TAVRO_DEVICE_TYPE=NAME for another
# device type; TAVRO_PLAY_UNDER_LOAD names another build of the program. The last line
# reads "runs N, with a silence or underrun M".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
per_core=${2:-1}
runs=${3:-1}
program="${TAVRO_PLAY_UNDER_LOAD:-$root/build/release/tavro_play_under_load}"
[[ "$seconds" =~ ^[0-9]+$ && "$per_core" =~ ^[0-9]+$ && "$runs" =~ ^[0-9]+$ ]] \
    || { echo "usage: playback_under_load.sh [seconds] [loops per core] [runs]" >&2; exit 2; }
[[ -x "$program" ]] || { echo "build tavro_play_under_load first (scripts/build.sh release tavro_play_under_load)" >&2; exit 2; }

work=$(mktemp -d /tmp/tavro-playback-under-load.XXXXXX)
tone="$work/tone.wav"
python3 - "$tone" "$((seconds + 30))" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    one = b''.join(struct.pack('<h', int(12000 * math.sin(2 * math.pi * 441 * i / 44100))) * 2 for i in range(100))
    w.writeframes(one * (441 * int(sys.argv[2])))
EOF

busy=()
stop_busy() {
    local pid
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
    busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
source "$root/scripts/sound-server.sh"
[[ -n "${TAVRO_SOUND_SERVER:-}" ]] || { echo "no sound server" >&2; exit 2; }

failed=0
for run in $(seq 1 "$runs"); do
    for _ in $(seq 1 $(( $(nproc) * per_core ))); do
        bash -c 'while :; do :; done' &
        busy+=($!)
    done
    sleep 1
    echo "run $run: ${#busy[@]} busy loops, load $(cut -d' ' -f1-3 /proc/loadavg)"
    setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice "$program" "$tone" "$work/monitor.raw" "$seconds" \
        || failed=$((failed + 1))
    stop_busy
done
echo "runs $runs, with a silence or underrun $failed"
