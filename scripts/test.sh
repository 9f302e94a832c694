#!/usr/bin/env bash
# Every test: installs what is missing, builds, runs the unit, window and
# end-to-end tests, then the same unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a bounded fuzzing run of the file readers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

passed=0 failed=0
# Runs one ctest suite and adds its counts to the totals.
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  local rc=0
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j2 2>&1 | tee "$log" || rc=$?
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1 || true)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$(( passed + total - bad ))
    failed=$(( failed + bad ))
  else
    failed=$(( failed + 1 ))
  fi
  [ "$rc" = 0 ] || failed=$(( failed > 0 ? failed : 1 ))
  rm -f "$log"
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j2
run_ctest build

if [ -x scripts/sanitize.sh ]; then
  if scripts/sanitize.sh; then passed=$(( passed + 1 )); else failed=$(( failed + 1 )); fi
fi
if [ -x scripts/fuzz.sh ]; then
  if scripts/fuzz.sh; then passed=$(( passed + 1 )); else failed=$(( failed + 1 )); fi
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
