#!/usr/bin/env bash
# Runs the benchmarks with the machine at about 1,200 processes (idle ones added), as a busy
# desktop has, at three limits of open files: a desktop session's soft 1,024 below the hard limit
# (which the benchmark, like halvix, raises at start), the hard limit itself, and a hard limit of
# 1,024, where the sampler holds only half of the files and opens the rest afresh each cycle.
# Each run prints its ratios of cycles to floors measured in that run; then the record path alone,
# a scrape's cost, the page's redraw of the process table as a list and as a tree, and its leaders'
# cost.
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=Json).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${HALVIX_BENCH:-build/halvix-bench}
if [ ! -x "$bin" ]; then
  echo "error: $bin is missing; build it with: make bench" >&2
  exit 1
fi
processes=${HALVIX_BENCH_PROCESSES:-1200}

pids=()
stop_idle() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null || true
  pids=()
}
trap stop_idle EXIT
trap 'exit 130' INT TERM

running=$(find /proc -maxdepth 1 -name '[1-9]*' | wc -l)
for _ in $(seq $((processes - running))); do
  sleep 86400 &
  pids+=($!)
done

hard=$(ulimit -Hn)
session=$((hard < 1024 ? hard : 1024))
repeat=(--benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true)
cycles='--benchmark_filter=Floor|SampleCycle|SamplePrintCycle|ProcessesViewCycle'
echo "== a session's limit: soft $session, hard $hard"
prlimit --nofile="$session":"$hard" -- "$bin" "${repeat[@]}" "$@"
echo "== the hard limit: soft and hard $hard"
prlimit --nofile="$hard":"$hard" -- "$bin" "${repeat[@]}" "$cycles" "$@"
echo "== a hard limit of $session: the files beyond the budget are opened afresh"
prlimit --nofile="$session":"$session" -- "$bin" "${repeat[@]}" "$cycles" "$@"

# The record path alone, from a listing of 300, 1,000 and 3,000 processes to the record's text.
echo "== the record path"
"$(dirname "$bin")/halvix-record-bench" "${repeat[@]}"

# A scrape that reads the machine against one that shares an earlier reading.
/usr/bin/python3 bench/scrape_cost.py "$(dirname "$bin")"

# The page's own redraw of the Processes view: as a list at 300, 1,000 and 3,000 processes (with
# the ratio of 3,000 to 300), and as a tree at 1,000.
dist="$(cd "$(dirname "$bin")" && pwd)/page-dist"
(cd page && HALVIX_PAGE_DIST="$dist" npm run --silent bench)

# What naming each sample's three largest users costs the page at 3,000 processes, against the
# sample's intake.
(cd page && npm run --silent bench:leaders)

# The hand-over of a record of 3,000 processes to the page, by its form: the UI and web
# processes' time per record, and each form's ratio to the checked copy.
if [ -x "$(dirname "$bin")/halvix-emission-bench" ] && command -v xvfb-run >/dev/null; then
  echo "== the emission"
  xvfb-run -a "$(dirname "$bin")/halvix-emission-bench"
fi
