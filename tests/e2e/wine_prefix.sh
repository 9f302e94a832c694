#!/usr/bin/env bash
# The wine prefix and the Windows sibling that the wine scenarios share, made
# once per test run under the build folder: a prefix takes some seconds and
# about 700 MB to make.
# Usage: wine_prefix.sh setup|cleanup BUILD_DIR
# Leaves BUILD_DIR/tests/e2e/wine/prefix and .../sibling.exe; exits 77 (skipped)
# when wine or mingw-w64 is not installed (scripts/install-deps.sh installs them).
set -euo pipefail
mode=$1
dir=$(cd "$2" && pwd)/tests/e2e/wine
here=$(cd "$(dirname "$0")" && pwd)
# No Mono or Gecko installer, no menu entries; a home of its own, where wine
# links the prefix's user folders, keeps the user's home out of it.
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" HOME=$dir/home

case "$mode" in
setup)
  for tool in wine wineboot wineserver x86_64-w64-mingw32-gcc; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
  rm -rf "$dir"
  mkdir -p "$dir/home"
  x86_64-w64-mingw32-gcc -O2 -s -Wall -o "$dir/sibling.exe" "$here/wine_sibling.c" -lgdi32 -luser32
  # No display: wine makes the prefix without one, and shows no dialog.
  env -u DISPLAY wineboot -i >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log"; exit 1; }
  wineserver -w
  [ -L "$WINEPREFIX/dosdevices/c:" ] && [ -d "$WINEPREFIX/drive_c" ] || { echo "FAIL: no drive C: in $WINEPREFIX"; exit 1; }
  echo "PASS: wine prefix in $WINEPREFIX"
  ;;
cleanup)
  [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
  rm -rf "$dir"
  echo "PASS: removed $dir"
  ;;
*)
  echo "usage: wine_prefix.sh setup|cleanup BUILD_DIR"
  exit 2
  ;;
esac
