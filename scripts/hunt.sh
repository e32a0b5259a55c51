#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The hunt for the end-to-end cases that fail now and then under load: every case under
# tests/desktop/ of the build (X11 and Wayland) and every case of the Windows build (under Wine)
# runs N times (20 by default), with one busy process on each processor that this script may
# use, so that the cases compete for the processors (harness.hunt). Prints each case's failures
# with their logs; ends with 1 when any run failed. Not part of the test command.
#
#   bash scripts/hunt.sh [--runs N] [--cases REGEX] [--no-load] [--linux-only | --wine-only]
#                        [--build DIR] [--windows-build DIR] [--out DIR]
#
# It loads and uses only the processors it is given, so the way to try it on a small machine is
# `taskset -c 0-1 bash scripts/hunt.sh`. The build folders (build/test and build/windows by
# default, the test command's) must be built. The logs go to build/hunt unless --out names
# another folder; two hunts side by side need folders of their own, and Windows builds too.
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH}

build=build/test
windows=build/windows
out=build/hunt
load=1
linux=1
wine=1
options=()
while (($#)); do
    case $1 in
        --runs | --cases) options+=("$1" "$2"); shift 2 ;;
        --build) build=$2; shift 2 ;;
        --windows-build) windows=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --no-load) load=0; shift ;;
        --linux-only) wine=0; shift ;;
        --wine-only) linux=0; shift ;;
        *) echo "hunt.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
processors=$(nproc)
busy=()
stop_load() {
    for pid in "${busy[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_load EXIT
if ((load)); then
    for ((i = 0; i < processors; i++)); do
        # A process that never waits for anything.
        sh -c 'while :; do :; done' &
        busy+=($!)
    done
fi
echo "== the hunt on $processors processors, $([[ $load == 1 ]] && echo "each with a busy process" || echo "without load")"

status=0
if ((linux)); then
    python3 -m harness.hunt --build "$build" --logs "$out/linux" "${options[@]}" \
        >"$out/linux.log" 2>&1 &
    linux_hunt=$!
fi
if ((wine)); then
    # On the display, Wine prefix and wineserver of the tests under Wine.
    GLOWDANCE_WINDOWS_BUILD=$windows bash scripts/test-windows.sh --run python3 -m harness.hunt \
        --build "$windows" --all --logs "$out/wine" "${options[@]}" >"$out/wine.log" 2>&1 &
    wine_hunt=$!
fi
if ((linux)); then
    wait "$linux_hunt" || status=1
    echo "== X11 and Wayland ($build)"
    cat "$out/linux.log"
fi
if ((wine)); then
    wait "$wine_hunt" || status=1
    echo "== under Wine ($windows)"
    cat "$out/wine.log"
fi
exit $status
