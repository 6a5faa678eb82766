#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs to find the program:
# the executable, the entry named after the identifier, and an icon of that name in every size.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$prefix/bin/halvix" ] || fail "no bin/halvix"
entry=$prefix/share/applications/com.halvix.app.desktop
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=halvix' "$entry" || fail "entry does not start halvix"
grep -qx 'Icon=com.halvix.app' "$entry" || fail "entry names another icon"
grep -qx 'StartupWMClass=com.halvix.app' "$entry" || fail "entry names another window class"
for n in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${n}x${n}/apps/com.halvix.app.png
  [ -f "$png" ] || fail "no ${n}x${n} icon"
  size=$(identify -format '%wx%h' "$png")
  [ "$size" = "${n}x${n}" ] || fail "the ${n}x${n} icon is $size"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/com.halvix.app.svg" ] || fail "no scalable icon"
echo "installed: $(cd "$prefix" && find . -type f | wc -l) files"
