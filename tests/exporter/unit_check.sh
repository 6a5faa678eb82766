#!/usr/bin/env bash
# The service unit as systemd itself reads it: no unknown, misspelt or unparsable setting, and
# its sandboxing within systemd's own exposure rating (0 to 100, lower is tighter): at most 15.
#   unit_check.sh UNIT_FILE HALVIX_SAMPLE
set -euo pipefail
unit=$1
sample=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# verify wants the program at an absolute path that exists; the shipped unit names it alone.
copy=$dir/halvix-exporter.service
sed "s|^ExecStart=halvix-sample |ExecStart=$sample |" "$unit" >"$copy"
grep -q "^ExecStart=$sample --listen " "$copy" || fail "no ExecStart=halvix-sample --listen in $unit"
report=$(systemd-analyze verify "$copy" 2>&1) || fail "systemd-analyze verify: $report"
[ -z "$report" ] || fail "systemd-analyze verify: $report"
systemd-analyze security --offline=true --threshold=15 "$copy" >"$dir/security.txt" 2>&1 ||
  { grep -E '✗|Overall' "$dir/security.txt"; fail "exposure above 15"; }
echo "ok: $(grep Overall "$dir/security.txt")"
