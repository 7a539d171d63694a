#!/usr/bin/env bash
# Whether a tone plays without a gap while the first scan of a large library runs beside
# it on a busy two-core machine: the player's process and the test session's sound server
# pinned to two cores (0 and 1 unless told otherwise), which two busy loops also keep
# running. Each run scans the library into a new database while tavro_play_during_scan
# plays a tone and records the sound server's monitor from 2 s before the scan to 12 s
# after its end (its trim of the heap included), and reports the gaps heard and the
# underruns counted.
#   ./scripts/isolated.sh bench/scan_during_playback.sh [runs=10] [files=100000]
# TAVRO_BUFFER_SIZE=2048 opens the device with blocks of that many samples rather than its
# default: on a machine busy with other work the sound server itself leaves gaps with 512.
# TAVRO_PLAY_DURING_SCAN names another build of the program; TAVRO_CORES=2,3 pins all of it
# to another pair of cores (default 0,1); TAVRO_TAIL_SECONDS=N records N s after the scan's
# end rather than 12.
# The library (small WAV files with tags, 20 to a folder) is generated once and kept in
# /tmp/tavro-scan-during-playback. The last line reads "runs N, with a gap or underrun M".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
files=${2:-100000}
program="${TAVRO_PLAY_DURING_SCAN:-$root/build/release/tavro_play_during_scan}"
cores="${TAVRO_CORES:-0,1}"
tail_seconds="${TAVRO_TAIL_SECONDS:-12}"
[[ "$tail_seconds" =~ ^[0-9]+$ ]] || { echo "TAVRO_TAIL_SECONDS is a whole number of seconds" >&2; exit 2; }
[[ "$cores" =~ ^[0-9]+,[0-9]+$ ]] || { echo "TAVRO_CORES names two cores: A,B" >&2; exit 2; }
work=/tmp/tavro-scan-during-playback
library="$work/library-$files"

[[ -x "$program" ]] || { echo "build tavro_play_during_scan first (scripts/build.sh release tavro_play_during_scan)" >&2; exit 2; }
mkdir -p "$work"

if [[ ! -f "$library/.complete" ]]; then
    rm -rf "$library"
    python3 - "$library" "$files" <<'EOF'
import os, struct, sys
root, count = sys.argv[1], int(sys.argv[2])
def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
for i in range(count):
    folder = os.path.join(root, 'Artist %d' % (i // 100), 'Album %d' % (i // 20))
    if i % 20 == 0:
        os.makedirs(folder, exist_ok=True)
    info = b'INFO' + b''.join(chunk(t, v.encode() + b'\0') for t, v in
                              ((b'INAM', 'Title %d' % i), (b'IART', 'Artist %d' % (i // 100)), (b'IPRD', 'Album %d' % (i // 20))))
    data = bytes(((s * 31 + i) & 0xff) for s in range(2000 + (i % 7) * 2))
    fmt = struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)
    body = b'WAVE' + chunk(b'fmt ', fmt) + chunk(b'LIST', info) + chunk(b'data', data)
    with open(os.path.join(folder, '%02d - Title %d.wav' % (i % 20 + 1, i)), 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)
EOF
    touch "$library/.complete"
fi

tone="$work/tone.wav"
if [[ ! -f "$tone" ]]; then
    python3 - "$tone" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    frame = lambda i: struct.pack('<h', int(12000 * math.sin(2 * math.pi * 440 * i / 44100))) * 2
    w.writeframes(b''.join(frame(i) for i in range(44100 * 600)))
EOF
fi

source "$root/scripts/sound-server.sh"
[[ -n "${TAVRO_SOUND_SERVER:-}" ]] || { echo "no sound server" >&2; exit 2; }
for pid in $tavro_sound_pid $(pgrep -P "$tavro_sound_pid"); do
    taskset -a -p -c "$cores" "$pid" >/dev/null
done

busy=()
for core in ${cores/,/ }; do
    taskset -c "$core" bash -c 'while :; do :; done' &
    busy+=($!)
done
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done; }
trap "stop_busy; tavro_sound_stop" EXIT

failed=0
for run in $(seq 1 "$runs"); do
    rm -f "$work/library.db" "$work/library.db-wal" "$work/library.db-shm"
    echo "run $run, load $(cut -d' ' -f1-3 /proc/loadavg)"
    if ! taskset -c "$cores" "$program" "$work/library.db" "$library" "$tone" "$work/monitor.raw" "$tail_seconds"; then
        failed=$((failed + 1))
    fi
    echo "recorded $(( $(stat -c %s "$work/monitor.raw") / 176400 )) s"
done
echo "runs $runs, with a gap or underrun $failed"
