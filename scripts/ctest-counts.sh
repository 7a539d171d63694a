# Sourced by the test scripts: add_ctest_counts LOG adds the passed and failed
# counts of the ctest run whose output is in LOG to the globals `passed` and
# `failed`; a run that printed no summary counts as one failure. The tests that
# ctest stopped at their time limit (they count as failed) are added to the
# global array `timed_out` by name; report_timed_out prints them.
timed_out=()
add_ctest_counts() {
    local line fails total name
    while IFS= read -r name; do
        [[ -n "$name" ]] && timed_out+=("$name")
    done < <(sed -nE 's/^[[:space:]]*[0-9]+ - (.+) \(Timeout\)[[:space:]]*$/\1/p' "$1")
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
    if [[ -z "$line" ]]; then
        echo "ctest gave no summary" >&2
        failed=$((failed + 1))
        return
    fi
    fails=$(sed -E 's/.*, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
}

# report_timed_out [PREFIX]: one line "PREFIXtimed out: NAME" for each test in
# `timed_out`, then "PREFIXN tests timed out".
report_timed_out() {
    local name
    for name in "${timed_out[@]}"; do
        echo "${1:-}timed out: $name"
    done
    echo "${1:-}${#timed_out[@]} tests timed out"
}
