#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Redraws the README's pictures: plays one show on a private X server, keeps the screenshot of
# the window, and draws the watcher's record of the lights.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/run.txt \
    scripts/packages/docs.txt
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"

bash scripts/demo-xvfb.sh build/release/window/glowdance
mkdir -p docs
cp build/demo/window.png docs/window.png
# Debian's own interpreter, which has Debian's matplotlib.
/usr/bin/python3 scripts/draw-light-record.py build/demo/lights.jsonl docs/light-show.png
echo "Drew docs/window.png and docs/light-show.png"
