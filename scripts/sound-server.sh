#!/usr/bin/env bash
# Sourced by run-tests.sh. Starts a private PulseAudio server with a null sink,
# in a runtime folder and HOME of its own, so that the audio tests play through
# a real device whose callback runs in real time. The player reaches it through
# the server's client library (PULSE_SERVER names the private socket), and ALSA's
# default device through libasound2-plugins. Nothing here can reach the user's own sound
# server: clients are pointed at the private socket and never autospawn. The
# server is stopped, and its folder removed, when the sourcing shell exits.
# Exports TAVRO_SOUND_SERVER=1 once the server answers; the device tests skip
# without it and fail when it is set but no device opens.
# The server ends by itself after TAVRO_SOUND_SERVER_SECONDS (an hour unless told
# otherwise), should the sourcing shell be killed before it can stop it: a run
# that lasts longer says so, or its audio tests find no device from then on.

tavro_sound_start() {
    if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
        echo "sound-server: pulseaudio or pactl missing; the real-device tests will skip" >&2
        return 0
    fi

    local dir
    dir=$(mktemp -d /tmp/tavro-sound.XXXXXX) || return 0
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    printf 'autospawn = no\n' > "$dir/client.conf"
    local socket="$dir/runtime/native"

    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" PULSE_CLIENTCONFIG="$dir/client.conf" \
        timeout "${TAVRO_SOUND_SERVER_SECONDS:-3600}" pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
            --disallow-module-loading=no --log-target=file:"$dir/pulseaudio.log" \
            -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
            -L "module-null-sink sink_name=tavro_null" \
            -L "module-always-sink" \
            </dev/null >/dev/null 2>&1 &
    tavro_sound_pid=$!
    tavro_sound_dir=$dir

    local tries
    for tries in $(seq 1 100); do
        if PULSE_SERVER="unix:$socket" PULSE_CLIENTCONFIG="$dir/client.conf" timeout 10 pactl info >/dev/null 2>&1; then
            export PULSE_SERVER="unix:$socket" PULSE_CLIENTCONFIG="$dir/client.conf" TAVRO_SOUND_SERVER=1
            echo "sound-server: private PulseAudio with a null sink at $socket"
            return 0
        fi
        kill -0 "$tavro_sound_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "sound-server: the private PulseAudio did not start; the real-device tests will skip" >&2
    tail -5 "$dir/pulseaudio.log" >&2 2>/dev/null || true
    tavro_sound_stop
}

tavro_sound_stop() {
    if [[ -n "${tavro_sound_pid:-}" ]]; then
        kill "$tavro_sound_pid" 2>/dev/null || true
        wait "$tavro_sound_pid" 2>/dev/null || true
        tavro_sound_pid=
    fi
    if [[ -n "${tavro_sound_dir:-}" ]]; then
        rm -rf "$tavro_sound_dir"
        tavro_sound_dir=
    fi
    unset PULSE_SERVER PULSE_CLIENTCONFIG TAVRO_SOUND_SERVER
}

# Runs after whatever the sourcing shell already does on exit.
tavro_sound_previous_trap=$(trap -p EXIT | sed -E "s/^trap -- '(.*)' EXIT$/\1/")
trap "tavro_sound_stop; ${tavro_sound_previous_trap:-:}" EXIT
tavro_sound_start
