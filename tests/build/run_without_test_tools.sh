#!/usr/bin/env bash
# `make run` needs nothing that only the tests need. This configures the run build (the
# Makefile's own configure-run step) as a machine with the run packages alone would: no program
# of the test-only packages on PATH, and every package that only the tests and benchmarks look
# for hidden from CMake. Usage: run_without_test_tools.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file that the test-only packages installed, by its real path.
declare -A hidden=()
mapfile -t packages < <("$src/scripts/install-deps.sh" list-test-only)
while IFS= read -r file; do
  [ -f "$file" ] || continue
  hidden["$file"]=1
  hidden["$(readlink -f "$file")"]=1
done < <(dpkg -L "${packages[@]}" 2>/dev/null || true)

# A PATH of one folder that holds every program of today's PATH but theirs.
mkdir "$work/bin"
shown=0 left_out=()
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || continue
  for program in "$dir"/*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=${program##*/}
    [ -e "$work/bin/$name" ] || [ -L "$work/bin/$name" ] && continue  # the first on PATH wins
    real=$(readlink -f "$program")
    if [ -n "${hidden[$program]:-}" ] || [ -n "${hidden[$real]:-}" ] ||
      [ -n "${hidden[/usr${program#/usr}]:-}" ] || [ -n "${hidden[/usr$program]:-}" ]; then
      left_out+=("$name")
      continue
    fi
    ln -s "$program" "$work/bin/$name"
    shown=$((shown + 1))
  done
done
# The check means something only if the test tools were there to hide.
for tool in prometheus promtool WebKitWebDriver; do
  if command -v "$tool" >/dev/null && [ -e "$work/bin/$tool" ]; then
    echo "FAIL: $tool is still on the reduced PATH" >&2
    exit 1
  fi
done

# The packages that the tests and benchmarks find, and the monitor's own build does not.
own=$(cat "$src/CMakeLists.txt" "$src"/cmake/*.cmake $(find "$src/src" -name CMakeLists.txt -o -name '*.cmake') |
  grep -o 'find_package([A-Za-z0-9_]*' | sort -u)
args=()
for found in $(cat $(find "$src/tests" "$src/bench" -name CMakeLists.txt) |
  grep -o 'find_package([A-Za-z0-9_]*' | sort -u); do
  grep -qxF "$found" <<<"$own" && continue
  args+=("-DCMAKE_DISABLE_FIND_PACKAGE_${found#find_package(}=ON")
done
[ ${#args[@]} -gt 0 ] || { echo "FAIL: no test-only package found to hide" >&2; exit 1; }

echo "PATH without ${#left_out[@]} programs of the test packages (${left_out[*]:0:8} ...);" \
  "hidden from CMake: ${args[*]}"
if ! PATH="$work/bin" make -s -C "$src" configure-run RUN_BUILD_DIR="$work/build" \
  RUN_CMAKE_ARGS="${args[*]}" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "FAIL: the run build does not configure without the test tools" >&2
  exit 1
fi
echo "PASS: the run build configures with the run packages alone"
