#!/usr/bin/env bash
# Configures (once) and builds one build tree under build/.
#   scripts/build.sh [release|tsan|asan] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-release}
shift || true

case "$tree" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_SANITIZE=thread -DTAVRO_BUILD_BENCHMARKS=OFF) ;;
    asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_SANITIZE=address -DTAVRO_BUILD_BENCHMARKS=OFF) ;;
    *) echo "build.sh: unknown build tree '$tree' (release, tsan or asan)" >&2; exit 2 ;;
esac

dir="$root/build/$tree"
if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}"
fi
cmake --build "$dir" -- "$@"
