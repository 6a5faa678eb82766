#!/usr/bin/env bash
# The .deb that CPack makes: named as the native package, its dependencies declared, the shipped
# program in it and the driven test build not.
#   package_check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; fail "cpack failed"; }
deb=$(ls "$out"/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = halvix-app ] || fail "package is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0 ] || fail "version is $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for need in "libwebkit2gtk-4.1-0 (>= 2.40)" libgtk-3-0 libbrotli1 "libmicrohttpd12 (>= 0.9.73)" \
  libc6 libstdc++6; do
  [[ ", $depends," == *", $need"[\ ,]* ]] || fail "Depends lacks $need: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
grep -qx './usr/bin/halvix' <<<"$files" || fail "no /usr/bin/halvix in the package"
grep -qx './usr/share/applications/com.halvix.app.desktop' <<<"$files" || fail "no desktop entry"
grep -qx './usr/share/metainfo/com.halvix.app.metainfo.xml' <<<"$files" || fail "no AppStream metadata"
# The metadata and the desktop entry it launches, as a software centre reads them from the
# installed tree (no network: the screenshot's address is not fetched).
dpkg-deb -x "$deb" "$out/root"
appstreamcli validate-tree --no-net --explain "$out/root" >"$out/appstream.log" 2>&1 ||
  { cat "$out/appstream.log"; fail "appstreamcli rejects the installed metadata"; }
grep -qx './usr/bin/halvix-sample' <<<"$files" || fail "no /usr/bin/halvix-sample in the package"
unit=./usr/lib/systemd/system/halvix-exporter.service
grep -qx "$unit" <<<"$files" || fail "no $unit in the package"
dpkg-deb --fsys-tarfile "$deb" | tar -xO "$unit" | grep -q '^ExecStart=halvix-sample --listen ' ||
  fail "the unit does not start halvix-sample --listen"
# Installed, never enabled: no link into a target's wants and no maintainer script that enables.
! grep -q '\.wants/' <<<"$files" || fail "the package enables a unit"
dpkg-deb -e "$deb" "$out/control"
! grep -qs systemctl "$out"/control/* || fail "a maintainer script calls systemctl"
! grep -q automation <<<"$files" || fail "the driven test build is in the package"
echo "ok: $(basename "$deb"): $depends"
