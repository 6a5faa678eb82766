#!/usr/bin/env bash
# Builds the fuzz targets (CMake preset `fuzz`: clang with libFuzzer, ASan and UBSan) and runs each
# one over its seed corpus, then for SECONDS more, one target after the other.
# Usage: scripts/fuzz.sh SECONDS [TARGET...]
#   Seeds:     tests/fuzz/corpus/<target>/ (read only; an input that found a fault is added here
#              once the fault is fixed, so every later run replays it)
#   New finds: build-fuzz/corpus/<target>/; a failing input: build-fuzz/artifacts/<target>-*
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
jobs=${JOBS:-$(nproc)}
build=build-fuzz

if ! command -v clang++-14 >/dev/null; then
  echo "error: clang++-14 is missing; scripts/install-deps.sh test installs clang-14" >&2
  exit 1
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do targets+=("${program##*/fuzz_}"); done
fi
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$target" ] || [ ! -d "tests/fuzz/corpus/$target" ]; then
    echo "error: fuzz target $target needs $build/fuzz/fuzz_$target and tests/fuzz/corpus/$target/" >&2
    exit 1
  fi
done

mkdir -p "$build/artifacts"
failed=0
for target in "${targets[@]}"; do
  program=$build/fuzz/fuzz_$target
  log=$build/fuzz-$target.log
  mkdir -p "$build/corpus/$target"
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" \
      "$build/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    seeds=$(find "tests/fuzz/corpus/$target" -type f | wc -l)
    found=$(find "$build/corpus/$target" -type f | wc -l)
    printf 'ok    %-16s %10s executions in %ss (%s seeds, %s inputs found so far)\n' \
      "$target" "$runs" "$seconds" "$seeds" "$found"
  else
    failed=$((failed + 1))
    echo "FAIL  $target: see $log; the input is in $build/artifacts/" >&2
    grep -m 5 -E "ERROR|property broken|SUMMARY" "$log" >&2 || tail -20 "$log" >&2
  fi
done
[ "$failed" -eq 0 ]
