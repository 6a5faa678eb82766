#!/usr/bin/env bash
# Starts the monitor from the build tree. With no display (neither DISPLAY nor WAYLAND_DISPLAY),
# it runs on a virtual X server of its own and writes what the window shows to
# build/halvix-screen.png every few seconds (HALVIX_SCREEN_EVERY, default 5), until stopped with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${HALVIX_BUILD_DIR:-build}
app=$build/halvix
if [ ! -x "$app" ]; then
  echo "error: $app is missing; build it with: make run" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi

screen=$build/halvix-screen.png
log=$build/halvix.log
every=${HALVIX_SCREEN_EVERY:-5}
xvfb_pid="" app_pid=""
stop() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM

# -displayfd lets the server pick a free display and tell us which. The screen is the window's
# size: with no window manager the window sits at the top left, so the screen is the window.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
number=""
read -r -t 60 number <"$fifo" || true
rm -f "$fifo"
display=:$number
if [ "$display" = ":" ]; then
  echo "error: the virtual X server (Xvfb) did not start" >&2
  exit 1
fi

echo "No display found: halvix runs on the virtual X server $display (Xvfb)."
echo "What its window shows is written to $screen every ${every} s; its messages go to $log."
echo "Press Ctrl+C to stop."
DISPLAY=$display "$app" >"$log" 2>&1 &
app_pid=$!

shots=0
while kill -0 "$app_pid" 2>/dev/null; do
  sleep "$every"
  # Written beside the target and renamed, so the file is never seen half written.
  if DISPLAY=$display import -window root "$screen.tmp.png" 2>/dev/null; then
    mv -f "$screen.tmp.png" "$screen"
    shots=$((shots + 1))
    [ "$shots" -eq 1 ] && echo "first screenshot written: $screen"
  fi
done
wait "$app_pid" && status=0 || status=$?
echo "halvix ended with status $status; see $log" >&2
exit "$status"
