#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test inside a private
# network namespace. The last line of output sums up every suite that ran.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
built=$SECONDS
"$root/scripts/build.sh" release
echo "test: the release tree built in $((SECONDS - built)) s"

exec "$root/scripts/isolated.sh" "$root/scripts/run-tests.sh"
