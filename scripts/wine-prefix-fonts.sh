#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts Wine's Marlett font (Debian's fonts-wine) into the fonts folder of the Wine prefix that
# WINEPREFIX names. Windows draws the glyphs of a caption's buttons with Marlett; Debian's Wine 8
# looks for its own fonts in a folder that does not exist, so without this the close button shows
# a letter "r". It changes how the caption looks, nothing else.
set -euo pipefail
font=/usr/share/wine/fonts/marlett.ttf
[[ -f "$font" ]] || { echo "no $font: install fonts-wine" >&2; exit 1; }
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cmp -s "$font" "$fonts/marlett.ttf" || cp "$font" "$fonts/marlett.ttf"
