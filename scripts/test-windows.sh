#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows programs with MinGW-w64 into build/windows and runs their tests under
# Wine, on an X server of their own and with a Wine prefix of their own under the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/windows.txt

build=build/windows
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
run="$build/run"
rm -rf "$run"
mkdir -p "$run"

# Whatever an interrupted run of this prefix left running goes first.
timeout 30 wineserver -k >/dev/null 2>&1 || true

xvfb_pid=""
cleanup() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# A private X server; it picks a free display and writes its number once it accepts clients.
mkfifo "$run/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$run/display" >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 60 display <"$run/display" || [[ -z "$display" ]]; then
    echo "Xvfb did not start:" >&2
    cat "$run/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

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

# One wineserver for the whole run, with Wine's system processes and its desktop process started
# here, their output in the log. Otherwise the first Wine program of a test starts them, they
# keep that test's standard error open for as long as they run, and CTest waits for it to close.
wineserver -p >"$run/wineserver.log" 2>&1
timeout 600 wineboot >>"$run/wineserver.log" 2>&1
wine explorer /desktop >>"$run/wineserver.log" 2>&1 &

# One test program at a time: the one on the real keyboard needs the focus and the locks.
ctest --test-dir "$build" --output-on-failure
