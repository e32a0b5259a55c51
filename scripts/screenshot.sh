#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes screenshots of the window (its client area) on a private X server: docs/window.png in
# Qt's own light style and docs/window-dark.png in the dark style Adwaita-Dark.
# Needs python3, xvfb, xdotool, imagemagick and adwaita-qt6.
#   screenshot.sh [PROGRAM [FOLDER]]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/window/glowdance}
out=${2:-docs}
export PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH}

python3 -m harness window --screenshot "$out/window.png" "$program"
python3 -m harness window --screenshot "$out/window-dark.png" "$program" -style Adwaita-Dark
