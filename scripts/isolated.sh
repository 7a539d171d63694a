#!/usr/bin/env bash
# Runs a command in a private network namespace whose only interface is
# loopback, with multicast routed on it, so that nothing it does can reach a
# real network. Fails loudly when no namespace can be made; never runs the
# command outside one.
#   scripts/isolated.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${TAVRO_IN_NETNS:-}" == "1" ]]; then
    ip link set lo up
    ip route add 224.0.0.0/4 dev lo src 127.0.0.1 2>/dev/null || true
    exec "$@"
fi

export TAVRO_IN_NETNS=1
if unshare -n true 2>/dev/null; then
    exec unshare -n "$here/isolated.sh" "$@"
elif unshare -rn true 2>/dev/null; then
    exec unshare -rn "$here/isolated.sh" "$@"
fi
echo "isolated.sh: cannot create a private network namespace (tried 'unshare -n' and 'unshare -rn'); refusing to run without one" >&2
exit 1
