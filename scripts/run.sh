#!/usr/bin/env bash
# Builds Glowdance and starts it. Without a reachable display, plays the show on a private X
# server instead and shows what the lights did.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/run.txt

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"

program=build/release/window/glowdance
# A DISPLAY that names no running server counts as none.
x_reachable() { [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; }
if ! x_reachable && [[ -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec python3 scripts/demo-xvfb.py "$program"
fi
exec "$program" "$@"
