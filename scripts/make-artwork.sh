#!/usr/bin/env bash
# Regenerates every icon and logo from the two SVG sources in icons/src/ and writes them where the
# page, the shell and the Windows resources take them from. The outputs are committed, so building
# never needs this; run it after changing a source.
# Needs: rsvg-convert (librsvg2-bin), icotool (icoutils), png2icns (icnsutils), convert (imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in rsvg-convert icotool png2icns convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

src=icons/src
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

png() {  # png SVG SIZE OUT
  rsvg-convert --width "$2" --height "$2" --keep-aspect-ratio "$1" -o "$3"
}

# Application icon at every size a desktop or Windows asks for.
mkdir -p icons/hicolor
for n in 16 24 32 48 64 128 256 512; do
  png "$src/app-icon.svg" "$n" "$tmp/$n.png"
done
for n in 16 24 32 48 64 128 256; do
  cp "$tmp/$n.png" "icons/hicolor/${n}x${n}.png"
done
cp "$src/app-icon.svg" icons/halvix.svg
cp "$tmp/32.png" icons/32x32.png
cp "$tmp/128.png" icons/128x128.png
cp "$tmp/256.png" icons/128x128@2x.png
# Windows: six PNG-stored images in one .ico.
icotool -c -o icons/icon.ico \
  --raw="$tmp/16.png" --raw="$tmp/24.png" --raw="$tmp/32.png" \
  --raw="$tmp/48.png" --raw="$tmp/64.png" --raw="$tmp/256.png"
png2icns icons/icon.icns "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/128.png" \
  "$tmp/256.png" "$tmp/512.png" >/dev/null
# The default window icon: 32x32 straight RGBA, rows top to bottom, 4096 bytes.
convert "$tmp/32.png" -depth 8 RGBA:icons/window-icon-32.rgba
[ "$(stat -c %s icons/window-icon-32.rgba)" -eq 4096 ]

# Page artwork: the two theme logos (519x480, transparent) and the document's icon.
mkdir -p page/src/assets
for colour in white:#ffffff black:#000000; do
  name=${colour%%:*} value=${colour#*:}
  sed "s/COLOR/$value/g" "$src/logo.svg" > "$tmp/logo-$name.svg"
  rsvg-convert --width 519 --height 480 "$tmp/logo-$name.svg" -o "page/src/assets/logo-$name.png"
done
cp "$src/app-icon.svg" page/src/assets/halvix.svg

echo "artwork written"
