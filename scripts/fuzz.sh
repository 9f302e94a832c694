#!/usr/bin/env bash
# Builds the libFuzzer targets (with ASan and UBSan) in build-fuzz and runs each
# one for a bounded time, seeded from the shared test data, the regression
# fixtures and a few generated inputs. Fails on any finding and says where the
# input that triggered it is; a finding belongs in tests/regressions/<kind>/.
#
#   FUZZ_SECONDS   seconds per target (default: 60 for bmp and datafile, 40 for
#                  import, 20 for real and canvas); 0 only replays the seeds
#   FUZZ_TARGETS   targets to run, e.g. "bmp datafile" (default: all five)
#   QVIX_TESTDATA  the shared test data folder (default: ../shared/testdata)
#
# Prints "fuzz: N passed, N failed" last, counting the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
testdata=${QVIX_TESTDATA:-$root/../shared/testdata}
targets=${FUZZ_TARGETS:-bmp datafile real canvas import}
start=$SECONDS

# Only the libraries the targets need: no window, no benchmarks.
cmake --preset fuzz >/dev/null
# shellcheck disable=SC2046
if ! cmake --build --preset fuzz --target $(for t in $targets; do echo "fuzz_$t"; done); then
  echo "fuzz: build FAILED" >&2
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi
echo "fuzz: built in $((SECONDS - start)) s"

work=$(mktemp -d /tmp/qvix-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

# fontconfig leaks a little while it loads its configuration on the first font
# lookup; its stacks break off inside the library, so it is suppressed by name.
echo 'leak:libfontconfig.so' >"$work/lsan.supp"

# Copies files into a corpus folder under names unique across subfolders.
seed_files() {
  local dest=$1 base=$2
  shift 2
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    local rel=${f#"$base"/}
    cp "$f" "$dest/${rel//\//_}"
  done
}

# Writes one generated seed; the arguments are printf's.
gen() {
  local file=$1
  shift
  # shellcheck disable=SC2059
  printf "$@" >"$file"
}

prepare_corpus() {
  local name=$1
  local dir=$work/$name
  mkdir -p "$dir"
  case $name in
    bmp | canvas)
      if [ -d "$testdata/bmpsuite" ]; then
        mapfile -d '' bmps < <(find "$testdata/bmpsuite" -name '*.bmp' -type f -print0)
        seed_files "$dir" "$testdata/bmpsuite" "${bmps[@]}"
      else
        echo "fuzz: warning: no $testdata/bmpsuite, generated seeds only" >&2
      fi
      seed_files "$dir" "$root/tests/regressions" "$root"/tests/regressions/bmp/* "$root"/tests/regressions/canvas/*
      # A 2x2 picture at 1 and 24 bits.
      gen "$dir/gen-2x2-1bit.bmp" 'BM\x46\0\0\0\0\0\0\0\x3e\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x01\0\0\0\0\0\x08\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0\x40\0\0\0\x80\0\0\0'
      gen "$dir/gen-2x2-24bit.bmp" 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\x02\x03\x04\x05\x06\0\0\x07\x08\x09\x0a\x0b\x0c\0\0'
      if [ "$name" = canvas ]; then
        # The same picture followed by a drawing script: line, rectangle, text.
        { cat "$dir/gen-2x2-24bit.bmp"; printf '\x01\x01\xff\xff\xff\x7f\x02\x05\x02\x00\x02\x02\x02\x02\x02\xfe\x03\x02\x00\x00\x00\x03Ag\xc3'; } >"$dir/gen-2x2-24bit-script.bmp"
      fi
      ;;
    datafile)
      if [ -d "$testdata/spectra" ]; then
        seed_files "$dir" "$testdata/spectra" "$testdata"/spectra/*
      else
        echo "fuzz: warning: no $testdata/spectra, generated seeds only" >&2
      fi
      seed_files "$dir" "$root/tests/regressions" "$root"/tests/regressions/data/*
      gen "$dir/gen-point-form.txt" ' 4.84437468858993E+0003    1.00000000000000E+0002\r\n 4.86133000000000E+0003   -5.00000000000000E-0001\r\n'
      gen "$dir/gen-mixed-ends.txt" '4861.33 100 H-beta\r\n4862.5\t-3.5e-2\r6563 .5\n6564 5.\r\n\r\n  \x1a7 8\r\n'
      gen "$dir/gen-one-number.txt" '1\r\n2 3 4\r\n'
      # Own point lines, their exponents on both sides of the range one exact operation reads.
      local e
      for e in +0003 +0003 +0003 +0002 -0008 -0009 +0036 +0037 +0003; do
        printf ' 6.56280000000000E%s   -1.00250895846353E%s\r\n' "$e" "$e"
      done >"$dir/gen-point-run.txt"
      ;;
    import)
      # FITS files of every layout the import reads, and text tables.
      if [ -d "$testdata/fits" ]; then
        seed_files "$dir" "$testdata" "$testdata"/fits/*.fits "$testdata"/spectra/REDUCE.dat
      else
        echo "fuzz: warning: no $testdata/fits, generated seeds only" >&2
      fi
      # The real files of the other layouts that fit the input length.
      if [ -d "$testdata/fits-more" ]; then
        mapfile -d '' more < <(find "$testdata/fits-more" -name '*.fits*' -type f -size -580k -print0)
        seed_files "$dir" "$testdata" "${more[@]}"
      fi
      # Small files of each layout (fuzz/seeds/import/README.md) and the fixtures.
      seed_files "$dir" "$root/fuzz/seeds" "$root"/fuzz/seeds/import/*.fits* "$root"/fuzz/seeds/import/*.fz
      seed_files "$dir" "$root/tests/regressions" "$root"/tests/regressions/import/*
      gen "$dir/gen-table.csv" 'wave,flux\n6562.8,1.5\n6563.0;2.5\n# c\n6563.2\t3.5 x\n'
      gen "$dir/gen-table-comma.txt" '1 2\n6562,8 1,5\n'
      gen "$dir/gen-table-names.txt" '\xef\xbb\xbf# lambda flux err\n# nm erg/s/cm2/A erg/s/cm2/A\n656.28 1.5 0.1\n656.3 nan 0.2\n\x1a9 9\n'
      gen "$dir/gen-table-names.csv" 'pixel,wave[um],sky,flux\n1,0.65628,3,1.5\n2,,4,2\n3,0.6563,5,\n'
      gen "$dir/gen-table.ipac" '\\fixlen = T\n\\ one order\n|  wave  |  flux   | name |\n| double | double  | char |\n|   um   |   Jy    |      |\n|  null  |  -999   |      |\n  1.25     3.4e-3    a\n  null     3.5e-3    b\n  1.27      -999     c\n'
      gzip -9n <"$dir/gen-table-names.txt" >"$dir/gen-table-names.txt.gz"
      gzip -9n <"$dir/gen-table.ipac" >"$dir/gen-table.ipac.gz"
      ;;
    real)
      seed_files "$dir" "$root/tests/regressions" "$root"/tests/regressions/real/*
      local i=0 s
      for s in '0' '-0' '  +1.5E+10' '.5' '5.' '1e-400' '4.94065645841247E-0324' \
               '1.7976931348623157E308' '1.7976931348623159E308' '123456789012345678901234567890' \
               ' 4.86133000000000E+0003' '1E' '+' '9007199254740993'; do
        printf '%s' "$s" >"$dir/gen-$i.txt"
        i=$((i + 1))
      done
      ;;
  esac
}

declare -A seconds=([bmp]=60 [datafile]=60 [real]=20 [canvas]=20 [import]=40)
declare -A maxlen=([bmp]=70000 [datafile]=65536 [real]=512 [canvas]=70000 [import]=600000)
declare -A dict=([bmp]=bmp [datafile]=datafile [real]=real [canvas]=bmp [import]=import)
declare -A fixtures=([bmp]=bmp [datafile]=data [real]=real [canvas]=canvas [import]=import)

# One of libFuzzer's final statistics from the current target's log ("?" when
# the run ended before it printed them).
stat_of() {
  local v
  v=$(awk -v k="stat::$1:" '$1 == k {print $2}' "$log" | tail -n 1)
  echo "${v:-?}"
}

failed=()
for name in $targets; do
  [ -n "${seconds[$name]:-}" ] || { echo "fuzz: unknown target $name" >&2; exit 2; }
  prepare_corpus "$name"
  secs=${FUZZ_SECONDS:-${seconds[$name]}}
  findings=$build/findings/$name
  log=$build/findings/$name.log
  rm -rf "$findings"
  mkdir -p "$findings"
  if [ "$secs" -eq 0 ]; then
    limit=(-runs=0)
  else
    limit=(-max_total_time="$secs")
  fi
  echo "fuzz: $name for ${secs} s, $(find "$work/$name" -type f | wc -l) seeds"
  t0=$SECONDS
  rc=0
  # Leak detection stays on (libFuzzer's default under ASan): these readers
  # run on every load, so a leak per input is a real fault.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$work/lsan.supp:print_suppressions=0" \
    "$build/fuzz/fuzz_$name" "${limit[@]}" -rss_limit_mb=2048 -timeout=10 \
    -max_len="${maxlen[$name]}" -dict="$root/fuzz/${dict[$name]}.dict" \
    -artifact_prefix="$findings/" -print_final_stats=1 "$work/$name" >"$log" 2>&1 || rc=$?
  found=$(find "$findings" -type f | sort)
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    echo "fuzz: $name FAILED (exit $rc) after $((SECONDS - t0)) s, $(stat_of average_exec_per_sec) runs/s; last lines of $log:" >&2
    tail -n 60 "$log" >&2
    for f in $found; do
      echo "fuzz: $name finding: $f (replay: $build/fuzz/fuzz_$name $f; keep it as tests/regressions/${fixtures[$name]}/<name>)" >&2
    done
    failed+=("$name")
  else
    echo "fuzz: $name ok after $((SECONDS - t0)) s: $(stat_of number_of_executed_units) runs, $(stat_of average_exec_per_sec) runs/s, $(grep -oE 'cov: [0-9]+' "$log" | tail -n 1)"
  fi
done

echo "fuzz: total $((SECONDS - start)) s"
ran=$(wc -w <<<"$targets")
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
fi
echo "fuzz: $(( ran - ${#failed[@]} )) passed, ${#failed[@]} failed"
[ ${#failed[@]} = 0 ]
