#!/usr/bin/env bash
# Repeats the release suites in random order, round after round, as the test command runs
# them (a private network namespace, test session and sound server), to find a test that
# fails only now and then before it reaches CI. Stops at the first round with a failure and
# names the failed tests; the logs of every round stay in a folder it names.
#   scripts/repeat-tests.sh [options] [-- more ctest arguments]
#     --rounds N        rounds to run (default 10)
#     --jobs N          tests at once (default: the number of cores; 2 with --real-input)
#     --pin A,B         run every test on cores A and B only, each of which also carries a
#                       busy loop for the whole run (a loaded two-core machine)
#     --gtest-repeat N  each test case N times over in its own process (GTEST_REPEAT)
#     --real-input      only the tests that drive the real window (RealInput, PlayerLink)
#     --tree NAME       the build tree under build/ (default release)
# The release tree must be built (scripts/build.sh release).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

rounds=10
jobs=
pin=
repeat=
realinput=0
tree=release
extra=()
arguments=("$@")
while [[ $# -gt 0 ]]; do
    case "$1" in
        --rounds) rounds=${2:?}; shift 2 ;;
        --jobs) jobs=${2:?}; shift 2 ;;
        --pin) pin=${2:?}; shift 2 ;;
        --gtest-repeat) repeat=${2:?}; shift 2 ;;
        --real-input) realinput=1; shift ;;
        --tree) tree=${2:?}; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        *) usage ;;
    esac
done
[[ "$rounds" =~ ^[0-9]+$ && "$rounds" -gt 0 ]] || usage
[[ -z "$jobs" || "$jobs" =~ ^[0-9]+$ ]] || usage
[[ -z "$repeat" || "$repeat" =~ ^[0-9]+$ ]] || usage
[[ -z "$pin" || "$pin" =~ ^[0-9]+,[0-9]+$ ]] || usage
[[ -f "$root/build/$tree/CTestTestfile.cmake" ]] || { echo "repeat-tests: build/$tree is not built" >&2; exit 2; }

# Inside a private network namespace, then a test session of its own, as the test command.
if [[ "${TAVRO_IN_NETNS:-}" != "1" ]]; then
    exec "$root/scripts/isolated.sh" "$0" "${arguments[@]}"
fi
if [[ -z "${TAVRO_TEST_SESSION:-}" ]]; then
    export TAVRO_TEST_SESSION=1
    exec "$root/scripts/test-session.sh" "$0" "${arguments[@]}"
fi

# The tests that drive the real window run apart, two at a time, as the test command runs them.
selection=(-E 'RealInput|PlayerLink')
if [[ $realinput -eq 1 ]]; then
    selection=(-R 'RealInput|PlayerLink')
    jobs=${jobs:-2}
fi
jobs=${jobs:-$(nproc)}

logs=$(mktemp -d /tmp/tavro-repeat.XXXXXX)
export HOME
HOME=$(mktemp -d /tmp/tavro-test-home.XXXXXX)
busy_pids=()
stop_busy_loops() {
    local pid
    for pid in "${busy_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    busy_pids=()
}
trap 'stop_busy_loops; rm -rf "$HOME"' EXIT
trap 'exit 130' INT TERM

pinned=()
if [[ -n "$pin" ]]; then
    for core in ${pin/,/ }; do
        taskset -c "$core" bash -c 'while :; do :; done' &
        busy_pids+=($!)
    done
    pinned=(taskset -c "$pin")
fi
# One sound server for every round: half an hour a round and an hour to spare.
export TAVRO_SOUND_SERVER_SECONDS=$(( rounds * 1800 + 3600 ))
source "$root/scripts/sound-server.sh"
[[ -z "$repeat" ]] || export GTEST_REPEAT=$repeat

echo "repeat-tests: $rounds rounds of build/$tree ${selection[*]}, $jobs jobs${pin:+, pinned to cores $pin with a busy loop on each}${repeat:+, each test $repeat times}; logs in $logs"
started=$SECONDS
for round in $(seq 1 "$rounds"); do
    log="$logs/round-$round.log"
    round_started=$SECONDS
    "${pinned[@]}" ctest --test-dir "$root/build/$tree" --schedule-random --output-on-failure -j "$jobs" \
        "${selection[@]}" "${extra[@]}" >"$log" 2>&1
    status=$?
    summary=$(grep -E '[0-9]+% tests passed' "$log" | tail -1)
    echo "repeat-tests: round $round of $rounds in $((SECONDS - round_started)) s: ${summary:-no summary (ctest exited $status)}"
    if [[ $status -ne 0 || -z "$summary" ]]; then
        echo "repeat-tests: round $round failed ($log):"
        sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || tail -20 "$log"
        exit 1
    fi
done
echo "repeat-tests: $rounds rounds passed in $((SECONDS - started)) s"
