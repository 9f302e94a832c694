#!/usr/bin/env bash
# The whole unit-test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan. Fails on any failing test and on
# any AddressSanitizer or LeakSanitizer report, also one from a child process
# whose exit status no test looks at: those reports go to files under
# build-asan/sanitizer-reports/ and are printed at the end. Undefined behaviour
# aborts the process at once and shows in the output of its failing test.
#
# Leaks are detected everywhere, but two system libraries leak on their own:
# fontconfig while it loads its configuration (on the first font lookup, from
# the canvas font and from Qt) and libdbus in Qt's bus thread when the program
# runs on a real display. Their stacks break off inside the library (no frame
# pointers there), so they are suppressed by library (build-asan/lsan.supp,
# written below); leaks allocated by this project's own code still show. The
# window is built and tested under ASan as well.
#
#   SANITIZE_UI        ON (default) or OFF: build and test the window too
#   SANITIZE_TARGETS   build only these targets, e.g. "test_system"
#   SANITIZE_CTEST     extra ctest arguments, e.g. "-R Drive"
#
# Prints "sanitize: N passed, N failed" last, counting the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
. scripts/common.sh
root=$PWD
build=$root/build-asan
start=$SECONDS

cmake --preset asan -DQVIX_BUILD_UI="${SANITIZE_UI:-ON}" >/dev/null
targets=()
# shellcheck disable=SC2206
[ -z "${SANITIZE_TARGETS:-}" ] || targets=(--target ${SANITIZE_TARGETS})
if ! cmake --build --preset asan "${targets[@]}"; then
  echo "sanitize: build FAILED" >&2
  echo "sanitize: 0 passed, 1 failed"
  exit 1
fi
echo "sanitize: built in $((SECONDS - start)) s"

cat >"$build/lsan.supp" <<'EOF'
# Leaks inside system libraries, not in this project.
leak:libfontconfig.so
leak:libdbus-1.so
EOF

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"

rc=0
log=$build/ctest.log
# shellcheck disable=SC2086
ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:log_path=$reports/asan" \
LSAN_OPTIONS="suppressions=$build/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan ${SANITIZE_CTEST:-} 2>&1 | tee "$log" || rc=$?
counts=$(ctest_counts "$log")
[ -n "$counts" ] || counts="0 1 0"
read -r passed failed skipped <<<"$counts"

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  for f in $found; do
    echo "sanitize: report $f:" >&2
    cat "$f" >&2
  done
  # A report no test failed on counts as one more failure.
  failed=$(( failed + 1 ))
  rc=1
fi
echo "sanitize: total $((SECONDS - start)) s, $skipped skipped"
[ "$rc" = 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "sanitize: $passed passed, $failed failed"
[ "$failed" = 0 ]
