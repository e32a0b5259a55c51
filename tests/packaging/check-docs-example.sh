#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The example shown in the library's documentation is the example program, character for
# character, so that what a reader copies is what the tests build and run.
# Usage: check-docs-example.sh DOCUMENT SOURCE
set -euo pipefail

document=$1 source=$2
shown=$(awk '/^```cpp$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$document")
[[ -n $shown ]] || { echo "FAIL: $document shows no C++ code" >&2; exit 1; }
if ! diff -u "$source" <(printf '%s\n' "$shown"); then
    echo "FAIL: the example in $document differs from $source (- file, + document)" >&2
    exit 1
fi
echo "$document shows $source as it is"
