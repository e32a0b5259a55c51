# SPDX-License-Identifier: MIT
# Checks that the window's pictures have the formats the window needs, as ImageMagick's identify
# reads them: the keyboard icon one 32 x 32 image of 16 colours, the balloon pointer a 32 x 32 and
# a 16 x 16 image of 16 colours, the banner a 260 x 40 GIF of at most 256 colours with a
# transparent colour; their dark variants alike, and their @2x variants at twice the size.
#   bash check-pictures.sh [FOLDER]   (default: this script's folder)
set -euo pipefail
cd "${1:-$(dirname "$0")}"

failed=0
# FILE, then what identify must print for it: one line per image, "format width height depth".
expect() {
    local file=$1 wanted seen
    shift
    wanted=$(printf '%s\n' "$@")
    seen=$(identify -format '%m %w %h %z\n' "$file" 2>&1) || true
    if [[ $seen != "$wanted" ]]; then
        printf 'check-pictures: %s is\n%s\nnot\n%s\n' "$file" "$seen" "$wanted" >&2
        failed=1
    fi
}

# Depth 4: four bits a pixel, 16 colours.
for keyboard in keyboard keyboard-dark; do
    expect "$keyboard.ico" "ICO 32 32 4"
    expect "$keyboard@2x.ico" "ICO 64 64 4"
done
expect info_balloon.ico "ICO 32 32 4" "ICO 16 16 4"
expect info_balloon@2x.ico "ICO 64 64 4" "ICO 32 32 4"
for banner in banner banner-dark; do
    expect "$banner.gif" "GIF 260 40 8"
    expect "$banner@2x.gif" "GIF 520 80 8"
    # A GIF holds 256 colours at the most, one of them here the transparent one: some pixels are
    # clear. (Asked as "opaque", which ImageMagick 6 and 7 answer alike but for the letter case.)
    for file in "$banner.gif" "$banner@2x.gif"; do
        if [[ $(identify -format '%[opaque]' "$file" | tr '[:upper:]' '[:lower:]') != false ]]; then
            echo "check-pictures: $file has no transparent colour" >&2
            failed=1
        fi
    done
done
((failed == 0)) && echo "the pictures have their formats"
exit "$failed"
