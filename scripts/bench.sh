#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and the program into build/bench and the Windows program into
# build/windows-bench, runs every benchmark on private X servers (the Windows ones under Wine,
# the Wayland ones on KWin and mutter), writes the raw results to docs/benchmarks.json under
# this machine's Debian release and the tables of every release measured into
# docs/benchmarks.md. Not part of the test command: it takes a few minutes and its figures are
# measurements, not checks. With --tables-only it only makes the tables anew from the JSON file.
#
#   bash scripts/bench.sh [--jobs N] [--shows N] [--starts N] [--startups-only]
#   bash scripts/bench.sh --release CODENAME [--jobs N] [--shows N] [--starts N] [--startups-only]
#   bash scripts/bench.sh --tables-only
#
# --startups-only measures the start-ups alone (Linux and Wine) and puts them beside the other
# figures of that release's last whole run.
#
# With --release the same run happens on a fresh Debian machine of that release (such as
# trixie), in a chroot that scripts/in-chroot.sh makes, and its results join those of the other
# releases in docs/. --jobs N builds with N jobs (all the machine's by default).
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH}
out=docs
jobs=$(nproc)
release=
commit=()
passed=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --tables-only)
            exec python3 bench/run_benchmarks.py --report docs/benchmarks.md \
                --results docs/benchmarks.json --tables-only ;;
        --release) release=${2:?--release needs a Debian code name}; shift 2 ;;
        --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
        # Given by the run that starts this one in a chroot: where the results go, and the
        # commit, which the chroot's copy of the tree cannot tell.
        --into) out=${2:?}; shift 2 ;;
        --commit) commit+=(--commit "${2:?}"); shift 2 ;;
        --dirty) commit+=(--dirty); shift ;;
        *) passed+=("$1"); shift ;;
    esac
done
if [[ ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "bench.sh: --jobs wants a number of jobs, not '$jobs'" >&2
    exit 2
fi

if [[ -n "$release" ]]; then
    # The run in the chroot writes into this tree's docs/, which the chroot sees as /share.
    sha=$(git rev-parse --short HEAD)
    dirty=()
    [[ -n $(git status --porcelain --untracked-files=no -- . ':!docs/benchmarks.md' \
        ':!docs/benchmarks.json') ]] && dirty=(--dirty)
    GLOWDANCE_CHROOT_SHARE=$PWD/docs exec bash scripts/in-chroot.sh "$release" \
        bash scripts/bench.sh --into /share --commit "$sha" "${dirty[@]}" --jobs "$jobs" \
        "${passed[@]}"
fi

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/bench.txt \
    scripts/packages/windows.txt

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLOWDANCE_WERROR=ON \
    -DGLOWDANCE_BUILD_TESTS=OFF -DGLOWDANCE_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$jobs"

# The Windows program, the minimal Win32 window and the key observer, cross-built the same way.
windows=build/windows-bench
toolchain=()
[[ -f "$windows/CMakeCache.txt" ]] || toolchain=(--toolchain cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$windows" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DGLOWDANCE_WERROR=ON -DGLOWDANCE_BUILD_TESTS=OFF -DGLOWDANCE_BUILD_WINDOW=ON \
    -DGLOWDANCE_BUILD_WINDOWS_TESTS=ON -DGLOWDANCE_BUILD_BENCHMARKS=ON
cmake --build "$windows" -j "$jobs"

python3 bench/run_benchmarks.py --build "$build" --report "$out/benchmarks.md" \
    --results "$out/benchmarks.json" --windows-build "$windows" --wine "$(command -v wine)" \
    "${commit[@]}" "${passed[@]}"
