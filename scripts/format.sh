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
if [[ "${1:-}" == "--check" ]]; then
    clang-format --dry-run --Werror "${files[@]}"
else
    clang-format -i "${files[@]}"
fi
