#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays the light show where no display is reachable: starts Glowdance on a private X server,
# saves a screenshot of its window, clicks its push button, and prints what the lock lights did
# as the light watcher recorded it.
#
#   bash scripts/demo-xvfb.sh PROGRAM [WATCHER]
set -euo pipefail

program=$(realpath "${1:?usage: demo-xvfb.sh PROGRAM [WATCHER]}")
watcher=$(realpath "${2:-$(dirname "$program")/../watcher/glowdance-lights}")
cd "$(dirname "$0")/.."
out=build/demo
mkdir -p "$out"
work=$(mktemp -d)

pids=()
cleanup() {
    # The newest first, so that the server goes last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Polls a condition for up to $1 seconds.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if ((SECONDS > deadline)); then
            echo "demo-xvfb: timed out waiting for: $*" >&2
            return 1
        fi
        sleep 0.05
    done
}

# -displayfd lets the server pick a free display; -noreset keeps the lights between clients.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -noreset -nolisten tcp -screen 0 640x480x24 2>"$work/xvfb.log" &
pids+=($!)
exec {displayfd}>&-
wait_for 30 grep -q . "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work"

"$watcher" >"$out/lights.txt" &
pids+=($!)
"$watcher" --json >"$out/lights.jsonl" &
pids+=($!)
wait_for 30 grep -q . "$out/lights.txt"
wait_for 30 grep -q . "$out/lights.jsonl"

QT_QPA_PLATFORM=xcb "$program" >"$work/glowdance.log" 2>&1 &
pids+=($!)
window_of() { xdotool search --onlyvisible --name '^Keyboard$' 2>/dev/null | head -n1; }
has_window() { [[ -n $(window_of) ]]; }
wait_for 30 has_window
window=$(window_of)
import -window "$window" "$out/window.png"

echo "Glowdance runs on the private display $DISPLAY; clicking its push button."
# The centre of the push button, 15 twips to a pixel.
xdotool mousemove --window "$window" 124 60 click 1

# Every show toggles the lights 74 times; the record has one more line for the start.
has_whole_show() { (($(wc -l <"$out/lights.txt") >= 75 && $(wc -l <"$out/lights.jsonl") >= 75)); }
wait_for 30 has_whole_show

echo
echo "What the lock lights did (milliseconds since the watcher started):"
cat "$out/lights.txt"
echo
echo "Screenshot of the window: $out/window.png"
echo "The same record as JSON lines: $out/lights.jsonl"
