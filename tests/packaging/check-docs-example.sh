#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The example shown in the library's documentation is the example program, character for
# character, so that what a reader copies is what the tests build and run.
# Usage: check-docs-example.sh DOCUMENT SOURCE
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/fail.sh"

document=$1 source=$2
shown=$(awk '/^```cpp$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$document")
[[ -n $shown ]] || fail "$document shows no C++ code"
diff -u "$source" <(printf '%s\n' "$shown") ||
    fail "the example in $document differs from $source (- file, + document)"
echo "$document shows $source as it is"
