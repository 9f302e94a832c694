#!/usr/bin/env bash
# Benchmarks, apart from the tests: builds build-bench (Release), runs the core
# operations beside their I/O floors, then times the program's start-up beside
# a minimal Qt window under Xvfb, and prints both tables.
#   scripts/bench.sh [core|startup|all]   (default all)
#   scripts/bench.sh profile <benchmark>  e.g. profile draw_chart/n:10000/bpp:24
#     runs that one operation under callgrind and prints where its time goes
# Extra arguments for the core run go in BENCH_ARGS, e.g.
#   BENCH_ARGS=--benchmark_filter=load_data scripts/bench.sh core
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case $what in core|startup|all|profile) ;; *) echo "usage: $0 [core|startup|all|profile <benchmark>]" >&2; exit 2;; esac

BUILD=build-bench
REPS=${REPS:-7}
RUNS=${RUNS:-7}

scripts/install-deps.sh
cmake --preset bench >/dev/null
targets=(qvix-core-bench qvix-bench-drive)
# grep reads the whole list: an early exit would fail the pipeline under pipefail.
has_target() { ninja -C "$BUILD" -t targets all | grep "^$1:" >/dev/null; }
for t in qvix-minimal-window qvix-spectrum; do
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

if [ "$what" != startup ]; then
  json="$BUILD/bench/core.json"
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

if [ "$what" != core ]; then
  [ "$what" = all ] && echo
  if [ ! -x "$BUILD/qvix-spectrum" ] || [ ! -x "$BUILD/bench/qvix-minimal-window" ]; then
    echo "start-up: needs the UI build (QVIX_BUILD_UI=ON)" >&2
    exit 1
  fi
  python3 bench/startup.py --runs "$RUNS" \
    --program "$BUILD/qvix-spectrum" \
    --minimal "$BUILD/bench/qvix-minimal-window" \
    --make-drive "$BUILD/bench/qvix-bench-drive"
fi
