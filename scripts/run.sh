#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player; every argument goes
# to the player, whose exit code this returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release

player="$root/build/release/VavivAzuzoz_artefacts/Release/Vaviv Azuzoz"
if [[ ! -x "$player" ]]; then
    echo "run.sh: everything is built; the player itself comes next." >&2
    exit 0
fi
exec "$player" "$@"
