#!/usr/bin/env bash
# --help and --version print to standard output and exit 0 without a display
# and without touching the drive; a failed write is an error.
# Usage: cli_test.sh PROGRAM VERSION
set -euo pipefail
program=$1 version=$2
work=$(mktemp -d /tmp/qvix-cli-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/drive"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# No display at all: the X11 platform would abort the program if it started.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb QVIX_DRIVE_C="$work/drive" \
    "$program" "$@" >"$work/out" 2>"$work/err"
}

# arguments | the expected first line of standard output
while IFS='|' read -r args first; do
  rc=0
  # shellcheck disable=SC2086
  run $args || rc=$?
  [ "$rc" = 0 ] || fail "'$args': exit code $rc, stderr: $(head -c 300 "$work/err")"
  [ "$(head -n1 "$work/out")" = "$first" ] || fail "'$args': first line '$(head -n1 "$work/out")', expected '$first'"
  [ ! -s "$work/err" ] || fail "'$args': wrote to stderr: $(head -c 300 "$work/err")"
done <<EOT
--version|qvix-spectrum $version
--help|Usage: qvix-spectrum [--aperture N | --spectrum N] [FILE]
other --version|qvix-spectrum $version
--help --version|Usage: qvix-spectrum [--aperture N | --spectrum N] [FILE]
EOT

run --version
[ "$(cat "$work/out")" = "qvix-spectrum $version" ] || fail "--version printed more than its line: $(cat "$work/out")"
run --help
for word in 'C:\QVIX\F.txt' QVIX_DRIVE_C '--version' '--aperture' '--spectrum' 'F.txt.~N~'; do
  grep -qF -- "$word" "$work/out" || fail "--help does not name $word"
done
[ -z "$(ls -A "$work/drive")" ] || fail "the drive was touched: $(ls -A "$work/drive")"
# The last line names this run's drive C: and why.
[ "$(tail -n1 "$work/out")" = "Drive C: is $work/drive (set by QVIX_DRIVE_C)" ] ||
  fail "--help's drive line: $(tail -n1 "$work/out")"
mkdir -p "$work/prefix/dosdevices" "$work/prefix/drive_c/QVIX"
ln -s ../drive_c "$work/prefix/dosdevices/c:"
env -u DISPLAY -u QVIX_DRIVE_C WINEPREFIX="$work/prefix" "$program" --help >"$work/out"
[ "$(tail -n1 "$work/out")" = "Drive C: is $work/prefix/drive_c (wine's drive C:)" ] ||
  fail "--help's drive line with wine's drive: $(tail -n1 "$work/out")"

# A command line that cannot be followed is refused with the usage, before
# any window: an unknown option, a second file, --aperture without a file.
while IFS='|' read -r args message; do
  rc=0
  # shellcheck disable=SC2086
  run $args || rc=$?
  [ "$rc" = 2 ] || fail "'$args': exit code $rc, expected 2"
  [ "$(head -n1 "$work/err")" = "qvix-spectrum: $message" ] || fail "'$args': stderr '$(head -n1 "$work/err")'"
  [ "$(sed -n 2p "$work/err")" = "Usage: qvix-spectrum [--aperture N | --spectrum N] [FILE]" ] || fail "'$args': no usage: $(cat "$work/err")"
done <<'EOT'
-style=fusion|unknown option -style=fusion
a.fits b.fits|only one FILE can be given, not both "a.fits" and "b.fits"
--aperture 3|--aperture needs a FILE to import
--spectrum 2|--spectrum needs a FILE to import
--list a.fits|unknown option --list
EOT
[ -z "$(ls -A "$work/drive")" ] || fail "the drive was touched: $(ls -A "$work/drive")"

# --history and --restore answer without a display. A restore keeps the file
# it replaces as the next backup and is itself in the history.
mkdir -p "$work/drive/QVIX"
printf '1 10\r\n2 20\r\n' >"$work/drive/QVIX/F.txt"
printf '5 50\r\n' >"$work/drive/QVIX/F.txt.~3~"
run --restore 2 && fail "--restore 2 without that backup succeeded"
[ "$(cat "$work/err")" = 'qvix-spectrum: There is no backup ~2~ of C:\QVIX\F.txt.' ] || fail "--restore 2: $(cat "$work/err")"
run --restore 3 || fail "--restore 3: $(cat "$work/err")"
[ "$(cat "$work/out")" = 'C:\QVIX\F.txt is now the file of backup ~3~; the file it replaced is kept as backup ~4~.' ] ||
  fail "--restore 3 said: $(cat "$work/out")"
cmp -s "$work/drive/QVIX/F.txt" "$work/drive/QVIX/F.txt.~3~" || fail "F.txt is not backup ~3~ after the restore"
run --history || fail "--history: $(cat "$work/err")"
sed -E 's/ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  / | /' "$work/out" >"$work/history"
printf '%s\n' 'F.txt   | restore of ~3~; 1 point, 5 to 5' '~4~     | unknown; 2 points, 1 to 2' \
  '~3~     | unknown; 1 point, 5 to 5' | cmp -s - "$work/history" || fail "--history printed: $(cat "$work/out")"
rm -r "$work/drive/QVIX"
run --history && fail "--history without a QVIX folder succeeded"
[ "$(cat "$work/err")" = "qvix-spectrum: Invalid filename" ] || fail "--history without a folder: $(cat "$work/err")"

# Output that cannot be written is an error, not a silent success.
rc=0
env -u DISPLAY "$program" --version >/dev/full 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "--version to a full disk: exit code $rc, expected 1"
grep -q 'standard output' "$work/err" || fail "--version to a full disk: no message, stderr: $(cat "$work/err")"

[ "$failures" = 0 ] || exit 1
echo "PASS"
