#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and the program into build/bench, runs every benchmark on private X
# servers, writes the raw results to docs/benchmarks.json and their tables into
# docs/benchmarks.md. Not part of the test command: it takes a few minutes and its figures are
# measurements, not checks. With --tables-only it only makes the tables anew from the JSON file.
#
#   bash scripts/bench.sh [--shows N] [--starts N]
#   bash scripts/bench.sh --tables-only
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH=$PWD/scripts${PYTHONPATH:+:$PYTHONPATH}
figures=(--report docs/benchmarks.md --results docs/benchmarks.json)

if [[ ${1:-} == --tables-only ]]; then
    exec python3 bench/run_benchmarks.py "${figures[@]}" --tables-only
fi

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/bench.txt

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_WERROR=ON \
    -DGLOWDANCE_BUILD_TESTS=OFF -DGLOWDANCE_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$(nproc)"

python3 bench/run_benchmarks.py --build "$build" "${figures[@]}" "$@"
