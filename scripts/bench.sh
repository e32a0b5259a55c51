#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and the program into build/bench, runs every benchmark on private X
# servers and writes docs/benchmarks.md. Not part of the test command: it takes a few minutes
# and its figures are measurements, not checks.
#
#   bash scripts/bench.sh [--shows N] [--starts N]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/bench.txt

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_WERROR=ON \
    -DGLOWDANCE_BUILD_TESTS=OFF -DGLOWDANCE_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$(nproc)"

python3 bench/run_benchmarks.py --build "$build" --report docs/benchmarks.md "$@"
