#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and the program into build/bench and the Windows program into
# build/windows-bench, runs every benchmark on private X servers (the Windows ones under Wine),
# writes the raw results to docs/benchmarks.json and their tables into
# docs/benchmarks.md. Not part of the test command: it takes a few minutes and its figures are
# measurements, not checks. With --tables-only it only makes the tables anew from the JSON file.
#
#   bash scripts/bench.sh [--shows N] [--starts N]
#   bash scripts/bench.sh --tables-only
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH}
figures=(--report docs/benchmarks.md --results docs/benchmarks.json)

if [[ ${1:-} == --tables-only ]]; then
    exec python3 bench/run_benchmarks.py "${figures[@]}" --tables-only
fi

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/bench.txt \
    scripts/packages/windows.txt

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_WERROR=ON \
    -DGLOWDANCE_BUILD_TESTS=OFF -DGLOWDANCE_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$(nproc)"

# The Windows program, the minimal Win32 window and the key observer, cross-built the same way.
windows=build/windows-bench
toolchain=()
[[ -f "$windows/CMakeCache.txt" ]] || toolchain=(--toolchain cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$windows" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DGLOWDANCE_WERROR=ON -DGLOWDANCE_BUILD_TESTS=OFF -DGLOWDANCE_BUILD_WINDOW=ON \
    -DGLOWDANCE_BUILD_WINDOWS_TESTS=ON -DGLOWDANCE_BUILD_BENCHMARKS=ON
cmake --build "$windows" -j "$(nproc)"

python3 bench/run_benchmarks.py --build "$build" "${figures[@]}" \
    --windows-build "$windows" --wine "$(command -v wine)" "$@"
