#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The soak: 100 shows in one run of the program, clicked one after another, on X11 (a private
# Xvfb), on Wayland (KWin started headless with the real portal) and under Wine, side by side;
# every 10 shows the program's resident memory, open descriptors and what it holds on the
# display are sampled (harness.soak). Writes each platform's result to build/soak-results/ and
# their figures into docs/robustness.md. Not part of the test command: it takes about 12
# minutes. Ends with 1 when anything grew after the first 10 shows beyond noise.
#
#   bash scripts/soak.sh [--build DIR] [--windows-build DIR] [--shows N] [--every N]
#
# The build folders (build/soak and build/windows-soak unless given) are configured the first
# time and built each time. To keep the soak off the cores others use, run it under taskset.
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH}

build=build/soak
windows=build/windows-soak
counts=()
while (($#)); do
    case $1 in
        --build) build=$2; shift 2 ;;
        --windows-build) windows=$2; shift 2 ;;
        --shows | --every) counts+=("$1" "$2"); shift 2 ;;
        *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/bench.txt \
    scripts/packages/windows.txt scripts/packages/soak.txt

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWDANCE_WERROR=ON \
        -DGLOWDANCE_BUILD_TESTS=OFF -DGLOWDANCE_BUILD_BENCHMARKS=ON
fi
cmake --build "$build" -j "$(nproc)" --target glowdance glowdance-lights kwin-keystate-lights \
    kwin-fake-input
if [[ ! -f "$windows/CMakeCache.txt" ]]; then
    cmake -S . -B "$windows" -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWDANCE_WERROR=ON -DGLOWDANCE_BUILD_TESTS=OFF \
        -DGLOWDANCE_BUILD_WINDOW=ON -DGLOWDANCE_BUILD_WINDOWS_TESTS=ON
fi
cmake --build "$windows" -j "$(nproc)" --target glowdance glowdance-key-observer \
    glowdance-gui-resources

results=build/soak-results
rm -rf "$results"
mkdir -p "$results"
tools=$(dirname "$(find "$build" -name kwin-keystate-lights -type f | head -n 1)")
wine_tools=$windows/tests/harness/wine_tools
# Debian's Python, which has the D-Bus and GLib bindings that the Wayland session needs.
soak=(/usr/bin/python3 -m harness.soak)

"${soak[@]}" x11 --glowdance "$build/window/glowdance" --watcher "$build/watcher/glowdance-lights" \
    --json "$results/x11.json" "${counts[@]}" >"$results/x11.log" 2>&1 &
x11=$!
"${soak[@]}" wayland --glowdance "$build/window/glowdance" --tools "$tools" \
    --json "$results/wayland.json" "${counts[@]}" >"$results/wayland.log" 2>&1 &
wayland=$!
# A Wine prefix of the soak's own: it ends whatever runs in its prefix.
"${soak[@]}" wine --wine "$(command -v wine)" --glowdance "$windows/window/win32/glowdance.exe" \
    --observer "$wine_tools/glowdance-key-observer.exe" \
    --gui-resources "$wine_tools/glowdance-gui-resources.exe" --prefix "$PWD/$windows/soak-prefix" \
    --json "$results/wine.json" "${counts[@]}" >"$results/wine.log" 2>&1 &
wine=$!

status=0
for platform in x11 wayland wine; do
    wait "${!platform}" || status=1
    echo "== $platform"
    cat "$results/$platform.log"
done
found=("$results"/*.json)
if [[ -e ${found[0]} ]]; then
    "${soak[@]}" table --markdown docs/robustness.md "${found[@]}"
fi
exit $status
