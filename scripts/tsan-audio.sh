#!/usr/bin/env bash
# Builds the audio, library, device link and window tests in the
# ThreadSanitizer tree and runs the audio tests, the library scanner's and
# service's suites, the device link's suite and the track list's cover loader
# there, bounded in time. Called by run-tests.sh (inside the network
# namespace); runs by hand too.
# The last line reads "tsan-audio: N passed, N failed", after a line
# "tsan-audio: timed out: NAME" for each test stopped at its time limit.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

report() { report_timed_out "tsan-audio: "; echo "tsan-audio: $1 passed, $2 failed"; exit 0; }

# This tree has debug information, for which the compiler cache would otherwise
# key every object on its worktree's folder: one worktree's build then serves all.
export CCACHE_NOHASHDIR=1
source "$root/scripts/ctest-counts.sh"
targets=(tavro_playback_tests tavro_library_tests tavro_link_tests tavro_ui_tests)
# --build-only: builds what the run needs and stops (run-tests.sh builds it ahead).
if [[ "${1:-}" == --build-only ]]; then
    exec "$root/scripts/build.sh" tsan -j"$jobs" "${targets[@]}"
fi
if ! timeout 3000 "$root/scripts/build.sh" tsan -j"$jobs" "${targets[@]}" >/tmp/tavro-tsan-build.$$.log 2>&1; then
    tail -40 /tmp/tavro-tsan-build.$$.log
    rm -f /tmp/tavro-tsan-build.$$.log
    echo "tsan-audio: the ThreadSanitizer build failed" >&2
    report 0 1
fi
rm -f /tmp/tavro-tsan-build.$$.log

# ThreadSanitizer's runtime cannot map its shadow memory on kernels with more
# than 28 bits of mmap randomisation; without randomisation it always can.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
fi

export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 report_signal_unsafe=0 suppressions=$root/scripts/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
passed=0
failed=0
# run_ctest [ctest selection...]: runs the selected tests and adds their counts. Each test
# has its own time limit (CMakeLists.txt, longer in a sanitizer's tree); the whole run's
# is a last resort, which loses the names.
run_ctest() {
    local log
    log=$(mktemp)
    timeout 3600 "${norandom[@]}" ctest --test-dir "$root/build/tsan" "$@" --output-on-failure \
        -j "$jobs" 2>&1 | tee "$log"
    add_ctest_counts "$log"
    rm -f "$log"
}

run_ctest -L playback
# The scan thread, its worker pool and the service's hand-over to the message thread.
run_ctest -L library -R '^(LibraryScannerTest|LibraryServiceTest|FolderWalk)\.'
# The link's network thread, its connections and its notifications to the message thread.
run_ctest -L link
# The cover loader's thread, its hand-over, and a track list that goes while covers load; the
# settings page's statistics reader and the collection pages' reads, and their hand-overs.
run_ctest -L ui -R '^(ThumbnailLoaderTest|TrackListViewTest|LibraryStatsLoader|SettingsViewTest|LibraryPagesWiringTest|CollectionGridTest)\.'
report "$passed" "$failed"
