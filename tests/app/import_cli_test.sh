#!/usr/bin/env bash
# qvix-import from a shell, as a script uses it: the point form on standard
# output, notices and refusals on standard error, exit 0 imported, 1 refused,
# 2 a command line that cannot be followed. And the window program loads no
# part of CFITSIO.
# Usage: import_cli_test.sh QVIX_IMPORT QVIX_SPECTRUM VERSION TESTDATA
set -euo pipefail
import=$1 window=$2 version=$3 testdata=$4
work=$(mktemp -d /tmp/qvix-import-cli-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run EXPECTED-EXIT ARGS...: leaves standard output in out, standard error in err.
run() {
  local want=$1 rc=0
  shift
  (cd "$work" && timeout 20 "$import" "$@" >"$work/out" 2>"$work/err") || rc=$?
  [ "$rc" = "$want" ] || fail "'$*': exit code $rc, expected $want; stderr: $(head -c 300 "$work/err")"
}
expect_err() { [ "$(cat "$work/err")" = "$1" ] || fail "stderr '$(cat "$work/err")', expected '$1'"; }
expect_no_out() { [ ! -s "$work/out" ] || fail "wrote to stdout: $(head -c 200 "$work/out")"; }
# The list: a header naming the columns, then a line an entry. The layout and
# the unit (fields 2 and 6) are the layout's to name; the others are fixed.
list_header=$(printf 'number\tlayout\twhere\tobject\tpoints\tx unit\tlowest x\thighest x')
# expect_list FIELDS...: each entry's fields 1, 3, 4, 5, 7 and 8, "|"-separated.
expect_list() {
  [ "$(head -n 1 "$work/out")" = "$list_header" ] || fail "--list header: $(head -n 1 "$work/out" | od -c | head -3)"
  local got want
  got=$(tail -n +2 "$work/out" | awk -F'\t' 'NF != 8 { print "fields: " NF; next } { print $1 "|" $3 "|" $4 "|" $5 "|" $7 "|" $8 }')
  want=$(printf '%s\n' "$@")
  [ "$got" = "$want" ] || fail "--list entries: '$got', expected '$want'"
}

printf 'wave,flux\n6562.8,1.5\n6563,2.5\n' >"$work/table.csv"
printf ' 6.56280000000000E+0003    1.50000000000000E+0000\r\n 6.56300000000000E+0003    2.50000000000000E+0000\r\n' >"$work/want"
run 0 table.csv
cmp -s "$work/want" "$work/out" || fail "table.csv: stdout is not the point form: $(od -c "$work/out" | head -3)"
expect_err ""
cp "$work/table.csv" "$work/-odd.csv"
run 0 -- -odd.csv
cmp -s "$work/want" "$work/out" || fail "a file named like an option after --"

# - is standard input, copied to a temporary file that is removed again;
# -- - is the file named -. A full temporary folder (here a file-size limit,
# its signal ignored) is refused with the reason.
mkdir "$work/tmp"
run_stdin() {  # EXPECTED-EXIT ARGS...: standard input from table.csv
  local want=$1 rc=0
  shift
  (cd "$work" && TMPDIR=$work/tmp timeout 20 "$import" "$@" <"$work/table.csv" >"$work/out" 2>"$work/err") || rc=$?
  [ "$rc" = "$want" ] || fail "'$*' < table.csv: exit code $rc, expected $want; stderr: $(head -c 300 "$work/err")"
}
run_stdin 0 -
cmp -s "$work/want" "$work/out" || fail "- did not read standard input: $(od -c "$work/out" | head -3)"
expect_err ""
run_stdin 0 --list -
expect_list "1|table||2|6562.8|6563"
[ -z "$(ls -A "$work/tmp")" ] || fail "standard input's copy was left: $(ls -A "$work/tmp")"
printf '500 5\n600\n' >"$work/-"
run_stdin 1 -- -
expect_err "-: line 2 does not hold two numbers"
seq 200000 | awk '{ print $1 " 1.5" }' >"$work/big.csv"
rc=0
(cd "$work" && trap '' XFSZ && ulimit -f 1024 && TMPDIR=$work/tmp "$import" - <"$work/big.csv" >"$work/out" 2>"$work/err") || rc=$?
[ "$rc" = 1 ] || fail "- into a full temporary folder: exit code $rc, expected 1"
expect_err "standard input: not read: it could not be copied to a temporary file in $work/tmp (the disk is full)"
expect_no_out
[ -z "$(ls -A "$work/tmp")" ] || fail "standard input's copy was left: $(ls -A "$work/tmp")"
# An unknown option that is an existing file's name says how to give it.
run 2 -odd.csv
expect_err "qvix-import: unknown option -odd.csv; a FILE whose name begins with - is given after --, as in: qvix-import -- -odd.csv
Usage: qvix-import [--aperture N | --spectrum N] FILE
       qvix-import --list FILE
       qvix-import --help | --version"

printf '500 5\n550 nan\n600 6\n' >"$work/nan.csv"
run 0 nan.csv
expect_err "nan.csv: 1 point left out (not a finite number)"
[ "$(wc -l <"$work/out")" = 2 ] || fail "nan.csv: $(wc -l <"$work/out") lines"

printf '500 5\n600\n' >"$work/broken.csv"
run 1 broken.csv
expect_err "broken.csv: line 2 does not hold two numbers"
expect_no_out

# Refused at once, never read: a pipe would wait for a writer, a device never end.
mkfifo "$work/pipe"
run 1 pipe
expect_err "pipe: it is a named pipe (FIFO), not a file"
run 1 /dev/zero
expect_err "zero: it is a device, not a file"
run 1 "$work"
expect_err "$(basename "$work"): it is a folder, not a file"

usage="Usage: qvix-import [--aperture N | --spectrum N] FILE
       qvix-import --list FILE
       qvix-import --help | --version"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  run 2 $args
  expect_err "qvix-import: $message
$usage"
  expect_no_out
done <<'EOT'
|a FILE to import is needed
--bogus table.csv|unknown option --bogus
table.csv nan.csv|only one FILE can be given, not both "table.csv" and "nan.csv"
--aperture 2|--aperture needs a FILE to import
--aperture x table.csv|--aperture needs the number of an aperture, not "x"
--spectrum 0 table.csv|--spectrum needs the number of a spectrum, counted from 1, not "0"
--list|a FILE to import is needed
--list --spectrum 1 table.csv|--list lists every spectrum; it takes no --aperture or --spectrum
EOT
# A table holds one spectrum: it is listed, and only it can be chosen.
run 0 --list table.csv
expect_list "1|table||2|6562.8|6563"
run 1 --spectrum 2 table.csv
expect_err "table.csv: no spectrum 2 in it (it holds 1 spectrum)"
run 0 --spectrum 1 table.csv
cmp -s "$work/want" "$work/out" || fail "--spectrum 1 table.csv: stdout is not the point form"
# --list refuses as the import does.
run 1 --list broken.csv
expect_err "broken.csv: line 2 does not hold two numbers"
expect_no_out
run 1 --list pipe
expect_err "pipe: it is a named pipe (FIFO), not a file"
# Of a file of several spectra, the first is written and standard error says
# which and how to choose another; --spectrum N takes the N-th.
cos=$testdata/fits-more/ld9m10ujq_x1d.fits
if [ -f "$cos" ]; then
  run 0 --list "$cos"
  [ "$(wc -l <"$work/out")" = 3 ] || fail "--list of the COS file: $(cat "$work/out")"
  [ "$(tail -n +2 "$work/out" | cut -f3 | tr '\n' '|')" = "HDU 2 SCI, row 1, SEGMENT FUVA|HDU 2 SCI, row 2, SEGMENT FUVB|" ] ||
    fail "--list of the COS file: $(cat "$work/out")"
  # Lowest x first in every line.
  tail -n +2 "$work/out" | awk -F'\t' '!($7 + 0 < $8 + 0) { exit 1 }' || fail "--list of the COS file: $(cat "$work/out")"
  run 0 "$cos"
  grep -qxF "ld9m10ujq_x1d.fits: it holds 2 spectra; the first was imported (HDU 2 SCI, row 1, SEGMENT FUVA); --list shows them all, --spectrum N picks the N-th" "$work/err" ||
    fail "the COS file: stderr $(cat "$work/err")"
  run 0 --spectrum 2 "$cos"
  head -n 1 "$work/out" | grep -q '^ 1.12490' || fail "--spectrum 2 of the COS file: $(head -n 1 "$work/out")"
fi

run 0 --version
[ "$(cat "$work/out")" = "qvix-import $version" ] || fail "--version: $(cat "$work/out")"
run 0 table.csv --help
[ "$(head -n1 "$work/out")" = "Usage: qvix-import [--aperture N | --spectrum N] FILE" ] || fail "--help: $(head -n1 "$work/out")"
rc=0
"$import" --version >/dev/full 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "--version to a full disk: exit code $rc, expected 1"

# A file that needs more memory than the process may use is refused, with the
# limit the window sets (here a smaller one). The file is sparse: it takes no
# disk. AddressSanitizer's shadow memory fills any address-space limit, so a
# sanitized build is not tried.
if ldd "$import" | grep -q libasan; then
  echo "a sanitized qvix-import: the memory limit is not tried"
else
  truncate -s 240M "$work/big.txt"
  rc=0
  (ulimit -v 204800 && "$import" "$work/big.txt" >"$work/out" 2>"$work/err") || rc=$?
  [ "$rc" = 1 ] || fail "big.txt under a 200 MiB limit: exit code $rc, expected 1"
  expect_err "big.txt: not enough memory to read it (the import may use at most 200 MiB)"
  expect_no_out
fi

# A file that made the FITS library overflow a buffer (and the fortified C
# library end the process) is refused by the import's own checks before the
# library reads its header.
crash=$testdata/fuzz-findings/import-ttype-buffer-overflow.fits
if [ -f "$crash" ]; then
  rc=0
  timeout 20 "$import" "$crash" >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = 1 ] || fail "the file that crashed the FITS library: exit code $rc, expected 1"
  expect_err "import-ttype-buffer-overflow.fits: the header of its HDU 2 is damaged (it holds bytes that are not text)"
  expect_no_out
else
  echo "no shared test material in $testdata: the file that crashed the FITS library is not tried"
fi

# The window loads no CFITSIO at all; qvix-import carries it linked in, without
# the shared library's libcurl and the libraries that brings (the FITS files
# above were read by it, so it is the right program).
if ldd "$window" | grep -E 'libcfitsio|libcurl'; then fail "$window links the above"; fi
if ldd "$import" | grep -E 'libcfitsio|libcurl'; then fail "$import links the above"; fi

[ "$failures" = 0 ] || exit 1
echo "PASS"
