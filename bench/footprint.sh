#!/usr/bin/env bash
# `make footprint`: the app's own processor and memory cost per view under Xvfb, beside the
# headless sampler alone. Takes about five minutes. Options go to bench/footprint.py
# (--seconds N, --settle N, --app PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing: scripts/install-deps.sh run" >&2; exit 1; }
done
[ -x build/halvix ] || { echo "error: build/halvix is missing; build it with: make build" >&2; exit 1; }
exec /usr/bin/python3 bench/footprint.py --build build "$@"
