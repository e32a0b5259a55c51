#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Redraws docs/light-show.png: plays one show on a private X server and draws the watcher's
# record of the lights.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/run.txt \
    scripts/packages/run-demo.txt scripts/packages/docs.txt
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"

PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH} python3 scripts/demo-xvfb.py build/release/window/glowdance
mkdir -p docs
# Debian's own interpreter, which has Debian's matplotlib.
/usr/bin/python3 scripts/draw-light-record.py build/demo/lights.jsonl docs/light-show.png
echo "Drew docs/light-show.png"
