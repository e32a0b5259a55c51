#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes a screenshot of the window (its client area) on a private X server.
# Needs python3, xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/window/glowdance}
out=${2:-docs/window.png}

PYTHONPATH=$PWD/scripts${PYTHONPATH:+:$PYTHONPATH} python3 -m session window --screenshot "$out" \
    "$program"
