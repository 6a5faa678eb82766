#!/usr/bin/env bash
# `make footprint`: halvix's processor time and memory on each view and minimised, beside GNOME
# System Monitor (the processor-time reference), a bare web-view window with a live page (the
# memory reference) and a native process table of our own, one program at a time under Xvfb with
# openbox. Takes about ten minutes per round. Options go to bench/footprint.py (--seconds N,
# --settle N, --rounds N, --views LIST, --processes N, --cpus LIST, --app PATH; --help lists all).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in Xvfb openbox xdotool import taskset gnome-system-monitor; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing: scripts/install-deps.sh footprint" >&2; exit 1; }
done
for program in halvix halvix-bare-window halvix-native-table halvix-sample; do
  [ -x "build/$program" ] || { echo "error: build/$program is missing; build it with: make dev-build" >&2; exit 1; }
done
exec /usr/bin/python3 bench/footprint.py --build build "$@"
