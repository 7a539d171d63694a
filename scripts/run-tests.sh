#!/usr/bin/env bash
# Runs the built test suites; called by test.sh inside the network namespace.
# Prints "N passed, N failed" over everything as its last line, after the names
# of the tests stopped at their time limit ("timed out: NAME"; they count as
# failed), and exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Every suite runs with a display and a session bus of its own.
if [[ -z "${TAVRO_TEST_SESSION:-}" ]]; then
    export TAVRO_TEST_SESSION=1
    exec "$root/scripts/test-session.sh" "$0" "$@"
fi
jobs=$(nproc)

passed=0
failed=0
started=$SECONDS
# phase NAME: announces a phase and how long the one before it took.
phase_started=$SECONDS
phase() {
    echo "== $1 (after $((SECONDS - phase_started)) s; $((SECONDS - started)) s in all)"
    phase_started=$SECONDS
}

# The ThreadSanitizer and fuzz trees build in the background while the release
# suites run: those suites spend much of their time waiting (on the sound device's
# real time, on the link's time-outs, on a window), and at idle priority the
# compilers take only what the tests leave. tsan-audio.sh and fuzz.sh then find
# their trees built, or finish them.
background_builds=$(mktemp -d)
# build_idle LOG COMMAND...: runs COMMAND in the background at idle priority.
build_idle() {
    local log=$1; shift
    ( nice -n 19 chrt --idle 0 "$@" >"$background_builds/$log" 2>&1 ) &
}
build_idle tsan.log "$root/scripts/tsan-audio.sh" --build-only
tsan_build_pid=$!
build_idle fuzz.log "$root/scripts/build.sh" fuzz -j"$jobs"
fuzz_build_pid=$!

source "$root/scripts/ctest-counts.sh"
# run_ctest TREE [ctest args...]: runs one build tree's tests and adds its counts.
run_ctest() {
    local tree=$1; shift
    local log
    log=$(mktemp)
    echo "== tests of build/$tree"
    ctest --test-dir "$root/build/$tree" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
    add_ctest_counts "$log"
    rm -f "$log"
}

export HOME
HOME=$(mktemp -d /tmp/tavro-test-home.XXXXXX)
trap 'rm -rf "$HOME" "$background_builds"' EXIT
source "$root/scripts/sound-server.sh"

# Tests that drive a real window with real X input run after the rest, two at
# a time: on a loaded machine xdotool's clicks and a busy player's event loop
# race, and such a test is only as steady as the machine is quiet. A test
# named *RealInput* or PlayerLink* is one of them. The background builds go on
# meanwhile, as they do beside every other test (the audio engine's on the real
# device included): a listener's desktop is busy too.
realinput='RealInput|PlayerLink'
phase "release suites"
run_ctest release -E "$realinput"
phase "real-input tests"
ctest_jobs=$jobs
jobs=2
run_ctest release -R "$realinput"
jobs=$ctest_jobs

# Each fuzz target briefly, the link's with small inputs after reading their large seeds once;
# scripts/fuzz.sh without --short runs them for longer, with large inputs, by hand. A target
# that did not report a pass (the tree did not build, it crashed) counts as failed.
phase "fuzzing the tag readers, the picture decoder and the device link"
waited=$SECONDS
wait "$fuzz_build_pid"
echo "== the fuzz tree's build ended $((SECONDS - waited)) s after the suites"
fuzztargets=$("$root/scripts/fuzz.sh" --list | wc -l)
fuzzlog=$(mktemp)
"$root/scripts/fuzz.sh" --short 20 2>&1 | tee "$fuzzlog"
fuzzpassed=$(grep -c '^fuzz: [a-z0-9_-]* passed (' "$fuzzlog")
while IFS= read -r name; do timed_out+=("fuzz target $name"); done < <(sed -nE 's/^fuzz: timed out: (.+)$/\1/p' "$fuzzlog")
passed=$((passed + fuzzpassed))
failed=$((failed + fuzztargets - fuzzpassed))
rm -f "$fuzzlog"

# The audio tests again under ThreadSanitizer (their own build tree).
phase "audio tests under ThreadSanitizer"
waited=$SECONDS
wait "$tsan_build_pid"
echo "== the ThreadSanitizer tree's build ended $((SECONDS - waited)) s after the fuzzing"
tsanlog=$(mktemp)
"$root/scripts/tsan-audio.sh" 2>&1 | tee "$tsanlog"
tsancounts=$(sed -nE 's/^tsan-audio: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$tsanlog" | tail -1)
while IFS= read -r name; do timed_out+=("$name under ThreadSanitizer"); done < <(sed -nE 's/^tsan-audio: timed out: (.+)$/\1/p' "$tsanlog")
rm -f "$tsanlog"
[[ -n "$tsancounts" ]] || tsancounts="0 1"
passed=$((passed + ${tsancounts% *}))
failed=$((failed + ${tsancounts#* }))

phase "done"
rm -rf "$background_builds"
report_timed_out
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
