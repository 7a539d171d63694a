#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every fuzz target (tag readers, picture decoder, device link) for a bounded time, all at once.
#   scripts/fuzz.sh [--short] [SECONDS [JOBS_PER_TARGET]]     default 30 s, 1 job each
#   scripts/fuzz.sh --list                                    the targets' names, one a line
# --short (the test command's brief run): the link's targets first read every input of
# their corpus once, the 1 MiB hostile seeds whole, then fuzz with inputs of at most
# 4 KiB; without it they fuzz with inputs of up to 1 MiB, for long runs by hand.
# The corpus lives in build/fuzz/corpus/<target>, seeded from the tests' fixtures and
# tests/fixtures; crashes are written to build/fuzz/artifacts/. Exits non-zero when any
# target found a crash, a sanitizer report, a leak, an input slower than 10 s or memory
# beyond its limits. A target still running well past its time is killed and named
# ("fuzz: timed out: TARGET"), and fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=(id3v2 flac mp4 riff picture link_connection link_announce link_message)
if [[ "${1:-}" == --list ]]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi
short=0
if [[ "${1:-}" == --short ]]; then
    short=1
    shift
fi
seconds=${1:-30}
jobs=${2:-1}

"$root/scripts/build.sh" fuzz >/dev/null || { echo "fuzz: building the fuzz tree failed" >&2; exit 1; }

tree="$root/build/fuzz"
mkdir -p "$tree/artifacts" "$tree/logs"
"$tree/fuzz_seeds" "$tree/corpus" || exit 1
mkdir -p "$tree/corpus/picture"
if [[ -d "$root/tests/fixtures" ]]; then
    for f in "$root"/tests/fixtures/* "$root"/tests/fixtures/pictures/*; do
        [[ -f "$f" ]] || continue
        case "${f,,}" in
            *.mp3|*.aiff|*.aif|*.ogg) cp -f "$f" "$tree/corpus/id3v2/" ;;
            *.flac) cp -f "$f" "$tree/corpus/flac/" ;;
            *.m4a|*.mp4|*.aac) cp -f "$f" "$tree/corpus/mp4/" ;;
            *.wav) cp -f "$f" "$tree/corpus/riff/" ;;
            *.jpg|*.png) cp -f "$f" "$tree/corpus/picture/" ;;
        esac
    done
fi

# The link's targets take inputs up to the largest frame the link reads (1 MiB and its
# 4-byte header), seeded with hostile frames of that size. A message that costs seconds
# to read fails the time-out (keys chosen to collide once took 14 s at 1 MiB, several
# times that under the sanitizers, where an honest input takes well under one); one that
# needs a block of 32 MB fails the allocation limit (a flat array of zeros once made a
# 48 MB one); the link_message target fails any read that adds 16 MB to the heap at its
# peak. A smaller quarantine keeps AddressSanitizer's hold on freed 1 MiB inputs from
# filling the resident-memory limit.
# In a short run, inputs that large leave time for only a few hundred: there the seeds are
# read once each at their full size, and the fuzzing itself takes inputs of 4 KiB at most.
# Past its own time (and the reading of its seeds), a target that has not stopped hangs.
limit=$((seconds + 600))
pids=()
for t in "${targets[@]}"; do
    case "$t" in
        link_*) limits=(-timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=32)
                large=(-max_len=1048580)
                (( short )) && large=(-max_len=4096)
                export_asan="quarantine_size_mb=64" ;;
        *)      limits=(-timeout=10 -rss_limit_mb=2048)
                large=(-max_len=262144)
                export_asan="" ;;
    esac
    args=("${limits[@]}" "${large[@]}" -max_total_time="$seconds" -artifact_prefix="$tree/artifacts/$t-" -print_final_stats=1)
    if (( jobs > 1 )); then
        # Fork mode keeps going for the whole time and reports every crash it meets.
        args+=(-fork="$jobs" -ignore_crashes=0)
    fi
    (
        export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$export_asan"
        if (( short )) && [[ "$t" == link_* ]]; then
            # -runs=0 reads the corpus (every input, whole) and stops.
            timeout -k 10 "$limit" "$tree/fuzz_$t" "${limits[@]}" -max_len=1048580 -runs=0 -artifact_prefix="$tree/artifacts/$t-" \
                "$tree/corpus/$t" >"$tree/logs/$t-seeds.log" 2>&1
            status=$?
            if [[ $status -ne 0 ]]; then
                echo "the seeds of $t failed" >"$tree/logs/$t.log"
                cat "$tree/logs/$t-seeds.log" >>"$tree/logs/$t.log"
                exit $status
            fi
        fi
        exec timeout -k 10 "$limit" "$tree/fuzz_$t" "${args[@]}" "$tree/corpus/$t" >"$tree/logs/$t.log" 2>&1
    ) &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    wait "${pids[$i]}"
    status=$?
    if [[ $status -eq 124 ]]; then
        failed=$((failed + 1))
        echo "fuzz: $t was still running after $limit s and was killed; log $tree/logs/$t.log" >&2
        echo "fuzz: timed out: $t"
    elif [[ $status -eq 0 ]]; then
        runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$tree/logs/$t.log" | grep -oE '[0-9]+$' | tail -1)
        cov=$(grep -oE 'cov: [0-9]+' "$tree/logs/$t.log" | tail -1)
        echo "fuzz: $t passed (${runs:-?} inputs in ${seconds} s, ${cov:-cov: ?})"
    else
        failed=$((failed + 1))
        echo "fuzz: $t FAILED; log $tree/logs/$t.log" >&2
        grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$tree/logs/$t.log" | head -20 >&2
    fi
done
echo "fuzz: $(( ${#targets[@]} - failed )) of ${#targets[@]} targets clean"
[[ $failed -eq 0 ]]
