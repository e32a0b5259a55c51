#!/usr/bin/env bash
# Builds everything and runs every test: once with warnings as errors, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/test.txt

jobs=$(nproc)

echo "== formatting"
bash scripts/format.sh --check

echo "== build and test"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWDANCE_WERROR=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== Debian package: built, unpacked and started"
bash scripts/test-package.sh build/test

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLOWDANCE_WERROR=ON \
    -DGLOWDANCE_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

bash scripts/fuzz.sh --bounded

bash scripts/test-windows.sh
