#!/usr/bin/env bash
# Installs the Debian packages that building and testing halvix need, only those that are missing.
# Usage: scripts/install-deps.sh [run|test|footprint|bench|list-test-only]
#   run            - what building and running the monitor needs
#   test           - that, plus test, benchmark and cross-build tools
#   footprint      - run, plus the window manager that `make footprint` runs its programs under
#                    and the monitor it measures halvix against (a reference only)
#   bench          - test, plus the exporters that `make bench-endpoint` measures the endpoint
#                    against (references only: halvix uses nothing of theirs)
#   list-test-only - installs nothing; prints the packages that only `test` adds, one a line
set -euo pipefail

mode=${1:-test}

run_pkgs=(build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  nlohmann-json3-dev libmicrohttpd-dev libgnutls28-dev libcrypt-dev zlib1g-dev xvfb xauth imagemagick
  xdotool)
test_pkgs=(clang-format libgtest-dev libgmock-dev libbenchmark-dev webkit2gtk-driver chromium
  g++-mingw-w64-x86-64 wine64 python3-pefile icoutils prometheus systemd openssl clang-14
  libclang-rt-14-dev openbox nsis appstream)
footprint_pkgs=(openbox gnome-system-monitor)
bench_pkgs=(prometheus-node-exporter prometheus-process-exporter)

if [ "$mode" = list-test-only ]; then
  printf '%s\n' "${test_pkgs[@]}"
  exit 0
fi

pkgs=("${run_pkgs[@]}")
[ "$mode" = test ] || [ "$mode" = bench ] && pkgs+=("${test_pkgs[@]}")
[ "$mode" = bench ] && pkgs+=("${bench_pkgs[@]}")
[ "$mode" = footprint ] && pkgs+=("${footprint_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian 12's own nodejs is too old for the page's build tools; it must come from elsewhere.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "error: Node.js >= 20 with npm is needed to build the page, and neither is on PATH" >&2
  exit 1
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "error: Node.js >= 20 is needed to build the page; found $(node --version)" >&2
  exit 1
fi
