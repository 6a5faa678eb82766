#!/usr/bin/env bash
# Cross-build for Windows x64 with mingw-w64, and its checks under Wine.
# Usage: scripts/windows.sh build|test
#   build - build-win/halvix.exe (the window on the Edge web view) with WebView2Loader.dll,
#           build-win/halvix-sample.exe (console), build-win/halvix-windows-x64.zip, and the
#           small programs and the test-only web view that the checks run
#   test  - build, then check the executables' resources and run them under Wine
# halvix.exe needs the web view SDK, which `dotnet restore` fetches; without dotnet it is left out
# with a one-line note (with CI=true that is an error).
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

deps=$build/deps
sdk=""  # the web view package's folder once fetched
jobs=${JOBS:-$(nproc)}

# The page and the embedding tool, built for this machine: the Windows build embeds the page
# with the same tool and the same bytes as the Linux build.
host_build() {
  cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DHALVIX_BUILD_TESTS=OFF \
    -DHALVIX_BUILD_BENCH=OFF -DHALVIX_BUILD_SHELL=OFF >/dev/null
  cmake --build "$build/host" -j "$jobs" --target halvix-embed halvix_page
}

# The web view SDK at its pinned version, restored into the build tree; prints its folder.
fetch_sdk() {
  local project=$deps/webview2
  mkdir -p "$project"
  cp "$root/res/windows/webview2/webview2.csproj" "$project/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    NUGET_HTTP_CACHE_PATH="$deps/nuget-http" \
    dotnet restore "$project/webview2.csproj" --packages "$deps/nuget" >"$deps/restore.log" 2>&1 || {
    echo "error: dotnet restore of the web view SDK failed; see $deps/restore.log" >&2
    tail -5 "$deps/restore.log" >&2
    exit 1
  }
  local version
  version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' \
    "$root/res/windows/webview2/webview2.csproj")
  echo "$deps/nuget/microsoft.web.webview2/$version"
}

# The Brotli decoder's source, for the Windows build of the asset lookup: the Debian source of the
# library that the Linux build links, through apt with the machine's own package sources.
fetch_brotli() {
  local found
  found=$(ls -d "$deps"/brotli-*/c/dec 2>/dev/null | head -1)
  if [ -n "$found" ]; then
    dirname "$(dirname "$found")"
    return
  fi
  local apt=$deps/apt
  mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial"
  : >"$apt/sources/src.sources"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" >>"$apt/sources/src.sources"
  done
  : >"$apt/sources/src.list"
  [ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt/sources/src.list"
  local options=(-o Dir::Etc::SourceList="$apt/sources/src.list" -o Dir::Etc::SourceParts="$apt/sources"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 -qq)
  apt-get "${options[@]}" update >"$apt/update.log" 2>&1 || true
  local installed
  installed=$(dpkg-query -W -f='${source:Version}' libbrotli-dev 2>/dev/null || true)
  # The linked library's own version first; a mirror may lack it, then any version it has.
  for version in $installed $(apt-cache "${options[@]}" showsrc brotli 2>/dev/null |
    sed -n 's/^Version: //p'); do
    if (cd "$deps" && apt-get "${options[@]}" source --download-only "brotli=$version") \
      >"$apt/source.log" 2>&1; then
      tar -xzf "$deps"/brotli_*.orig.tar.gz -C "$deps"
      dirname "$(dirname "$(ls -d "$deps"/brotli-*/c/dec | head -1)")"
      return
    fi
  done
  echo "error: no Brotli source could be fetched with apt-get source; see $apt/source.log" >&2
  exit 1
}

build() {
  need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
  need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
  local shell=(-DHALVIX_BUILD_SHELL=OFF)
  if ! command -v dotnet >/dev/null; then
    if [ "${CI:-}" = true ]; then
      echo "error: dotnet is missing: install the .NET SDK to fetch the web view SDK for halvix.exe" >&2
      exit 1
    fi
    echo "note: halvix.exe is not built: install the .NET SDK (dotnet) to fetch the web view SDK" >&2
  else
    sdk=$(fetch_sdk)
    host_build
    local brotli
    brotli=$(fetch_brotli)
    # nlohmann/json alone: no other header of this machine may reach the Windows compiler.
    mkdir -p "$deps/include"
    ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
    shell=(-DHALVIX_BUILD_SHELL=ON -DHALVIX_WEBVIEW2_DIR="$sdk" -DHALVIX_BROTLI_SOURCE="$brotli"
      -DHALVIX_JSON_INCLUDE="$deps/include"
      -DHALVIX_JSON_LICENSE=/usr/share/doc/nlohmann-json3-dev/copyright
      -DHALVIX_HOST_EMBED="$build/host/tools/halvix-embed"
      -DHALVIX_PAGE_DIST="$build/host/page-dist")
  fi
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DHALVIX_BUILD_TESTS=OFF -DHALVIX_BUILD_BENCH=OFF \
    -DHALVIX_BUILD_PAGE=OFF "${shell[@]}"
  cmake --build "$build" -j "$jobs"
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
  local window=()
  if [ -n "$sdk" ]; then
    need Xvfb xvfb
    window=(--sdk "$sdk" --page-dist "$build/host/page-dist")
  fi
  "$python" "$root/tests/windows/wine_checks.py" --build "$build" --wine "$wine" "${window[@]}"
}

case "${1:-}" in
  build) build ;;
  test) run_tests ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
