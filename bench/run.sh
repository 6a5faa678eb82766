#!/usr/bin/env bash
# Runs the benchmarks with about 1000 extra idle processes on the machine, as a busy desktop has.
# The last line printed is the ratio of a sampler cycle to the /proc floor of the same run.
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=Json).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${HALVIX_BENCH:-build/halvix-bench}
if [ ! -x "$bin" ]; then
  echo "error: $bin is missing; build it with: make bench" >&2
  exit 1
fi

pids=()
stop_idle() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null || true
  pids=()
}
trap stop_idle EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1000); do
  sleep 86400 &
  pids+=($!)
done

"$bin" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"

# A scrape's processor cost against a sampler cycle's, with the same idle processes around.
/usr/bin/python3 bench/scrape_cost.py "$(dirname "$bin")"
