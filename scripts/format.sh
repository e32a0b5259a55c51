#!/usr/bin/env bash
# Formats every C++ source of the project with clang-format; with --check, only reports.
set -euo pipefail
cd "$(dirname "$0")/.."
# Read the list first: a failing git inside a process substitution would go unnoticed.
list=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
mapfile -t files <<<"$list"
if [[ -z "$list" ]]; then
    echo "format.sh: no C++ sources found" >&2
    exit 1
fi
# One version formats the tree and gives the check's verdict on every release: another major
# version formats some constructs differently. Debian 12 and 13 both package this one.
formatter=clang-format-19
if ! command -v "$formatter" >/dev/null; then
    if [[ "${1:-}" == "--check" ]]; then
        echo "format.sh: $formatter is not installed here: the format check is skipped" \
            "(bash scripts/install-deps.sh scripts/packages/test.txt installs it)"
        exit 0
    fi
    echo "format.sh: $formatter is needed (bash scripts/install-deps.sh scripts/packages/test.txt)" >&2
    exit 1
fi
if [[ "${1:-}" == "--check" ]]; then
    "$formatter" --dry-run --Werror "${files[@]}"
    echo "format.sh: every C++ source is formatted as $formatter formats it"
else
    "$formatter" -i "${files[@]}"
fi
