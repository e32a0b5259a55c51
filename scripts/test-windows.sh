#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows programs with MinGW-w64 into build/windows and runs their tests under
# Wine, on an X server of their own and with a Wine prefix of their own under the build folder.
# With --run COMMAND..., COMMAND runs there in the place of CTest (scripts/hunt.sh runs the tests
# many times so).
set -euo pipefail
cd "$(dirname "$0")/.."

# GLOWDANCE_WINDOWS_BUILD names another build folder, so that two runs can go side by side.
build=${GLOWDANCE_WINDOWS_BUILD:-build/windows}
run="$build/run"

# The part that needs the X server: this script runs itself on one.
if [[ ${1:-} == --on-this-display ]]; then
    # The first start of a prefix sets it up, which takes a while; a prefix left broken by an
    # interrupted run is made anew once.
    boot_prefix() {
        timeout 600 wineboot --init >"$run/wineboot.log" 2>&1 && timeout 600 wineserver -w
    }
    if ! boot_prefix; then
        echo "Setting up the Wine prefix failed; starting it anew." >&2
        timeout 30 wineserver -k >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
        if ! boot_prefix; then
            cat "$run/wineboot.log" >&2
            exit 1
        fi
    fi
    # One wineserver for the whole run, with Wine's system processes and its desktop process
    # started here, their output in the log. Otherwise the first Wine program of a test starts
    # them, they keep that test's standard error open for as long as they run, and CTest waits
    # for it to close.
    wineserver -p >"$run/wineserver.log" 2>&1
    timeout 600 wineboot >>"$run/wineserver.log" 2>&1
    wine explorer /desktop >>"$run/wineserver.log" 2>&1 &
    # One test program at a time: the one on the real keyboard needs the focus and the locks.
    status=0
    if (($# > 1)); then
        "${@:2}" || status=$?
    else
        ctest --test-dir "$build" --output-on-failure || status=$?
    fi
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    exit $status
fi

run_instead=()
if [[ ${1:-} == --run ]]; then
    run_instead=("${@:2}")
fi

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/windows.txt

jobs=$(nproc)

echo "== cross-build for Windows"
# The toolchain counts only when the build folder is first configured.
toolchain=()
[[ -f "$build/CMakeCache.txt" ]] || toolchain=(--toolchain cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$build" -G Ninja "${toolchain[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWDANCE_WERROR=ON -DGLOWDANCE_BUILD_TESTS=OFF \
    -DGLOWDANCE_BUILD_WINDOW=ON -DGLOWDANCE_BUILD_WINDOWS_TESTS=ON -DGLOWDANCE_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$jobs"

echo "== test under Wine"
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko (nothing here needs them, and there is no network to fetch them from), and no
# menu entries or file associations on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$run"
mkdir -p "$run"

# Whatever an interrupted run of this prefix left running goes first, and again at the end.
timeout 30 wineserver -k >/dev/null 2>&1 || true
trap 'timeout 30 wineserver -k >/dev/null 2>&1 || true' EXIT

# On a private X server, which ends with them.
PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH} python3 -m harness run --screen 1024x768x24 -- \
    bash scripts/test-windows.sh --on-this-display "${run_instead[@]}"
