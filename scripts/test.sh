#!/usr/bin/env bash
# Every test: installs what is missing, builds, runs the unit, window,
# command-line, install and end-to-end tests (ctest), checks the Debian package
# (scripts/package-test.sh), then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh), then a bounded fuzzing run
# of the file readers (scripts/fuzz.sh). Each part prints its own line
# "PART: N passed, N failed"; the last line is the sum of them.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
. scripts/common.sh

scripts/install-deps.sh

passed=0 failed=0 skipped=0
log=$(mktemp /tmp/qvix-test-XXXXXX)
trap 'rm -f "$log"' EXIT

# Adds the counts of the part's last "NAME: N passed, N failed" line; a part
# that ends without one, or fails with none counted, is one failure.
add_part() {
  local name=$1 rc=$2 line p f
  line=$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n1 || true)
  if [ -z "$line" ]; then
    echo "$name: ended without its counts (exit $rc)"
    failed=$(( failed + 1 ))
    return
  fi
  p=$(sed -E 's/^[^:]*: ([0-9]+) passed.*/\1/' <<<"$line")
  f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
  if [ "$rc" != 0 ] && [ "$f" = 0 ]; then f=1; fi
  passed=$(( passed + p ))
  failed=$(( failed + f ))
}

rc=0
{ cmake --preset default >/dev/null && cmake --build --preset default; } || rc=$?
if [ "$rc" != 0 ]; then
  echo "build: FAILED"
  echo "0 passed, 1 failed"
  exit 1
fi

rc=0
ctest --preset default 2>&1 | tee "$log" || rc=$?
counts=$(ctest_counts "$log")
if [ -n "$counts" ]; then
  read -r p f s <<<"$counts"
  echo "ctest: $p passed, $f failed, $s skipped" | tee "$log"
else
  echo "ctest: 0 passed, 1 failed" | tee "$log"
fi
add_part ctest "$rc"
skipped=$(( skipped + ${s:-0} ))

for part in package:scripts/package-test.sh sanitize:scripts/sanitize.sh fuzz:scripts/fuzz.sh; do
  name=${part%%:*} script=${part#*:}
  [ -x "$script" ] || continue
  rc=0
  "$script" 2>&1 | tee "$log" || rc=$?
  add_part "$name" "$rc"
done

[ "$skipped" = 0 ] || echo "($skipped tests skipped; ctest names them above)"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
