#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The picture on the left of the Windows installer's finish page, made from the window's own
# drawings: the round logo of the banner above the keyboard icon, on the night blue of the logo's
# disc. NSIS wants it 164 x 314 pixels, as an uncompressed Windows bitmap of 24 bits (BMP3).
# Usage: make-finish-bitmap.sh RESOURCES_DIR OUT.bmp   (rsvg-convert and ImageMagick's convert)
set -euo pipefail

resources=$1 out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The banner is 260 x 40 with its logo in the leftmost 40 x 40: rendered at four times the size,
# that square is 160 pixels, cut out and brought to 120.
rsvg-convert --width 1040 --height 160 --output "$work/banner.png" "$resources/banner.svg"
rsvg-convert --width 96 --height 96 --output "$work/keyboard.png" "$resources/keyboard.svg"
convert -size 164x314 gradient:'#2c4a86-#0c1530' \
    \( "$work/banner.png" -crop 160x160+0+0 +repage -resize 120x120 \) \
    -gravity north -geometry +0+48 -composite \
    "$work/keyboard.png" -gravity north -geometry +0+190 -composite \
    -alpha off -type TrueColor "BMP3:$work/finish.bmp"
mv "$work/finish.bmp" "$out"
