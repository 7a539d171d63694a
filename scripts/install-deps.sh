#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the player
# needs, and only what is missing: with everything present it touches no network.
# Runs apt-get directly as root and through sudo otherwise.
set -euo pipefail

packages=(
    # toolchain and build
    g++ cmake ninja-build pkg-config git
    # libraries the player links
    juce-modules-source libsqlite3-dev libssl-dev
    libflac-dev libvorbis-dev libogg-dev
    libasound2-dev libpulse-dev libcurl4-openssl-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libdbus-1-dev
    libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
    # what the player runs with: the theme's font families and the opener (xdg-open)
    fonts-ebgaramond fonts-inter fonts-jetbrains-mono xdg-utils
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # isolation, a display and a session bus for tests (xauth arrives only as a
    # recommendation; dbus-daemon is on most images but not on a minimal one)
    iproute2 util-linux xvfb xauth dbus-daemon
    # a window manager for the real-input tests, so focus and placement are a desktop's,
    # and xwininfo, which reads where a window the manager framed lies
    openbox x11-utils
    # a private sound server with a null sink for the audio tests (the player reaches
    # it through libpulse, and ALSA's default device through libasound2-plugins)
    pulseaudio pulseaudio-utils libasound2-plugins
    # gdbus and gio, which the desktop integration's tests talk to the session through
    libglib2.0-bin
    # real X input, screen captures and the clipboard for the window's tests
    xdotool imagemagick xclip
    # an MP3 encoder for the audio benchmark's fixture
    lame
    # a well-known tag library, which reads the cover scan benchmark's files for its floor
    libtag1-dev
    # fuzzing and sanitizer runtimes (libclang-rt-14-dev is only recommended by clang)
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "installed" ]] || missing+=("$p")
done

if (( ${#missing[@]} == 0 )); then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=900
"${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"
