#!/usr/bin/env bash
# How soon a listener hears a pause, a play and a skip, and how soon the music comes back
# after the sound server restarts. The player plays a folder of steady tones (each file its
# own loudness) through the private sound server of scripts/sound-server.sh; the sink's
# monitor is recorded with parec. Each command is timed from the moment it is sent (a D-Bus
# method call to the player's media interface, as a media key sends it) to the change on the
# monitor, and beside it, in the same run, the server's own mute of the player's stream
# (pactl set-sink-input-mute): the floor of this measurement (a process start, the server,
# the recorder). Prints the median of ROUNDS for each, and each less its control.
# Then the server is killed, started again on the same socket a second later, and the time
# from its return (it answers pactl) to sound is printed, with the position the player
# reported before, during and after the absence.
#   ./scripts/isolated.sh ./scripts/test-session.sh bench/transport_latency.sh [rounds=3]
# TAVRO_PLAYER names another build of the player, to compare two.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
player="${TAVRO_PLAYER:-$root/build/release/VavivAzuzoz_artefacts/Release/Vaviv Azuzoz}"
[[ -x "$player" ]] || { echo "no player at $player: scripts/build.sh release VavivAzuzoz" >&2; exit 2; }
[[ -n "${DISPLAY:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || { echo "run under scripts/test-session.sh" >&2; exit 2; }
for tool in python3 parec pactl dbus-send; do
    command -v "$tool" >/dev/null || { echo "transport_latency.sh needs $tool" >&2; exit 2; }
done

home=$(mktemp -d /tmp/tavro-transport.XXXXXX)
music="$home/music"
monitor="$home/monitor.raw"
events="$home/events"
suffix=transport
log="$home/.local/share/RivividEdezi/Tavro-$suffix/logs/tavro.log"
pid=
recorder=
stop_recorder() { [[ -n "$recorder" ]] && { kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null; }; recorder=; }
stop_player() {
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}
source "$root/scripts/sound-server.sh" >/dev/null
[[ "${TAVRO_SOUND_SERVER:-}" == 1 ]] || { echo "no sound server" >&2; exit 2; }
trap 'stop_recorder; stop_player; tavro_sound_stop 2>/dev/null; rm -rf "$home"' EXIT

# Four tones of 120 s, each file at a loudness of its own, so that a skip shows as a step.
mkdir -p "$music"
python3 - "$music" <<'PYTHON'
import array, math, sys, wave
rate = 44100
for i, (hz, peak) in enumerate([(330, 16000), (440, 10000), (550, 6000), (660, 3500)]):
    period = array.array("h", (int(peak * math.sin(2 * math.pi * hz * n / rate)) for n in range(rate // 10)))
    with wave.open(f"{sys.argv[1]}/tone-{i}.wav", "wb") as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(rate)
        out.writeframes((period * 1200).tobytes())
PYTHON

frames() { echo $(( $(stat -c %s "$monitor" 2>/dev/null || echo 0) / 4 )); }
now() { date +%s.%N; }
record() {
    : >"$monitor"
    parec -d tavro_null.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=10 "$monitor" &
    recorder=$!
}

HOME="$home" "$player" --data-suffix="$suffix" --add-folder="$music" --enter-tavro >"$home/player.out" 2>&1 &
pid=$!
bus=
for _ in $(seq 1 600); do
    bus=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null \
          | grep -o 'org\.mpris\.MediaPlayer2\.[^"]*' | head -1)
    [[ -n "$bus" ]] && pactl list short sink-inputs 2>/dev/null | grep -q . && break
    sleep 0.1
done
[[ -n "$bus" ]] || { echo "the player never showed on the bus" >&2; exit 1; }
mpris() { dbus-send --session --type=method_call --dest="$bus" /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.Player.$1"; }
position() {
    dbus-send --session --print-reply --dest="$bus" /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2.Player string:Position 2>/dev/null | awk '/int64/ { printf "%.3f", $3 / 1e6 }'
}
stream() { pactl list short sink-inputs | awk 'NR == 1 { print $1 }'; }

# Whatever started the music (the walk over the new folder), it plays now.
record
sleep 3
echo "player: $player"

: >"$events"
mark() { echo "$1 $(frames)" >>"$events"; }
for round in $(seq 1 "$rounds"); do
    index=$(stream)
    mark mute;   pactl set-sink-input-mute "$index" 1; sleep 0.8
    mark unmute; pactl set-sink-input-mute "$index" 0; sleep 0.8
    mark pause;  mpris Pause; sleep 0.8
    mark play;   mpris Play; sleep 0.8
    mark next;   mpris Next; sleep 1.5
done
sleep 0.5
stop_recorder

python3 - "$monitor" "$events" <<'PYTHON'
import array, statistics, sys
raw = array.array("h"); raw.frombytes(open(sys.argv[1], "rb").read())
left = raw[0::2]
window = 128
peaks = [max(abs(s) for s in left[i:i + window]) for i in range(0, len(left) - window, window)]
def level_before(frame):
    w = frame // window
    return statistics.median(peaks[max(0, w - 16):w]) if w > 0 else 0
def change(kind, frame):
    base = level_before(frame)
    for w in range(frame // window, len(peaks)):
        p = peaks[w]
        if kind in ("mute", "pause") and p < 200:
            return (w * window - frame) / 44.1
        if kind in ("unmute", "play") and p > 1000:
            return (w * window - frame) / 44.1
        if kind == "next" and p > 1000 and base > 0 and abs(p - base) / base > 0.2 and all(
                abs(q - p) / p < 0.2 for q in peaks[w + 1:w + 4]):
            return (w * window - frame) / 44.1
    return float("nan")
def step(frame):
    # The largest step between two frames as the sound changes, against the largest of the
    # steady tone before it: well above 1, the change clicks.
    before = max(abs(left[i] - left[i - 1]) for i in range(max(1, frame - 8820), frame))
    after = max(abs(left[i] - left[i - 1]) for i in range(frame, min(len(left), frame + 17640)))
    return after / max(1, before)
found = {}
steps = {}
for line in open(sys.argv[2]):
    kind, frame = line.split()
    found.setdefault(kind, []).append(change(kind, int(frame)))
    steps.setdefault(kind, []).append(step(int(frame)))
med = {k: statistics.median(v) for k, v in found.items()}
for kind in ("mute", "unmute", "pause", "play", "next"):
    rounds = " ".join(f"{x:6.0f}" for x in found.get(kind, []))
    clicks = " ".join(f"{x:4.1f}" for x in steps.get(kind, []))
    print(f"{kind:7s} median {med.get(kind, float('nan')):6.0f} ms   rounds: {rounds}   largest step / the tone's: {clicks}")
print(f"pause - mute   {med['pause'] - med['mute']:6.0f} ms")
print(f"play - unmute  {med['play'] - med['unmute']:6.0f} ms")
print(f"next - mute    {med['next'] - med['mute']:6.0f} ms")
PYTHON

# The server goes away for a second and comes back on the same socket.
before=$(position)
kill "$tavro_sound_pid" 2>/dev/null; wait "$tavro_sound_pid" 2>/dev/null
sleep 0.3
away1=$(position)
sleep 0.7
away2=$(position)
socket="$tavro_sound_dir/runtime/native"
XDG_RUNTIME_DIR="$tavro_sound_dir/runtime" HOME="$tavro_sound_dir/home" \
    timeout 3600 pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --log-target=file:"$tavro_sound_dir/pulseaudio2.log" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" -L "module-null-sink sink_name=tavro_null" -L "module-always-sink" \
        </dev/null >/dev/null 2>&1 &
tavro_sound_pid=$!
for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && break; sleep 0.02; done
returned=$(now)
record
started=$(now)
sleep 5
after=$(position)
stop_recorder
python3 - "$monitor" "$returned" "$started" "$before" "$away1" "$away2" "$after" <<'PYTHON'
import array, sys
raw = array.array("h"); raw.frombytes(open(sys.argv[1], "rb").read())
left = raw[0::2]
first = next((i for i, s in enumerate(left) if abs(s) > 1000), None)
returned, started = float(sys.argv[2]), float(sys.argv[3])
if first is None:
    print("restart: no sound within 5 s of the server's return")
else:
    print(f"restart: sound {started - returned + first / 44100:.2f} s after the server's return")
print(f"position: before {sys.argv[4]} s, away {sys.argv[5]} s and {sys.argv[6]} s, 5 s after the return {sys.argv[7]} s")
PYTHON
grep -a "audio" "$log" | grep -a -i "device error\|rejoin\|device changed\|lost" | sed 's/^/log: /' | tail -5
