#!/usr/bin/env bash
# One end-to-end scenario against the built program in a real X window:
# Xvfb, input through xdotool, a temporary drive with stub sibling programs.
# Usage: run_e2e.sh SCENARIO BUILD_DIR
set -euo pipefail

scenario=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/qvix-e2e-XXXXXX)
artefacts=${E2E_ARTEFACTS:-$build/e2e-artefacts}
drive=$work/drive
app_pid="" ok=0

# shellcheck source=tests/support/xvfb.sh
. "$here/../support/xvfb.sh"

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null || true
  [ -n "${wine_prefix:-}" ] && { WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true; }
  xvfb_stop
  wait 2>/dev/null || true
  if [ "$ok" != 1 ]; then
    mkdir -p "$artefacts/$scenario"
    cp "$work"/*.png "$work"/app.log "$work"/xvfb.log "$artefacts/$scenario/" 2>/dev/null || true
    echo "artefacts kept in $artefacts/$scenario"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL [$scenario]: $*"; exit 1; }
# What the scenario needs is not there (the shared test material).
skip() { echo "SKIP [$scenario]: $*"; ok=1; exit 77; }
# A failure of the tools around the program, not of the program.
machinery() { fail "test machinery: $*"; }

# A display of our own, used only once it answers.
xvfb_start "$work/xvfb.log" 1280x1024x24 || machinery "no virtual X server answered (see xvfb.log)"

"$build/tests/e2e/e2e_fixture" "$drive" || machinery "the test drive could not be written"
Q=$drive/QVIX

# The import program is a stand-in that ends by SIGABRT, as a crash of the
# FITS library inside qvix-import would.
crashing_import() {
  printf '#!/bin/sh\nkill -ABRT $$\n' >"$work/crashing-import"
  chmod +x "$work/crashing-import"
  export QVIX_IMPORT=$work/crashing-import
}

start_app() {  # arguments of the program
  QVIX_DRIVE_C=$drive "$build/qvix-spectrum" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
}

# Waits up to 20 s for a visible window whose title is exactly $1; prints its id.
wait_window() {
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to 20 s for the program to end; fails unless its exit code is 0.
wait_exit() {
  for _ in $(seq 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" = 0 ] || fail "exit code $rc"
}

click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}" || machinery "xdotool could not click"; sleep 0.3; }
# Image1 stands at (8, 48) in the window.
click_image() { click $(( $1 + 8 )) $(( $2 + 48 )) "${3:-1}"; }
type_into() {  # x y text: replaces the text of the edit box at x, y
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a BackSpace || machinery "xdotool could not type"
  xdotool type --delay 20 "$3" || machinery "xdotool could not type"
  sleep 0.2
}

shot() { import -window root "$work/$1.png" || machinery "no screenshot could be taken"; }
# Colour "r,g,b" of an image pixel (x, y) of Image1 in screenshot $1.
pixel() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  convert "$work/$1.png" -crop "1x1+$(( X + 8 + $2 ))+$(( Y + 48 + $3 ))" -depth 8 txt:- |
    sed -n 2p | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}
expect_pixel() {  # shot x y colour what
  local got; got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: pixel ($2,$3) is $got, expected $4"
}
expect_not_pixel() {  # shot x y colour what
  local got; got=$(pixel "$1" "$2" "$3")
  [ "$got" != "$4" ] || fail "$5: pixel ($2,$3) is $got"
}

# The data line the chart shows at image column X for the fixture's 750
# points from 1000 to 1749: axis 1000..1800 over columns 40..784.
line_at() {
  python3 - "$1" <<'PY'
import sys
x = int(sys.argv[1])
line = 1
for i in range(1, 751):
    if round((i - 1) * 744 / 800 + 40) <= x:
        line = i
print(line)
PY
}

# Probes image pixel (300, 200) and waits for the blue cross to reach the
# screen (screenshot "probe").
probe_with_cross() {
  click_image 300 200
  for _ in $(seq 40); do
    shot probe
    [ "$(pixel probe 310 200)" = "0,0,255" ] && break
    sleep 0.25
  done
  expect_pixel probe 310 200 "0,0,255" "cross after a probe"
}

# Starts the program, probes its chart so that a cross shows, and drops FILE
# (a path) onto the chart; the window is left in $win.
drop_onto_probed_chart() {
  start_app
  win=$(wait_window Form1) || fail "no window"
  check_chart_visible start
  probe_with_cross
  "$build/tests/e2e/xdnd_drop" "$win" 400 300 "file://$1" || fail "the window did not take the drop"
}

check_chart_visible() {
  # The window may map a moment before its first paint reaches the screen.
  for _ in $(seq 40); do
    shot "$1"
    [ "$(pixel "$1" 100 40)" = "255,255,255" ] && break
    sleep 0.25
  done
  expect_pixel "$1" 40 200 "0,0,0" "frame left edge"
  expect_pixel "$1" 100 40 "255,255,255" "inside of the frame"
  expect_pixel "$1" 5 470 "220,220,228" "template outside the frame"
}

# With the probe at image column 300 done: b1 there, a right-button probe at
# column 500, b2 there, then REBUILD; waits for the program to end.
rebuild_range() {
  click 544 596             # SET REBUILD START b1
  click_image 500 250 3     # a right-button probe further right
  click 816 596             # SET REBUILD END b2
  click 716 556             # REBUILD GRAPH FROM L1 TO L2
  wait_exit
}

# b1 at image column $1 and b2 at column $2, each taken from a probe there.
pick_range() {
  click_image "$1" 200
  click 544 596             # SET REBUILD START b1
  click_image "$2" 250 3
  click 816 596             # SET REBUILD END b2
}

# Writes to $3 the lines of F.orig from the line at image column $1 to the one
# at column $2, as a rebuild of that range writes them.
range_of() {
  python3 - "$work/F.orig" "$(line_at "$1")" "$(line_at "$2")" "$3" <<'PY'
import sys
orig = open(sys.argv[1], 'rb').read().split(b'\r\n')
open(sys.argv[4], 'wb').write(b''.join(l + b'\r\n' for l in orig[int(sys.argv[2]) - 1:int(sys.argv[3])]))
PY
}

# The output of --history with each file's time taken out.
history_of() {
  QVIX_DRIVE_C=$drive "$build/qvix-spectrum" --history >"$work/history.out" 2>&1 || fail "--history: $(cat "$work/history.out")"
  sed -E 's/ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  / | /' "$work/history.out"
}

# Fails unless F.txt holds exactly the lines of F.orig from the line at image
# column 300 to the one at column 500.
expect_rebuilt_range() {
  b1=$(line_at 300) b2=$(line_at 500)
  python3 - "$work/F.orig" "$Q/F.txt" "$b1" "$b2" <<'PY' || fail "F.txt does not hold lines $b1..$b2"
import sys
orig = open(sys.argv[1], 'rb').read().split(b'\r\n')
want = b''.join(l + b'\r\n' for l in orig[int(sys.argv[3]) - 1:int(sys.argv[4])])
sys.exit(0 if open(sys.argv[2], 'rb').read() == want else 1)
PY
}

# Fails if F.txt is no longer the copy kept in F.orig, or if a backup was made
# ("$1" says after what).
expect_data_unchanged() {
  cmp -s "$work/F.orig" "$Q/F.txt" || fail "F.txt changed after $1"
  [ -z "$(find "$Q" -iname 'F.txt.~*')" ] || fail "a backup was made for $1"
}

# Fails unless F.txt is the three points of the table imported or dropped
# ("$1" names which), after up to 10 s when "$2" is "wait" (a drop is taken
# while the window runs), and the replaced F.txt (F.orig) is kept as F.txt.~1~.
expect_table_imported() {
  printf ' 1.00050000000000E+0003    1.00000000000000E+0001\r\n 1.20000000000000E+0003    2.00000000000000E+0001\r\n 1.74925000000000E+0003    3.00000000000000E+0001\r\n' >"$work/F.want"
  if [ "${2:-}" = wait ]; then
    for _ in $(seq 40); do
      cmp -s "$work/F.want" "$Q/F.txt" && break
      sleep 0.25
    done
  fi
  cmp -s "$work/F.want" "$Q/F.txt" || fail "F.txt is not the $1 table: $(od -c "$Q/F.txt" | head -3)"
  cmp -s "$work/F.orig" "$Q/F.txt.~1~" || fail "the replaced F.txt was not kept as F.txt.~1~"
}

# Starts the program on a FILE whose import fails: its report comes first
# (screenshot SHOT), then the window on the data file as it was. WHAT names the
# failure in messages.
expect_import_refused_at_start() {  # FILE SHOT WHAT
  cp "$Q/F.txt" "$work/F.orig"
  start_app "$1"
  dlg=$(wait_window qvix-spectrum) || fail "no report of $3"
  shot "$2"
  xdotool windowfocus --sync "$dlg" key Return
  win=$(wait_window Form1) || fail "no window after the report"
  check_chart_visible "after-$2"
  expect_data_unchanged "$3"
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
}

# The wine scenarios: the chain in the drive_c/QVIX of the prefix that
# wine_prefix.sh made for this test run, the Windows sibling (wine_sibling.c)
# as VELDRAN.exe and HAVO.EXE, the program started with no QVIX_DRIVE_C.
wine_chain() {
  wine_prefix=$build/tests/e2e/wine/prefix
  if ! command -v wine >/dev/null || [ ! -d "$wine_prefix/drive_c" ] || [ ! -f "$build/tests/e2e/wine/sibling.exe" ]; then
    echo "SKIP [$scenario]: no wine, or no prefix from wine_prefix.sh"
    ok=1
    exit 77
  fi
  rm -rf "$wine_prefix/drive_c/QVIX"
  "$build/tests/e2e/e2e_fixture" "$wine_prefix/drive_c" || machinery "the chain could not be laid into the prefix"
  Q=$wine_prefix/drive_c/QVIX
  cp "$build/tests/e2e/wine/sibling.exe" "$Q/VELDRAN.exe"
  cp "$build/tests/e2e/wine/sibling.exe" "$Q/HAVO.EXE"
  mkdir -p "$work/home"
}
# Starts the program as a user of wine would: wine's prefix in WINEPREFIX, or
# with "home", as ~/.wine.
start_wine_app() {
  if [ "${1:-}" = home ]; then
    ln -s "$wine_prefix" "$work/home/.wine"
    env -u QVIX_DRIVE_C -u WINEPREFIX HOME="$work/home" "$build/qvix-spectrum" >"$work/app.log" 2>&1 &
  else
    env -u QVIX_DRIVE_C HOME="$work/home" WINEPREFIX="$wine_prefix" "$build/qvix-spectrum" >"$work/app.log" 2>&1 &
  fi
  app_pid=$!
}
# Waits up to 30 s for the sibling, started through wine, to report what it read.
wait_report() {
  for _ in $(seq 300); do
    [ -e "$Q/report/done" ] && return 0
    sleep 0.1
  done
  fail "the Windows sibling reported nothing"
}

case "$scenario" in
typical)
  cp "$Q/F.txt" "$work/F.orig"
  start_app
  win=$(wait_window Form1) || fail "no window"
  check_chart_visible start
  probe_with_cross
  expect_pixel probe 329 200 "0,0,255" "last pixel of a cross stroke"
  expect_not_pixel probe 330 200 "0,0,255" "cross stroke end left out"
  rebuild_range
  expect_rebuilt_range
  cmp -s "$work/F.orig" "$Q/F.txt.~1~" || fail "the replaced F.txt was not kept as F.txt.~1~"
  grep -qx "VELDRAN.exe " "$Q/started.log" || fail "VELDRAN.exe was not started"
  ;;
export)
  start_app
  win=$(wait_window Form1) || fail "no window"
  type_into 250 554 "H-alpha"
  click 536 556             # ADD TEXT
  click_image 320 100
  click 860 248             # GO ON
  wait_exit
  [ "$(head -c2 "$Q/xxxx.bmp")" = "BM" ] || fail "xxxx.bmp is not a bitmap"
  printf '2\r\nC:\\QVIX\\xxxx.bmp\r\n 1.00000000000000E+0003\r\n 1.80000000000000E+0003\r\n0\r\n 1.00000000000000E+0003\r\n40\r\n784\r\n410\r\n10\r\n1\r\n' >"$work/cal.want"
  cmp -s "$work/cal.want" "$Q/CCCC.TXT" || fail "CCCC.TXT differs: $(od -c "$Q/CCCC.TXT" | head)"
  grep -qx "HAVO.EXE xsx" "$Q/started.log" || fail "HAVO.EXE xsx was not started"
  # The label and the cross are in the exported picture.
  convert "$Q/xxxx.bmp" "$work/exported.png"
  [ "$(convert "$work/exported.png" -crop 1x1+330+100 -depth 8 txt:- | sed -n 2p | grep -c '(0,0,255)')" = 1 ] ||
    fail "the cross is not in xxxx.bmp"
  ;;
redshift)
  start_app
  win=$(wait_window Form1) || fail "no window"
  type_into 892 314 "abc"
  click 900 384             # REWRITE DATA - RED SHIFT
  dlg=$(wait_window qvix-spectrum) || fail "no dialog for a refused redshift"
  shot refused
  xdotool windowfocus --sync "$dlg" key Return
  sleep 0.5
  xdotool search --onlyvisible --name '^qvix-spectrum$' >/dev/null 2>&1 && fail "Enter did not close the dialog"
  kill -0 "$app_pid" || fail "the program ended after a refused redshift"
  [ ! -e "$Q/started.log" ] || fail "a sibling was started after a refused redshift"
  type_into 892 314 "0.5"
  click 900 384
  wait_exit
  head -c 51 "$Q/F.txt" | cmp -s - <(printf ' 6.66666666666667E+0002    1.00000000000000E+0002\r\n') ||
    fail "first line after the redshift: $(head -n1 "$Q/F.txt" | od -c | head -3)"
  [ "$(wc -c <"$Q/F.txt")" = $(( 750 * 51 )) ] || fail "F.txt has the wrong size"
  grep -qx "VELDRAN.exe " "$Q/started.log" || fail "VELDRAN.exe was not started"
  ;;
missing-data)
  rm "$Q/F.txt"
  start_app
  dlg=$(wait_window qvix-spectrum) || fail "no error report"
  xdotool search --onlyvisible --name '^Form1$' >/dev/null 2>&1 && fail "the window opened before the report"
  shot report
  xdotool windowfocus --sync "$dlg" key Return
  win=$(wait_window Form1) || fail "no window after the report"
  xdotool search --onlyvisible --name '^qvix-spectrum$' >/dev/null 2>&1 && fail "the report is still shown"
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
import)
  # A table from elsewhere becomes the data file before the chart is drawn.
  cp "$Q/F.txt" "$work/F.orig"
  printf 'wavelength,flux\n1000.5,10\n1200,20\n1749.25,30\n' >"$work/table.csv"
  start_app "$work/table.csv"
  win=$(wait_window Form1) || fail "no window after the import"
  check_chart_visible imported
  expect_table_imported imported
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
drop)
  # A table dropped onto the window, as a file manager drops it, becomes the
  # data file and the chart is built anew: the earlier cross is gone.
  cp "$Q/F.txt" "$work/F.orig"
  printf 'wavelength\tflux\n1000.5\t10\n1200\t20\n1749.25\t30\n' >"$work/dropped.tsv"
  drop_onto_probed_chart "$work/dropped.tsv"
  expect_table_imported dropped wait
  for _ in $(seq 40); do
    shot dropped
    [ "$(pixel dropped 310 200)" != "0,0,255" ] && break
    sleep 0.25
  done
  expect_not_pixel dropped 310 200 "0,0,255" "the cross after the drop"
  check_chart_visible dropped
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
drop-after-refusal)
  # A refused drag ends with XdndLeave, as a file manager ends it: the window
  # then takes the next drop of the same X session. A remote address is
  # refused by the drag itself (a local folder is taken, and refused with its
  # reason by the import).
  cp "$Q/F.txt" "$work/F.orig"
  printf 'wavelength\tflux\n1000.5\t10\n1200\t20\n1749.25\t30\n' >"$work/dropped.tsv"
  start_app
  win=$(wait_window Form1) || fail "no window"
  check_chart_visible start
  rc=0
  "$build/tests/e2e/xdnd_drop" "$win" 400 300 "https://example.org/dropped.tsv" || rc=$?
  [ "$rc" = 3 ] || fail "a dropped remote address was not refused (xdnd_drop exit $rc)"
  "$build/tests/e2e/xdnd_drop" "$win" 400 300 "file://$work/dropped.tsv" ||
    fail "the window did not take the drop after a refused one"
  expect_table_imported dropped wait
  [ -z "$(find "$Q" -iname 'F.txt.~2~')" ] || fail "the refused drop made a backup"
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
drop-fresh-chart)
  # A table dropped onto a chart, then GO ON: CCCC.TXT is the calibration of
  # the new chart, as a start-up on the same file writes it, and nothing of the
  # earlier chart. A falling table is written rising; one whose last x lies
  # below its first and which neither rises nor falls is written in its own
  # order, and draws no x tick, so no x calibration of its own.
  drop_then_go_on() {  # TABLE FIRST-LINE-X SHOT
    rm -rf "$drive"
    "$build/tests/e2e/e2e_fixture" "$drive" || machinery "the test drive could not be written"
    printf "$1" >"$work/table.txt"
    drop_onto_probed_chart "$work/table.txt"
    for _ in $(seq 40); do
      [ -e "$Q/F.txt.~1~" ] && grep -q ' 2.60050000000000E+0003 ' "$Q/F.txt" && break
      sleep 0.25
    done
    grep -q ' 2.60050000000000E+0003 ' "$Q/F.txt" || fail "F.txt is not the dropped table: $(od -c "$Q/F.txt" | head -3)"
    head -n 1 "$Q/F.txt" | grep -q "^ $2 " || fail "F.txt does not begin at $2: $(od -c "$Q/F.txt" | head -3)"
    # A notice says how the table was written; the chart is built once it is closed.
    dlg=$(wait_window qvix-spectrum) || fail "no notice of the order the table was written in"
    shot "$3"
    xdotool windowfocus --sync "$dlg" key Return
    sleep 0.5                 # the chart is built in the same handler as the import
    click 860 248             # GO ON
    wait_exit
    cp "$Q/CCCC.TXT" "$work/CCCC.dropped"
    rm -f "$Q/CCCC.TXT" "$Q/started.log"
    start_app
    win=$(wait_window Form1) || fail "no window on the dropped file"
    click 860 248             # GO ON
    wait_exit
    cmp -s "$work/CCCC.dropped" "$Q/CCCC.TXT" ||
      fail "CCCC.TXT after the drop differs from a start-up's: $(od -c "$work/CCCC.dropped" | head -4) against $(od -c "$Q/CCCC.TXT" | head -4)"
    # The earlier chart ran from 1000 to 1800 on columns 40..784.
    tr -d '\r' <"$work/CCCC.dropped" | grep -qxE ' 1\.[08]0*E\+0003|784' &&
      fail "CCCC.TXT holds the earlier chart's calibration: $(od -c "$work/CCCC.dropped" | head -4)"
    return 0
  }
  drop_then_go_on 'wavelength flux\n2600.5 30\n2350 20\n2100.25 10\n' 2.10025000000000E+0003 falling-notice
  drop_then_go_on 'wavelength flux\n2600.5 30\n2700 25\n2350 20\n2100.25 10\n' 2.60050000000000E+0003 order-notice
  ;;
drop-choice)
  # A file of two spectra (the two segments of a space telescope's detector)
  # dropped onto the chart opens the list to choose from. Escape cancels and
  # nothing changes; dropped again, the second segment is chosen and imported.
  cos=${QVIX_TESTDATA:-}/fits-more/ld9m10ujq_x1d.fits
  [ -f "$cos" ] || skip "no shared test material ($cos)"
  cp "$Q/F.txt" "$work/F.orig"
  cp "$cos" "$work/x1d.fits"
  start_app
  win=$(wait_window Form1) || fail "no window"
  check_chart_visible start
  "$build/tests/e2e/xdnd_drop" "$win" 400 300 "file://$work/x1d.fits" || fail "the window did not take the drop"
  dlg=$(wait_window qvix-spectrum) || fail "no list of the spectra"
  sleep 0.3
  shot choice
  xdotool windowfocus --sync "$dlg" key Escape
  sleep 0.5
  xdotool search --onlyvisible --name '^qvix-spectrum$' >/dev/null 2>&1 && fail "Escape did not close the list"
  expect_data_unchanged "a cancelled choice"
  "$build/tests/e2e/xdnd_drop" "$win" 400 300 "file://$work/x1d.fits" || fail "the window did not take the second drop"
  dlg=$(wait_window qvix-spectrum) || fail "no list of the spectra after the second drop"
  xdotool windowfocus --sync "$dlg" key Down Return
  # The import's notice (the points averaged) follows.
  for _ in $(seq 80); do
    [ -e "$Q/F.txt.~1~" ] && break
    sleep 0.25
  done
  cmp -s "$work/F.orig" "$Q/F.txt.~1~" || fail "the replaced F.txt was not kept as F.txt.~1~"
  [ "$(head -c 23 "$Q/F.txt")" = " 1.12490814073678E+0003" ] ||
    fail "F.txt is not the second segment: $(head -n1 "$Q/F.txt" | od -c | head -3)"
  [ "$(wc -l <"$Q/F.txt")" = 8192 ] || fail "F.txt holds $(wc -l <"$Q/F.txt") lines"
  dlg=$(wait_window qvix-spectrum) || fail "no notice after the import"
  shot notice
  xdotool windowfocus --sync "$dlg" key Return
  sleep 0.5
  check_chart_visible chosen
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
import-fails)
  # A refused import is reported first; the program then starts on the data
  # file as it was, and no backup is made.
  printf '1000,10\n1001\n' >"$work/broken.csv"
  expect_import_refused_at_start "$work/broken.csv" refused-import "a refused import"
  ;;
import-crash)
  # An import that crashes (a stand-in qvix-import ends by the signal the
  # fortified C library raised on the FITS library's overflows, which the
  # import's own checks now refuse before the library reads them) ends alone:
  # the program reports it, then starts on the data file as it was, writing nothing.
  crashing_import
  printf 'SIMPLE  =                    T\n' >"$work/crash.fits"
  expect_import_refused_at_start "$work/crash.fits" crash-report "a crashed import"
  ;;
drop-crash)
  # The same crash for a dropped file: the report comes, the chart and its
  # cross stay, nothing is written, and the program goes on.
  crashing_import
  cp "$Q/F.txt" "$work/F.orig"
  printf 'SIMPLE  =                    T\n' >"$work/crash.fits"
  drop_onto_probed_chart "$work/crash.fits"
  dlg=$(wait_window qvix-spectrum) || fail "no report of the crashed import"
  shot drop-crash-report
  xdotool windowfocus --sync "$dlg" key Return
  sleep 0.5
  xdotool search --onlyvisible --name '^qvix-spectrum$' >/dev/null 2>&1 && fail "Enter did not close the report"
  kill -0 "$app_pid" || fail "the program ended with the import"
  shot after-drop-crash
  expect_pixel after-drop-crash 310 200 "0,0,255" "the cross after the crashed import"
  check_chart_visible after-drop-crash
  expect_data_unchanged "a crashed import"
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
import-killed)
  # The window killed while its import runs takes the import with it: a
  # stand-in qvix-import that notes its process and sleeps is gone within a
  # second of the window's SIGKILL, and the data file is as it was.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\necho $$ >"%s/import.tmp"; mv "%s/import.tmp" "%s/import.pid"; exec sleep 30\n' \
    "$work" "$work" "$work" >"$work/bin/qvix-import"
  chmod +x "$work/bin/qvix-import"
  export QVIX_IMPORT=$work/bin/qvix-import
  cp "$Q/F.txt" "$work/F.orig"
  printf '1000,10\n1001,11\n' >"$work/slow.csv"
  start_app "$work/slow.csv"
  for _ in $(seq 100); do [ -f "$work/import.pid" ] && break; sleep 0.1; done
  [ -f "$work/import.pid" ] || fail "the import did not start"
  import_pid=$(cat "$work/import.pid")
  # Gone, or a zombie no one has reaped yet.
  import_gone() { ! state=$(awk '{ print $3 }' "/proc/$import_pid/stat" 2>/dev/null) || [ "$state" = Z ]; }
  import_gone && fail "the import ended before the window was killed"
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  for _ in $(seq 10); do import_gone && break; sleep 0.1; done
  import_gone || { kill -KILL "$import_pid"; fail "qvix-import ran on after the window was killed"; }
  expect_data_unchanged "a killed import"
  ;;
edit-wait)
  # Presses made while "Edit data" blocks are queued; the first hand-off among
  # them ends the run and the one behind it does nothing.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\necho "$1" >> "%s/opened.log"\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  cp "$Q/F.txt" "$work/F.orig"
  PATH="$work/bin:$PATH" start_app
  win=$(wait_window Form1) || fail "no window"
  check_chart_visible start
  click_image 300 200
  click 544 596             # SET REBUILD START b1
  xdotool mousemove --window "$win" 868 160 click 1   # Edit data: a half-second wait
  sleep 0.1
  xdotool mousemove --window "$win" 716 556 click 1   # REBUILD GRAPH FROM L1 TO L2
  xdotool mousemove --window "$win" 860 248 click 1   # GO ON
  wait_exit
  [ -s "$work/opened.log" ] || fail "Edit data did not hand the copy to the opener"
  b1=$(line_at 300)
  python3 - "$work/F.orig" "$Q/F.txt" "$b1" <<'PY' || fail "F.txt does not hold lines $b1..750"
import sys
orig = open(sys.argv[1], 'rb').read().split(b'\r\n')
want = b''.join(l + b'\r\n' for l in orig[int(sys.argv[3]) - 1:750])
sys.exit(0 if open(sys.argv[2], 'rb').read() == want else 1)
PY
  sleep 0.5                 # a second sibling would have logged by now
  [ "$(cat "$Q/started.log")" = "VELDRAN.exe " ] || fail "started: $(cat "$Q/started.log")"
  [ ! -e "$Q/xxxx.bmp" ] || fail "GO ON wrote xxxx.bmp after the rebuild"
  [ ! -e "$Q/CCCC.TXT" ] || fail "GO ON wrote CCCC.TXT after the rebuild"
  ;;
close-frame)
  start_app
  win=$(wait_window Form1) || fail "no window"
  before=$(cd "$Q" && ls -l --time-style=+%s.%N | md5sum)
  sums=$(cd "$Q" && md5sum * | md5sum)
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  [ "$(cd "$Q" && md5sum * | md5sum)" = "$sums" ] || fail "a file changed on close"
  [ "$(cd "$Q" && ls -l --time-style=+%s.%N | md5sum)" = "$before" ] || fail "a file was written on close"
  [ ! -e "$Q/started.log" ] || fail "a sibling was started on close"
  ;;
wine-rebuild)
  wine_chain
  cp "$Q/F.txt" "$work/F.orig"
  start_wine_app
  win=$(wait_window Form1) || fail "no window on wine's drive C:"
  check_chart_visible start
  probe_with_cross
  rebuild_range
  wait_report
  expect_rebuilt_range
  cmp -s "$Q/F.txt" "$Q/report/F.txt" || fail "VELDRAN.exe read other bytes than the rebuilt F.txt"
  [ "$(cat "$Q/report/args.txt")" = "" ] || fail "VELDRAN.exe was given $(cat "$Q/report/args.txt")"
  [ ! -e "$work/home/QVIX" ] || fail "the program wrote into the home folder"
  ;;
wine-redshift)
  # wine's prefix found as ~/.wine, with WINEPREFIX unset
  wine_chain
  start_wine_app home
  win=$(wait_window Form1) || fail "no window on wine's drive C:"
  type_into 892 314 "0.5"
  click 900 384             # REWRITE DATA - RED SHIFT
  wait_exit
  wait_report
  head -c 51 "$Q/F.txt" | cmp -s - <(printf ' 6.66666666666667E+0002    1.00000000000000E+0002\r\n') ||
    fail "first line after the redshift: $(head -n1 "$Q/F.txt" | od -c | head -3)"
  cmp -s "$Q/F.txt" "$Q/report/F.txt" || fail "VELDRAN.exe read other bytes than the rewritten F.txt"
  ;;
wine-go-on)
  wine_chain
  start_wine_app
  win=$(wait_window Form1) || fail "no window on wine's drive C:"
  type_into 250 554 "H-alpha"
  click 536 556             # ADD TEXT
  click_image 320 100
  click 860 248             # GO ON
  wait_exit
  wait_report
  [ "$(cat "$Q/report/args.txt")" = "[xsx]" ] || fail "HAVO.EXE was given $(cat "$Q/report/args.txt")"
  cmp -s "$Q/CCCC.TXT" "$Q/report/CCCC.TXT" || fail "HAVO.EXE read other bytes than CCCC.TXT"
  [ -s "$Q/report/xxxx.ppm" ] || fail "the Windows bitmap loader did not load xxxx.bmp"
  [ "$(identify -format %wx%h "$Q/report/xxxx.ppm")" = 800x480 ] || fail "LoadImage gave $(identify -format %wx%h "$Q/report/xxxx.ppm")"
  diff=$(compare -metric AE "$Q/xxxx.bmp" "$Q/report/xxxx.ppm" null: 2>&1 || true)
  [ "$diff" = 0 ] || fail "LoadImage gave other pixels than xxxx.bmp holds: $diff differ"
  [ "$(convert "$Q/report/xxxx.ppm" -crop 1x1+330+100 -depth 8 txt:- | sed -n 2p | grep -c '(0,0,255)')" = 1 ] ||
    fail "the cross is not in the picture LoadImage gave"
  ;;
wine-help)
  # HELP starts wine's help viewer on the file's Windows path; the program
  # itself shows nothing and goes on.
  wine_chain
  printf 'help' >"$Q/ORBELIN.hlp"
  start_wine_app
  win=$(wait_window Form1) || fail "no window on wine's drive C:"
  check_chart_visible start
  click 860 76              # HELP
  viewer=""
  for _ in $(seq 300); do
    for proc in /proc/[0-9]*; do
      tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$wine_prefix" || continue
      args=$(tr '\0' '\n' <"$proc/cmdline" 2>/dev/null) || continue
      if [ "$(sed -n 1p <<<"$args" | grep -ci 'winhlp32\.exe$')" = 1 ]; then viewer=$args; break 2; fi
    done
    sleep 0.1
  done
  [ -n "$viewer" ] || fail "no winhlp32 was started in the prefix"
  [ "$(sed -n 2p <<<"$viewer")" = 'C:\QVIX\ORBELIN.hlp' ] || fail "winhlp32 was given: $(tr '\n' ' ' <<<"$viewer")"
  sleep 2
  shot help
  kill -0 "$app_pid" || fail "the program ended after HELP"
  xdotool search --onlyvisible --name '^qvix-spectrum$' >/dev/null 2>&1 && fail "the program showed a message after HELP"
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
two-windows)
  # Two windows on one drive rebuild the data file at once. Every rename of
  # window A is held back 1.5 s (strace's delay injection), so its rebuild
  # still holds the lock when window B's comes: B waits, then keeps A's file
  # as a backup, and every version of F.txt is still there.
  command -v strace >/dev/null || machinery "strace is not installed"
  cp "$Q/F.txt" "$work/F.orig"
  # LeakSanitizer cannot run under ptrace; the sanitizer build's other checks still do.
  QVIX_DRIVE_C=$drive ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -o /dev/null -e trace=rename -e inject=rename:delay_enter=1500000 \
    "$build/qvix-spectrum" >"$work/app.log" 2>&1 &
  app_pid=$!
  win_a=$(wait_window Form1) || fail "no window A"
  QVIX_DRIVE_C=$drive "$build/qvix-spectrum" >"$work/b.log" 2>&1 &
  other_pid=$!
  win_b=""
  for _ in $(seq 200); do
    win_b=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | grep -vx "$win_a" | head -n1 || true)
    [ -n "$win_b" ] && break
    sleep 0.1
  done
  [ -n "$win_b" ] || fail "no window B"
  # Both windows stand at the same place: the one clicked is raised first.
  in_window() { win=$1; xdotool windowraise "$win" || machinery "xdotool could not raise a window"; sleep 0.3; }
  in_window "$win_a"; pick_range 300 500
  in_window "$win_b"; pick_range 200 600
  in_window "$win_a"; click 716 556   # REBUILD GRAPH FROM L1 TO L2
  in_window "$win_b"; click 716 556
  # A refused rebuild would leave window B open with its report.
  wait_exit
  app_pid=$other_pid other_pid=""
  wait_exit
  range_of 300 500 "$work/F.a"
  range_of 200 600 "$work/F.b"
  for version in F.orig F.a F.b; do
    found=""
    for f in "$Q"/F.txt "$Q"/F.txt.~*~; do cmp -s "$work/$version" "$f" && found=$f; done
    [ -n "$found" ] || fail "$version is neither F.txt nor a backup: $(ls "$Q")"
  done
  cmp -s "$work/F.b" "$Q/F.txt" || fail "F.txt is not the rebuild that waited"
  history_of >"$work/history"
  grep -q "^F.txt   | rebuild lines $(line_at 200)-$(line_at 600); " "$work/history" &&
    grep -q "^~2~     | rebuild lines $(line_at 300)-$(line_at 500); " "$work/history" ||
    fail "--history: $(cat "$work/history")"
  ;;
history)
  # A rebuild, a redshift rewrite and an import, each in a run of the window;
  # then the history and a restore from the command line.
  cp "$Q/F.txt" "$work/F.orig"
  start_app
  win=$(wait_window Form1) || fail "no window"
  check_chart_visible start
  probe_with_cross
  rebuild_range
  start_app
  win=$(wait_window Form1) || fail "no window for the redshift"
  type_into 892 314 "0.5"
  click 900 384             # REWRITE DATA - RED SHIFT
  wait_exit
  printf 'wavelength,flux\n1000.5,10\n1200,20\n1749.25,30\n' >"$work/table.csv"
  start_app "$work/table.csv"
  win=$(wait_window Form1) || fail "no window after the import"
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  b1=$(line_at 300) b2=$(line_at 500)
  history_of >"$work/history"
  {
    echo "F.txt   | import of table.csv; 3 points, 1000.5 to 1749.25"
    grep "^~3~     | redshift z=0.5; $(( b2 - b1 + 1 )) points, " "$work/history"
    grep "^~2~     | rebuild lines $b1-$b2; $(( b2 - b1 + 1 )) points, " "$work/history"
    echo "~1~     | unknown; 750 points, 1000 to 1749"
  } | cmp -s - "$work/history" || fail "--history printed: $(cat "$work/history")"
  cp "$Q/F.txt" "$work/F.imported"
  QVIX_DRIVE_C=$drive "$build/qvix-spectrum" --restore 2 >"$work/restore.out" 2>&1 || fail "--restore 2: $(cat "$work/restore.out")"
  [ "$(cat "$work/restore.out")" = 'C:\QVIX\F.txt is now the file of backup ~2~; the file it replaced is kept as backup ~4~.' ] ||
    fail "--restore 2 said: $(cat "$work/restore.out")"
  cmp -s "$Q/F.txt.~2~" "$Q/F.txt" || fail "F.txt is not byte for byte backup ~2~"
  cmp -s "$work/F.imported" "$Q/F.txt.~4~" || fail "the imported F.txt was not kept as ~4~"
  history_of | head -n2 >"$work/history"
  printf '%s\n' "F.txt   | restore of ~2~; $(grep '^~2~ ' "$work/history.out" | sed 's/.*; //')" \
    "~4~     | import of table.csv; 3 points, 1000.5 to 1749.25" | cmp -s - "$work/history" ||
    fail "--history after the restore: $(cat "$work/history.out")"
  ;;
first-run)
  # A newcomer's empty home folder, no wine: the report, then the offer of
  # the folder; Yes makes it and the window opens on the sample's chart.
  mkdir "$work/home"
  env -u QVIX_DRIVE_C -u WINEPREFIX HOME="$work/home" "$build/qvix-spectrum" >"$work/app.log" 2>&1 &
  app_pid=$!
  dlg=$(wait_window qvix-spectrum) || fail "no report"
  xdotool windowfocus --sync "$dlg" key Return
  sleep 0.5
  dlg=$(wait_window qvix-spectrum) || fail "no question after the report"
  shot question
  xdotool windowfocus --sync "$dlg" key alt+y
  win=$(wait_window Form1) || fail "no window after Yes"
  # The chart's frame on the white template.
  for _ in $(seq 40); do
    shot after-yes
    [ "$(pixel after-yes 40 200)" = "0,0,0" ] && break
    sleep 0.25
  done
  expect_pixel after-yes 40 200 "0,0,0" "frame left edge"
  expect_pixel after-yes 5 470 "255,255,255" "the white template outside the frame"
  [ -f "$work/home/QVIX/initialBMP.bmp" ] && [ -f "$work/home/QVIX/F.txt" ] || fail "the folder: $(ls -R "$work/home")"
  cmp -s "$work/home/QVIX/F.txt" "$build/share/qvix-spectrum/F.txt" || fail "F.txt is not the sample"
  "$build/tests/e2e/wm_delete" "$win"
  wait_exit
  ;;
*)
  fail "unknown scenario"
  ;;
esac

ok=1
echo "PASS [$scenario]"
