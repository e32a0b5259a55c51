#!/usr/bin/env bash
# Builds Glowdance and starts it. Without a reachable display, plays the show on a private X
# server instead and shows what the lights did. Installs only what the path taken needs.
set -euo pipefail
cd "$(dirname "$0")/.."

# A name that leads to no running server counts as none.
wayland_reachable() {
    local socket=${WAYLAND_DISPLAY:-}
    [[ -n "$socket" ]] || return 1
    [[ "$socket" == /* ]] || socket=${XDG_RUNTIME_DIR:-/nonexistent}/$socket
    [[ -S "$socket" ]]
}
x_reachable() { [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; }

lists=(scripts/packages/build.txt scripts/packages/run.txt)
# Qt may take Wayland wherever a Wayland display runs; xdpyinfo tells a running X server from a
# DISPLAY left over.
wayland_reachable && lists+=(scripts/packages/run-wayland.txt)
[[ -n "${DISPLAY:-}" ]] && lists+=(scripts/packages/run-x11.txt)
bash scripts/install-deps.sh "${lists[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"

program=build/release/window/glowdance
if x_reachable || wayland_reachable; then
    exec "$program" "$@"
fi
echo "No X11 or Wayland display is reachable."
bash scripts/install-deps.sh scripts/packages/run-demo.txt
# The harness package lies in tests/.
PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH} exec python3 scripts/demo-xvfb.py "$program"
