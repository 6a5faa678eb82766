#!/usr/bin/env bash
# Starts the monitor from the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/halvix ]; then
  exec build/halvix
fi
# The window is not built yet: show live samples on the terminal instead.
exec build/halvix-sample --count 5
