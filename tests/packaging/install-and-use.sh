#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the keyboard library of a build tree (its runtime and development components) into a
# scratch prefix, checks that nothing installed names the build, the sources or that prefix,
# moves the prefix elsewhere, and has another program use it there (use-installed-library.sh).
# Usage: install-and-use.sh BUILD_DIR WORK_DIR [--static] [CXXFLAGS]
set -euo pipefail

build=$(realpath "$1")
work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

source "$here/fail.sh"

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
installed=$work/installed
for component in runtime development; do
    cmake --install "$build" --prefix "$installed" --component "$component" >>"$work/install.log"
done
echo "installed: $(cd "$installed" && find . -type f -o -type l | sort | tr '\n' ' ')"

# Relocatable: the CMake package and the pkg-config file find everything from their own place.
for path in "$build" "$source_dir" "$installed"; do
    if matches=$(grep -rIlF -- "$path" "$installed"); then
        fail "installed files name $path: $matches"
    fi
done
while IFS= read -r -d '' file; do
    if [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]]; then
        if readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)'; then
            fail "$file keeps a run path"
        fi
    fi
done < <(find "$installed" -type f -print0)

moved=$work/moved
mv "$installed" "$moved"
bash "$here/use-installed-library.sh" "$moved" "$work/use" "$@"
