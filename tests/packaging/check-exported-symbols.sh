#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The keyboard library's public surface: every symbol it exports must belong to the project's
# namespace under the version node of its soname, and the whole list must equal the one kept in
# the sources, so that a change to the surface is seen and made on purpose.
# Usage: check-exported-symbols.sh NM LIBRARY SYMBOLS_FILE SOVERSION [--update]
set -euo pipefail

nm=$1 library=$2 symbols_file=$3 soversion=$4
node=GLOWDANCE_KEYBOARD_$soversion

source "$(dirname "${BASH_SOURCE[0]}")/fail.sh"

# Type letter and demangled name with its version, sorted; the address says nothing of the ABI.
exported=$("$nm" --dynamic --defined-only --demangle "$library" | cut -d' ' -f2- | LC_ALL=C sort)
[[ -n $exported ]] || fail "$library exports nothing"

own="^[A-Za-z] ((typeinfo for |typeinfo name for |vtable for )?glowdance::.*@@$node|$node)\$"
if foreign=$(grep -Ev "$own" <<<"$exported"); then
    fail "$library exports symbols outside namespace glowdance or version $node:"$'\n'"$foreign"
fi

if [[ ${5:-} == --update ]]; then
    printf '%s\n' "$exported" >"$symbols_file"
    echo "wrote $symbols_file"
    exit 0
fi
if ! diff -u "$symbols_file" <(printf '%s\n' "$exported"); then
    echo "The exported symbols differ from $symbols_file (- kept, + built)." >&2
    echo "If the change is meant, build the target glowdance_keyboard_update_symbols and commit" >&2
    echo "the file; raise the soname too when a symbol went away or changed." >&2
    exit 1
fi
echo "$(wc -l <<<"$exported") exported symbols, all of namespace glowdance, as kept"
