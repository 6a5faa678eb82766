#!/usr/bin/env bash
# `make run` on a machine with no display: scripts/run.sh says so, starts the window on a virtual
# X server, writes screenshots of it, and leaves nothing running once stopped.
#   run_without_display.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A build tree of our own holding the real executable, so the run's screenshot and log never
# touch the developer's build/.
mkdir -p "$work/build"
ln -s "$build/halvix" "$work/build/halvix"
fail() { echo "FAIL: $*"; echo "--- output"; cat "$work/out"; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY HALVIX_BUILD_DIR="$work/build" HALVIX_SCREEN_EVERY=1 \
  setsid "$root/scripts/run.sh" >"$work/out" 2>&1 &
runner=$!
colours() { identify -format '%k' "$work/build/halvix-screen.png" 2>/dev/null || echo 0; }
# An empty or black screen has a handful of colours; the drawn page has hundreds. The shots come
# every second, so the page shows up in one of them soon after it has drawn.
for _ in $(seq 90); do
  [ -s "$work/build/halvix-screen.png" ] && [ "$(colours)" -gt 100 ] && break
  sleep 0.5
done
[ -s "$work/build/halvix-screen.png" ] || fail "no screenshot within 45 s"
[ "$(colours)" -gt 100 ] || fail "the screenshots show only $(colours) colours: the window did not draw"
kill -INT -- "-$runner"
wait "$runner"

grep -q "No display found" "$work/out" || fail "the run did not say that it has no display"
grep -q "halvix-screen.png" "$work/out" || fail "the run did not say where the screenshot goes"
read -r width height < <(identify -format '%w %h\n' "$work/build/halvix-screen.png")
[ "$width x $height" = "800 x 600" ] || fail "screenshot is $width x $height, want the window's 800 x 600"
# Stopped means stopped: neither the window nor the X server outlives the run.
for _ in $(seq 20); do
  left=$(ps -o pid=,comm= -s "$runner" 2>/dev/null || true)
  [ -z "$left" ] && break
  sleep 0.5
done
[ -z "$left" ] || fail "left running 10 s after Ctrl+C: $left"
echo "ok: $(colours) colours in an 800 x 600 screenshot; nothing left running"
