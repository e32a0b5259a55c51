#!/usr/bin/env bash
# Builds everything and runs every test: once with warnings as errors, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer; between them the Debian packages and the
# keyboard library built static.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/test.txt

jobs=$(nproc)
# The end-to-end cases spend most of their time waiting for shows and desktops; on a machine of
# fewer than four processors, four at a time still keep them busy without crowding them. A
# caller that runs another test command beside this one gives each its share
# (GLOWDANCE_TEST_JOBS), as compositors crowded past the machine's processors answer late.
test_jobs=${GLOWDANCE_TEST_JOBS:-$((jobs < 4 ? 4 : jobs))}
if [[ ! "$test_jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "test.sh: GLOWDANCE_TEST_JOBS wants a number of tests at a time, not '$test_jobs'" >&2
    exit 2
fi

echo "== formatting"
bash scripts/format.sh --check

echo "== build and test"
# With the keyboard library's API reference, which fails on any Doxygen warning.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWDANCE_WERROR=ON \
    -DGLOWDANCE_BUILD_API_DOCS=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$test_jobs"

echo "== Debian packages: built, unpacked, the program started and the library used"
bash tests/packaging/check-debian-packages.sh build/test

echo "== the keyboard library built static, installed and used by the example"
cmake -S . -B build/static -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWDANCE_WERROR=ON \
    -DBUILD_SHARED_LIBS=OFF -DGLOWDANCE_BUILD_WINDOW=OFF -DGLOWDANCE_BUILD_TESTS=OFF \
    -DGLOWDANCE_BUILD_BENCHMARKS=OFF
cmake --build build/static -j "$jobs"
bash tests/packaging/install-and-use.sh build/static build/static/library-check --static

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLOWDANCE_WERROR=ON \
    -DGLOWDANCE_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$test_jobs"

bash scripts/fuzz.sh --bounded

bash scripts/test-windows.sh
