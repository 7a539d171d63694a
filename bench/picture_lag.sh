#!/usr/bin/env bash
# How far the picture (the feature tap's features) and the position are from the sound a
# listener hears, at 44.1 and 48 kHz: tavro_picture_lag plays bursts of tone after silence
# through the test session's sound server and compares, burst by burst, the moment the tap
# shows each one and the moment the position reaches it with the moment the sink's monitor
# hears it. Positive figures follow the sound, negative ones lead it.
#   ./scripts/isolated.sh bench/picture_lag.sh [bursts=12]
# TAVRO_BUFFER_SIZE=N asks for blocks of N samples; TAVRO_PICTURE_LAG names another build of
# the program (an older one measures the code before a change).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bursts=${1:-12}
program="${TAVRO_PICTURE_LAG:-$root/build/release/tavro_picture_lag}"
[[ "$bursts" =~ ^[0-9]+$ ]] || { echo "usage: picture_lag.sh [bursts]" >&2; exit 2; }
[[ -x "$program" ]] || { echo "build tavro_picture_lag first (scripts/build.sh release tavro_picture_lag)" >&2; exit 2; }

work=$(mktemp -d /tmp/tavro-picture-lag.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$root/scripts/sound-server.sh"
[[ -n "${TAVRO_SOUND_SERVER:-}" ]] || { echo "no sound server" >&2; exit 2; }

for rate in 44100 48000; do
    echo "== $rate Hz"
    TAVRO_SAMPLE_RATE=$rate "$program" "$work" "$bursts" | grep -v '^burst' || echo "the run failed"
done
