#!/usr/bin/env bash
# Benchmarks, apart from the tests: builds build-bench (Release), runs the core
# operations beside their I/O floors (diagnostics), then the figures a user
# feels, each with its target: the first frame and its page faults against the
# same window of stock Qt widgets, click to cross on screen, press to sibling
# started for each hand-off (beside a stock button's press to its handler), and
# the import of the largest shared FITS file (bench/user_felt.py, under Xvfb
# with a private session bus, as on a desktop).
#   scripts/bench.sh [core|felt|startup|all]   (default all)
#     startup: the older start-up table (bench/startup.py, with peak memory)
#   scripts/bench.sh profile <benchmark>  e.g. profile draw_chart/n:10000/bpp:24
#     runs that one operation under callgrind and prints where its time goes
# Extra arguments for the core run go in BENCH_ARGS, e.g.
#   BENCH_ARGS=--benchmark_filter=load_data scripts/bench.sh core
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case $what in core|felt|startup|all|profile) ;; *) echo "usage: $0 [core|felt|startup|all|profile <benchmark>]" >&2; exit 2;; esac

BUILD=build-bench
REPS=${REPS:-7}
RUNS=${RUNS:-7}
FELT_RUNS=${FELT_RUNS:-21}

scripts/install-deps.sh
# The window benchmarks run with a private session bus, as on a desktop.
if ! command -v dbus-daemon >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends dbus-daemon
fi
cmake --preset bench >/dev/null
targets=(qvix-core-bench qvix-bench-drive qvix-handoff-floor qvix-bench-sibling qvix-bench-run)
# grep reads the whole list: an early exit would fail the pipeline under pipefail.
has_target() { ninja -C "$BUILD" -t targets all | grep "^$1:" >/dev/null; }
for t in qvix-minimal-window qvix-button-floor qvix-spectrum qvix-x-probe qvix-import; do
  if has_target "$t"; then targets+=("$t"); fi
done
cmake --build --preset bench --target "${targets[@]}"

if [ "$what" = profile ]; then
  bench=${2:?"usage: $0 profile <benchmark>, e.g. probe/bpp:24"}
  command -v valgrind >/dev/null || { echo "profile: needs valgrind" >&2; exit 1; }
  # The benchmark function behind each operation's name.
  case ${bench%%/*} in
    load_data) fn=loadData;; draw_chart) fn=drawChart;; probe) fn=probe;;
    rebuild_range) fn=rebuild;; rewrite_redshift) fn=redshift;;
    *) echo "profile: unknown operation ${bench%%/*}" >&2; exit 2;;
  esac
  out="$BUILD/bench/callgrind.out"
  # Only the measured iterations are counted, not the set-up.
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="*measured<*::$fn(*" \
    "$BUILD/bench/qvix-core-bench" --benchmark_filter="^$bench/real_time\$" --benchmark_min_time=0.01 \
    >/dev/null 2>"$BUILD/bench/callgrind.log"
  echo "== exclusive"
  callgrind_annotate "$out" 2>/dev/null | sed -n '/^Ir *file:function/,/^$/p' | head -25
  echo "== inclusive"
  callgrind_annotate --inclusive=yes "$out" 2>/dev/null | sed -n '/^Ir *file:function/,/^$/p' | grep -v -e libbenchmark -e LambdaBenchmark -e '???:main ' -e '(below main)' -e libc-start -e 'ld-linux' | head -30
  exit 0
fi

json="$BUILD/bench/core.json"
if [ "$what" = core ] || [ "$what" = all ]; then
  # Repetitions interleaved at random, so an operation and its floor see the
  # same machine; the medians go into the table.
  # shellcheck disable=SC2086
  "$BUILD/bench/qvix-core-bench" \
    --benchmark_repetitions="$REPS" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json \
    ${BENCH_ARGS:-} >/dev/null
  python3 bench/report.py "$json"
fi

needs_ui() {
  if [ ! -x "$BUILD/qvix-spectrum" ] || [ ! -x "$BUILD/bench/qvix-minimal-window" ] || [ ! -x "$BUILD/bench/qvix-x-probe" ]; then
    echo "$1: needs the UI build (QVIX_BUILD_UI=ON) and the X libraries of scripts/install-deps.sh" >&2
    exit 1
  fi
}

if [ "$what" = felt ] || [ "$what" = all ]; then
  [ "$what" = all ] && echo
  needs_ui user-felt
  if [ "$what" = felt ]; then
    # The import figure comes from the core benchmark; only it runs here.
    "$BUILD/bench/qvix-core-bench" --benchmark_filter='import/largest' \
      --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true \
      --benchmark_out="$json" --benchmark_out_format=json >/dev/null
  fi
  # BASELINE names a second build of the program to measure in turn with this
  # one; PROGRAM another build to measure instead of this one.
  python3 bench/user_felt.py --runs "$FELT_RUNS" \
    --program "${PROGRAM:-$BUILD/qvix-spectrum}" ${BASELINE:+--baseline "$BASELINE"} \
    --minimal "$BUILD/bench/qvix-minimal-window" \
    --make-drive "$BUILD/bench/qvix-bench-drive" \
    --x-probe "$BUILD/bench/qvix-x-probe" \
    --sibling "$BUILD/bench/qvix-bench-sibling" \
    --floor "$BUILD/bench/qvix-handoff-floor" \
    $( [ -x "$BUILD/bench/qvix-button-floor" ] && echo --button-floor "$BUILD/bench/qvix-button-floor" ) \
    --core-json "$json" ${FELT_ONLY:+--only "$FELT_ONLY"} \
    --testdata ../shared/testdata \
    --runner "$BUILD/bench/qvix-bench-run" \
    $( [ -x "$BUILD/qvix-import" ] && echo --import-program "$BUILD/qvix-import" )
fi

if [ "$what" = startup ]; then
  needs_ui start-up
  python3 bench/startup.py --runs "$RUNS" \
    --program "$BUILD/qvix-spectrum" \
    --minimal "$BUILD/bench/qvix-minimal-window" \
    --make-drive "$BUILD/bench/qvix-bench-drive"
fi
