#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the KeyboardIO fuzz target with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and runs it.
#
#   scripts/fuzz.sh --bounded          a fixed number of inputs from the committed seeds (tests)
#   scripts/fuzz.sh [SECONDS [ARGS]]   a longer run, 600 s by default; what it finds is kept in
#                                      build/fuzz/corpus for the next run; ARGS go to libFuzzer
#   scripts/fuzz.sh --coverage         line and branch coverage of the corpus, from a separate
#                                      build in build/fuzz-coverage
# A disagreement with the reference model or a sanitizer report stops the run with a nonzero
# status and leaves the input in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/fuzz.txt

seeds=fuzz/corpus
artifacts=build/fuzz/artifacts
# Inputs hold up to a few texts of about 255 characters each.
common=(-max_len=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/")

if ! compgen -G "$seeds/*.bin" >/dev/null; then
    echo "no seeds in $seeds" >&2
    exit 1
fi

# The keyboard library is linked into the fuzz target, so that its coverage is the target's own.
configure() {
    local dir=$1
    shift
    # clang for the C sources too (the generated protocol code), which take the fuzzer's flags.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGLOWDANCE_WERROR=ON -DGLOWDANCE_FUZZ=ON -DGLOWDANCE_BUILD_TESTS=OFF \
        -DGLOWDANCE_BUILD_WINDOW=OFF -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$dir" --target keyboard_io_fuzzer
}

if [[ "${1:-}" == "--coverage" ]]; then
    dir=build/fuzz-coverage
    configure "$dir" -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
        -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate"
    rm -f "$dir"/*.profraw
    inputs=("$seeds")
    [[ -d build/fuzz/corpus ]] && inputs+=(build/fuzz/corpus)
    # -runs=0 executes every input once and stops.
    for input in "${inputs[@]}"; do
        echo "== coverage of $input"
        LLVM_PROFILE_FILE="$dir/%p.profraw" "$dir/fuzz/keyboard_io_fuzzer" -runs=0 \
            "${common[@]}" "$input" 2>&1 | grep -E "INITED|DONE" || true
        llvm-profdata merge -sparse "$dir"/*.profraw -o "$dir/$(basename "$input").profdata"
        rm -f "$dir"/*.profraw
        llvm-cov report "$dir/fuzz/keyboard_io_fuzzer" \
            -instr-profile="$dir/$(basename "$input").profdata" \
            keyboard/keyboard_io.cpp fuzz/reference_model.cpp
    done
    exit 0
fi

configure build/fuzz
fuzzer=build/fuzz/fuzz/keyboard_io_fuzzer
mkdir -p "$artifacts"

if [[ "${1:-}" == "--bounded" ]]; then
    echo "== fuzz KeyboardIO against its reference model (bounded)"
    # A fresh scratch corpus and a fixed seed, so that each test run does the same work; the
    # time limit only guards a slow machine.
    work=build/fuzz/bounded
    rm -rf "$work"
    mkdir -p "$work"
    "$fuzzer" "$work" "$seeds" -runs=50000 -max_total_time=45 -seed=1 "${common[@]}"
    exit 0
fi

seconds=${1:-600}
[[ $# -gt 0 ]] && shift
keep=build/fuzz/corpus
mkdir -p "$keep"
# New inputs go into the first directory; the committed seeds are only read.
"$fuzzer" "$keep" "$seeds" -max_total_time="$seconds" "${common[@]}" "$@" 2>&1 |
    tee build/fuzz/last-run.log
