# Sourced by the test scripts: add_ctest_counts LOG adds the passed and failed
# counts of the ctest run whose output is in LOG to the globals `passed` and
# `failed`; a run that printed no summary counts as one failure.
add_ctest_counts() {
    local line fails total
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
