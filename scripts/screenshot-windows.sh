#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes a screenshot of the Windows program's window, caption and frame included, under Wine on a
# private X server, in Wine's virtual desktop (which draws the caption as Windows does; without a
# window manager Wine shows the client area alone). Run bash scripts/test-windows.sh first: it
# builds the program into build/windows and sets up the Wine prefix there. Needs the packages of
# scripts/packages/windows.txt and docs.txt.
#
#   bash scripts/screenshot-windows.sh [PROGRAM [OUT]]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/windows/window/win32/glowdance.exe}
out=${2:-docs/window-windows.png}
[[ -f "$program" ]] || { echo "no $program: run bash scripts/test-windows.sh first" >&2; exit 1; }

export WINEPREFIX="$PWD/build/windows/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The virtual desktop's size and colour; the window opens at its top-left corner.
desktop=480x240

work=$(mktemp -d)
exec 3< <(exec Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null)
server=$!
read -r display <&3
export DISPLAY=:$display
cleanup() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 600 wineboot --init >/dev/null 2>&1
timeout 600 wineserver -w
bash scripts/wine-prefix-fonts.sh

wine explorer "/desktop=shot,$desktop" "$program" >/dev/null 2>&1 &

# The window is there once Wine knows it by its caption; it is painted once two screenshots a
# moment apart agree and show more than the desktop.
for _ in $(seq 100); do
    xdotool search --name '^Keyboard$' >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool search --name '^Keyboard$' >/dev/null 2>&1 || { echo "the window did not appear" >&2; exit 1; }
previous=""
for _ in $(seq 50); do
    sleep 0.2
    import -window root -crop "$desktop+0+0" +repage "$work/desktop.png"
    now=$(md5sum <"$work/desktop.png")
    [[ "$now" == "$previous" ]] && break
    previous=$now
done
# The desktop's colour is that of its bottom-right corner; trimming it off leaves the window.
colour=$(convert "$work/desktop.png" -format '%[pixel:p{w-1,h-1}]' info:)
convert "$work/desktop.png" -bordercolor "$colour" -border 1 -trim +repage "$out"
echo "saved $out ($(identify -format '%wx%h' "$out"))"
