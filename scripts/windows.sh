#!/usr/bin/env bash
# Cross-build for Windows x64 with mingw-w64, and its checks under Wine.
# Usage: scripts/windows.sh build|test
#   build - build-win/halvix-sample.exe (console) with the application's resources, and the
#           small programs that the checks run
#   test  - build, then check the executables' resources and run them under Wine
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
build=${HALVIX_WIN_BUILD:-$root/build-win}
wine=/usr/lib/wine/wine64
python=/usr/bin/python3  # Debian's, which has pefile; another python3 may come first on PATH

need() {
  if ! command -v "$1" >/dev/null; then
    echo "error: $1 is missing; scripts/install-deps.sh test installs $2" >&2
    exit 1
  fi
}

build() {
  need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
  need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DHALVIX_BUILD_TESTS=OFF -DHALVIX_BUILD_BENCH=OFF \
    -DHALVIX_BUILD_SHELL=OFF -DHALVIX_BUILD_PAGE=OFF
  cmake --build "$build" -j "$(nproc)"
}

run_tests() {
  if [ ! -x "$wine" ]; then
    echo "error: $wine is missing; scripts/install-deps.sh test installs wine64" >&2
    exit 1
  fi
  if ! "$python" -c 'import pefile' 2>/dev/null; then
    echo "error: $python cannot import pefile; scripts/install-deps.sh test installs python3-pefile" >&2
    exit 1
  fi
  build
  "$python" "$root/tests/windows/wine_checks.py" --build "$build" --wine "$wine"
}

case "${1:-}" in
  build) build ;;
  test) run_tests ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
