#!/usr/bin/env bash
# Clean-machine check: clones the committed repository into an empty folder and runs the README's
# two commands there, as a newcomer would. `make test FULL=1` runs it after the normal suite.
#   scripts/clean-check.sh [REPO]   (default: this checkout's HEAD)
set -euo pipefail
repo=${1:-$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)}
work=$(mktemp -d /tmp/halvix-clean.XXXXXX)
echo "clean check in $work"
git clone -q "$repo" "$work/halvix"
cd "$work/halvix"
# A fresh start: nothing of the calling make (FULL=1 among it) reaches the inner commands.
unset MAKEFLAGS MFLAGS MAKELEVEL FULL

echo "== make test"
make test

echo "== make run (no display, 40 s)"
rm -f build/halvix-screen.png
set +e
env -u DISPLAY -u WAYLAND_DISPLAY timeout --signal=INT 40 make run > "$work/run.log" 2>&1
status=$?
set -e
# timeout ends the run on purpose: 124 (or the INT status) is the expected way out.
if [ "$status" -ne 124 ] && [ "$status" -ne 130 ] && [ "$status" -ne 0 ]; then
  echo "make run failed with status $status:" >&2
  tail -n 40 "$work/run.log" >&2
  exit 1
fi
if [ ! -s build/halvix-screen.png ]; then
  echo "make run wrote no screenshot" >&2
  tail -n 40 "$work/run.log" >&2
  exit 1
fi
cp build/halvix-screen.png "$work/halvix-screen.png"
echo "clean check passed; screenshot: $work/halvix-screen.png"
