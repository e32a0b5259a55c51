#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes a screenshot of the Windows program's window, caption and frame included, under Wine on a
# private X server, in a Wine desktop of its own (Wine draws the frame there as Windows would).
# Needs the cross build of scripts/test-windows.sh, python3, wine, xvfb, x11-utils and
# imagemagick.
#   screenshot-windows.sh [PROGRAM [PNG]]
set -euo pipefail
cd "$(dirname "$0")/.."

# The part that needs the X server: this script runs itself on one.
if [[ ${1:-} != --on-this-display ]]; then
    PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH} exec python3 -m harness run \
        --screen 1024x768x24 -- bash scripts/screenshot-windows.sh --on-this-display "$@"
fi
shift
program=${1:-build/windows/window/win32/glowdance.exe}
out=${2:-docs/window-windows.png}

export WINEPREFIX="$PWD/build/windows/screenshot-prefix"
export WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'timeout 30 wineserver -k 2>/dev/null || true' EXIT

timeout 600 wineboot --init >/dev/null 2>&1
timeout 600 wineserver -w
# Debian's Wine does not find the fonts it ships; the caption's buttons are drawn with Marlett.
if [[ -f /usr/share/wine/fonts/marlett.ttf ]]; then
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
fi

wine explorer /desktop=Glowdance,340x140 "$program" >/dev/null 2>&1 &

# The window is there once the server knows it by its caption and it has been painted.
window_id() {
    xwininfo -root -tree | awk '/"Keyboard": \("glowdance.exe"/ {print $1; exit}'
}
for _ in $(seq 200); do
    [[ -n $(window_id) ]] && break
    sleep 0.1
done
id=$(window_id)
[[ -n $id ]] || { echo "the window did not appear" >&2; exit 1; }
for _ in $(seq 50); do
    import -window "$id" "$out" 2>/dev/null
    [[ $(convert "$out" -format '%[fx:standard_deviation > 0.05]' info:) == 1 ]] && break
    sleep 0.1
done
echo "saved $out"
