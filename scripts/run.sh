#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player inside
# scripts/isolated.sh (a private network namespace: its device link announces
# and listens on loopback only); every argument goes to the player, whose exit
# code this returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release

player="$root/build/release/VavivAzuzoz_artefacts/Release/Vaviv Azuzoz"
if [[ ! -x "$player" ]]; then
    echo "run.sh: the build finished without the player at $player" >&2
    exit 1
fi
exec "$root/scripts/isolated.sh" "$player" "$@"
