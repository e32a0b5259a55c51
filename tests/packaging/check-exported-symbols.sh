#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The keyboard library's public surface: every symbol it exports must belong to the project's
# namespace under the version node of its soname, and the whole set must be the one that the
# Debian symbols file lists (checked by dpkg-gensymbols, as the package build checks it), so that
# a change to the surface is seen and made on purpose.
# Usage: check-exported-symbols.sh NM LIBRARY SYMBOLS_FILE SOVERSION VERSION [--update]
#   --update writes SYMBOLS_FILE anew from LIBRARY: the symbols listed keep the version they
#   first came with, new ones get VERSION. Run it on a 64-bit machine: it writes the extents of
#   std::span and std::array (a size_t) for both word sizes.
set -euo pipefail

nm=$1 library=$2 symbols_file=$3 soversion=$4 version=$5
node=GLOWDANCE_KEYBOARD_$soversion
package=$(basename "$symbols_file" .symbols)

source "$(dirname "${BASH_SOURCE[0]}")/fail.sh"

# Demangled names with their version, sorted; the address says nothing of the ABI.
exported=$("$nm" --dynamic --defined-only --demangle "$library" | cut -d' ' -f3- | LC_ALL=C sort -u)
[[ -n $exported ]] || fail "$library exports nothing"

# The version node itself is listed by its name alone.
own="^((typeinfo for |typeinfo name for |vtable for )?glowdance::.*@@$node|$node)\$"
if foreign=$(grep -Ev "$own" <<<"$exported"); then
    fail "$library exports symbols outside namespace glowdance or version $node:"$'\n'"$foreign"
fi

if [[ ${6:-} == --update ]]; then
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
    [[ -n $soname ]] || fail "$library has no soname"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    old=$work/old updated=$work/new
    cp "$symbols_file" "$old" 2>/dev/null || : >"$old"
    {
        echo "# What $soname exports, each with the version that brought it: the test"
        echo "# library.exported_symbols_are_as_kept checks the built library against this list,"
        echo "# and the target glowdance_keyboard_update_symbols writes it anew."
        echo "$soname $package #MINVER#"
        echo "* Build-Depends-Package: ${package%"$soversion"}-dev"
        sed 's/@@/@/' <<<"$exported" | awk -v version="$version" -v node="$node" -v old="$old" '
            # The versions already given, by name; the 64-bit form names a symbol of both.
            FILENAME == old {
                if (match($0, /"[^"]*"/)) {
                    name = substr($0, RSTART + 1, RLENGTH - 2)
                    given[name] = $NF
                } else if ($1 ~ /@/) {
                    given[$1] = $2
                }
                next
            }
            {
                v = ($0 in given) ? given[$0] : version
                if ($0 == node) {
                    v = ((node "@" node) in given) ? given[node "@" node] : version
                    print " " node "@" node " " v
                } else if ($0 ~ /[0-9]ul[>,]/) {
                    narrow = $0
                    while (match(narrow, /[0-9]ul[>,]/)) {
                        narrow = substr(narrow, 1, RSTART) "u" substr(narrow, RSTART + 3)
                    }
                    print " (arch-bits=64|c++)\"" $0 "\" " v
                    print " (arch-bits=32|c++)\"" narrow "\" " v
                } else {
                    print " (c++)\"" $0 "\" " v
                }
            }' "$old" -
    } >"$updated"
    cp "$updated" "$symbols_file"
    echo "wrote $symbols_file"
    exit 0
fi

# dpkg-gensymbols at its strictest: any symbol new, lost or changed fails. It is told of a version
# after this one, since it forgives the loss of a symbol that came with the version being built.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# It reads the package's control file too (dpkg 1.22 does), so it runs beside debian/.
if ! (cd "$(dirname "$symbols_file")/.." &&
    dpkg-gensymbols -c4 -p"$package" -v"$version+next" -e"$library" -I"$symbols_file" \
        -O"$work/symbols") >"$work/diff" 2>&1; then
    cat "$work/diff" >&2
    echo "The exported symbols differ from $symbols_file (- listed, + built)." >&2
    echo "If the change is meant, build the target glowdance_keyboard_update_symbols and commit" >&2
    echo "the file; raise the soname too when a symbol went away or changed." >&2
    exit 1
fi
echo "$(wc -l <<<"$exported") exported symbols, all of namespace glowdance, as $symbols_file lists them"
