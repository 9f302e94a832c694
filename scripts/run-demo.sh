#!/usr/bin/env bash
# Sets up, builds, and runs the program on a demo drive with a sample spectrum.
#
# Drive C: is build/demo-drive unless QVIX_DRIVE_C is set; a drive of your own
# only gets the demo files it lacks. Without a display ($DISPLAY unset) the
# program runs under a virtual X server, a screenshot of the window is saved
# after start-up and its path printed, and the program is ended.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default --target qvix-spectrum qvix-import make_demo

if [ -n "${QVIX_DRIVE_C:-}" ]; then
  drive=$QVIX_DRIVE_C
  force=""
else
  drive=$root/build/demo-drive
  force="--force"   # the demo drive starts fresh on every run
fi
build/demo/make_demo "$drive" $force
for sibling in VELDRAN.exe HAVO.EXE; do
  if [ -n "$force" ] || [ ! -e "$drive/QVIX/$sibling" ]; then
    install -m 755 demo/siblings/$sibling "$drive/QVIX/$sibling"
  fi
done
export QVIX_DRIVE_C=$drive
echo "drive C: is $drive"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$root/build/xdg-runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

if [ -n "${DISPLAY:-}" ]; then
  exec build/qvix-spectrum
fi

# No display: a virtual X server of our own, used once it answers.
# shellcheck source=tests/support/xvfb.sh
. tests/support/xvfb.sh
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  xvfb_stop
}
trap cleanup EXIT
: >"$root/build/demo-xvfb.log"
xvfb_start "$root/build/demo-xvfb.log" 1280x800x24 || { echo "no virtual X server answered (see build/demo-xvfb.log)" >&2; exit 1; }

build/qvix-spectrum &
app_pid=$!
# Wait for the main window; an error report at start-up comes before it.
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$app_pid" --name '^Form1$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
  sleep 0.1
done
sleep 1   # let the first paint finish

shot=$root/build/demo-screenshot.png
if [ -n "$window" ]; then
  import -window "$window" "$shot"
else
  import -window root "$shot"   # whatever shows instead, an error report say
fi
echo "screenshot: $shot"
