#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the window's pictures anew from their drawings with this machine's tools
# (make-pictures.sh) and compares them with the pictures kept here, which the program is built
# from. Where the tools are the ones the kept pictures were made with (Debian 12's), the files are
# the same to the byte. Other versions write the same pixels in another file layout, and
# ImageMagick 7 picks the banner's 255 colours a little differently; harmless so long as:
#   - every file holds the same images, of the same format, size and depth (check-pictures.sh);
#   - every image is clear at the very pixels where the kept one is clear, the transparency of
#     the banner's GIF included;
#   - the icons (16 colours, each a colour of the drawing) have exactly the same pixels;
#   - no pixel of a banner differs by more than 16 of 255 in any colour channel: the palettes of
#     the two versions differ in the shades of the text's soft edges, which no eye tells apart.
# Needs what make-pictures.sh needs.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash make-pictures.sh "$work/made" >/dev/null

# The normalised peak error between two images, 0 to 1: `compare` prints "ABSOLUTE (NORMALISED)"
# and exits 1 when they differ, 2 on an error.
peak_error() {
    local printed status=0
    printed=$(compare -metric PAE "$1" "$2" null: 2>&1) || status=$?
    if ((status > 1)) || [[ ! $printed =~ \(([0-9.e+-]+)\) ]]; then
        echo "compare-pictures: cannot compare $1 with $2: $printed" >&2
        return 1
    fi
    echo "${BASH_REMATCH[1]}"
}

layout() { identify -format '%m %w %h %z\n' "$1"; }

failed=0
for kept in *.gif *.ico; do
    made=$work/made/$kept
    if cmp -s "$kept" "$made"; then
        echo "$kept: the same file"
        continue
    fi
    if [[ $(layout "$kept") != "$(layout "$made")" ]]; then
        echo "compare-pictures: $kept is made as $(layout "$made" | tr '\n' ' ')" >&2
        failed=1
        continue
    fi
    images=$(layout "$kept" | wc -l)
    worst=0
    for ((i = 0; i < images; i++)); do
        convert "$kept[$i]" -alpha extract "$work/kept-alpha.png"
        convert "$made[$i]" -alpha extract "$work/made-alpha.png"
        if [[ $(peak_error "$work/kept-alpha.png" "$work/made-alpha.png") != 0 ]]; then
            echo "compare-pictures: $kept, image $i, is clear at other pixels" >&2
            failed=1
        fi
        # Colours alone, the clear pixels black in both.
        for side in kept made; do
            picture=$kept
            [[ $side == made ]] && picture=$made
            convert "$picture[$i]" -background black -alpha remove -alpha off "$work/$side.png"
        done
        error=$(peak_error "$work/kept.png" "$work/made.png")
        worst=$(awk -v a="$worst" -v b="$error" 'BEGIN { print (b > a) ? b : a }')
    done
    case $kept in
        *.ico) limit=0 ;;
        *) limit=$(awk 'BEGIN { print 16 / 255 }') ;;
    esac
    if awk -v e="$worst" -v l="$limit" 'BEGIN { exit !(e > l) }'; then
        echo "compare-pictures: $kept differs by up to $worst in a colour channel (at most $limit)" >&2
        failed=1
    else
        echo "$kept: another file, the same clear pixels, colours at most $worst apart"
    fi
done
((failed == 0)) && echo "the pictures made here match the kept ones"
exit "$failed"
