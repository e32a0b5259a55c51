#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes a screenshot of the window (its client area) on a private X server.
# Needs xvfb, x11-utils and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/window/glowdance}
out=${2:-docs/window.png}

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
server=$!
read -r display <&3
export DISPLAY=:$display
# Always on that server, whatever desktop this runs on.
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
program_pid=$!
trap 'kill "$program_pid" "$server" 2>/dev/null || true' EXIT

# The window is there once the server knows it by its caption and it has been painted.
for _ in $(seq 100); do
    xwininfo -name Keyboard >/dev/null 2>&1 && break
    sleep 0.1
done
xwininfo -name Keyboard >/dev/null 2>&1 || { echo "the window did not appear" >&2; exit 1; }
for _ in $(seq 50); do
    import -window "$(xwininfo -name Keyboard | awk '/Window id:/ {print $4}')" "$out" 2>/dev/null
    [[ $(convert "$out" -format '%[fx:standard_deviation > 0.05]' info:) == 1 ]] && break
    sleep 0.1
done
echo "saved $out"
