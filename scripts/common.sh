# shellcheck shell=bash
# Sourced by the test scripts: counting a ctest run's results.

# ctest_counts LOG: prints "PASSED FAILED SKIPPED" for the ctest output in LOG,
# or nothing when LOG holds no summary (ctest did not get to run its tests).
# ctest counts a skipped test as passed; here it is counted apart.
ctest_counts() {
  local log=$1 line total bad skipped
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1 || true)
  [ -n "$line" ] || return 0
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
  echo "$(( total - bad - skipped )) $bad $skipped"
}
