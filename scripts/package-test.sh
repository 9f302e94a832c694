#!/usr/bin/env bash
# The Debian package, as a user gets it: builds it with CPack from the default
# build, checks it with lintian where lintian is installed (its errors fail),
# unpacks it into a temporary folder, runs the unpacked program's --version and
# starts it under Xvfb on a test drive until its window shows.
# Prints "package: N passed, N failed" last; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build

cmake --preset default >/dev/null
cmake --build --preset default --target qvix-spectrum qvix-import qvix_desktop_files e2e_fixture

work=$(mktemp -d /tmp/qvix-package-XXXXXX)
app_pid=""
# shellcheck source=tests/support/xvfb.sh
. tests/support/xvfb.sh
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
ok() { echo "package: ok: $*"; passed=$(( passed + 1 )); }
bad() { echo "package: FAILED: $*"; failed=$(( failed + 1 )); }
finish() {
  echo "package: $passed passed, $failed failed"
  exit $(( failed > 0 ))
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  bad "cpack -G DEB"
  finish
fi
deb=$(find "$work/out" -maxdepth 1 -name 'qvix-spectrum_*.deb' | head -n1)
if [ -z "$deb" ]; then bad "cpack made no qvix-spectrum_*.deb"; finish; fi
ok "built $(basename "$deb")"

# The libraries come from dpkg-shlibdeps; the plugin and the font are named.
depends=$(dpkg-deb -f "$deb" Depends)
missing=""
for want in libc6 libqt6widgets6 qt6-qpa-plugins fonts-liberation fonts-dejavu-core; do
  grep -qE "(^|, )$want( |,|$)" <<<"$depends" || missing+=" $want"
done
# wine runs the chain's Windows programs; the program itself does without.
# xdg-open shows Edit data's copy and the help.
suggests=$(dpkg-deb -f "$deb" Suggests)
recommends=$(dpkg-deb -f "$deb" Recommends)
if [ -z "$missing" ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] && [ "$suggests" = wine ] &&
  [ "$recommends" = xdg-utils ]; then
  ok "Depends: $depends; Recommends: $recommends; Suggests: $suggests"
else
  bad "control fields: Version $(dpkg-deb -f "$deb" Version) (want $version-1), Depends lacks:$missing ($depends), Recommends: $recommends (want xdg-utils), Suggests: $suggests (want wine)"
fi

if command -v lintian >/dev/null; then
  if lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
    ok "lintian: $(grep -c '^[WI]:' "$work/lintian.log" || true) warnings and notes"
  else
    cat "$work/lintian.log"
    bad "lintian reports errors"
  fi
  sed 's/^/  /' "$work/lintian.log"
else
  echo "package: lintian is not installed; not checked"
fi

unpacked=$work/root
dpkg-deb -x "$deb" "$unpacked" || { bad "dpkg-deb -x"; finish; }
program=$unpacked/usr/bin/qvix-spectrum
out=$(env -u DISPLAY "$program" --version 2>&1) || true
if [ "$out" = "qvix-spectrum $version" ]; then ok "unpacked --version: $out"; else bad "unpacked --version: $out"; fi
out=$("$unpacked/usr/bin/qvix-import" --version 2>&1) || true
if [ "$out" = "qvix-import $version" ]; then ok "unpacked qvix-import --version: $out"; else bad "unpacked qvix-import --version: $out"; fi

# The unpacked program on a test drive, far enough to see its window.
drive=$work/drive
"$build/tests/e2e/e2e_fixture" "$drive" || { bad "test machinery: the test drive could not be written"; finish; }
if ! xvfb_start "$work/xvfb.log"; then
  cat "$work/xvfb.log"
  bad "test machinery: no virtual X server answered"
  finish
fi
mkdir -m 700 "$work/runtime"
QVIX_DRIVE_C=$drive QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime "$program" >"$work/app.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$window" ]; then
  sleep 1  # the first paint
  import -window "$window" "$build/package-window.png" 2>/dev/null || true
  ok "the unpacked program shows its window ($build/package-window.png)"
else
  cat "$work/app.log"
  bad "the unpacked program showed no window within 30 s"
fi
finish
