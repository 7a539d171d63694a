#!/usr/bin/env bash
# Configures (once) and builds one build tree under build/.
#   scripts/build.sh [release|tsan|asan|fuzz] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-release}
shift || true

case "$tree" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    # Line tables are all that ThreadSanitizer's reports need, and they compile in far
    # less time than full debug information.
    tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DTAVRO_SANITIZE=thread -DTAVRO_BUILD_BENCHMARKS=OFF) ;;
    asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_SANITIZE=address -DTAVRO_BUILD_BENCHMARKS=OFF) ;;
    fuzz)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "build.sh: unknown build tree '$tree' (release, tsan, asan or fuzz)" >&2; exit 2 ;;
esac

dir="$root/build/$tree"
source="$root"
[[ "$tree" != fuzz ]] || source="$root/fuzz" # the fuzz targets are a project of their own
if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$source" -B "$dir" -G Ninja "${flags[@]}"
fi
cmake --build "$dir" -- "$@"
