# shellcheck shell=bash
# Sourced by the scripts that need a virtual X server of their own (the
# end-to-end scenarios, the package check, the demo).
#
# xvfb_start LOG [SCREEN]: starts Xvfb on a free display and returns once the
# server answers a client, with DISPLAY exported and XVFB_PID set; tries a
# second server when the first does not answer, then returns 1.
# -noreset: without it the server resets each time its last client leaves,
# and a program that connects at that moment fails to open the display.
xvfb_start() {
  local log=$1 screen=${2:-1280x1024x24} fdfile _try _i
  for _try in 1 2; do
    fdfile=$(mktemp /tmp/qvix-xvfb-XXXXXX)
    # -displayfd: the server picks a free number and writes it once it listens.
    Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp 3>"$fdfile" >>"$log" 2>&1 &
    XVFB_PID=$!
    for _i in $(seq 150); do
      if [ -s "$fdfile" ] && DISPLAY=":$(head -n1 "$fdfile")" xdpyinfo >/dev/null 2>&1; then
        DISPLAY=":$(head -n1 "$fdfile")"
        export DISPLAY
        rm -f "$fdfile"
        return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    rm -f "$fdfile"
    echo "xvfb: server $_try did not answer" >>"$log"
  done
  XVFB_PID=""
  return 1
}

# xvfb_stop: ends the server xvfb_start started.
xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}
