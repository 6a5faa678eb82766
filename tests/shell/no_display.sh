#!/usr/bin/env bash
# With no display the run fails before any window exists: status 101, the fatal message on
# standard error.
set -uo pipefail
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 101 ] || { echo "FAIL: exit status $status, want 101"; exit 1; }
case "$err" in
  "error while running the halvix application: "*) echo "ok: $err" ;;
  *) echo "FAIL: message '$err'"; exit 1 ;;
esac
