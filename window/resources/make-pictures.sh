# SPDX-License-Identifier: MIT
# Rebuilds the window's pictures from their drawings, with rsvg-convert and ImageMagick:
#   keyboard.svg                          -> keyboard.ico (32 x 32, 16 colours)
#   info_balloon.svg, info_balloon-16.svg -> info_balloon.ico (32 x 32 and 16 x 16, 16 colours)
#   banner.svg                            -> banner.gif (260 x 40, at most 256 colours)
# then checks them with check-pictures.sh. keyboard-16.svg is the keyboard icon redrawn for the
# smallest desktop-icon sizes; it is used as it is. The same drawings, tools and fonts always give
# the same files.
# Needs the Debian packages librsvg2-bin, imagemagick, fontconfig and fonts-dejavu-extra.
set -euo pipefail
cd "$(dirname "$0")"

for tool in rsvg-convert convert identify fc-match; do
    command -v "$tool" >/dev/null || { echo "make-pictures: $tool is missing" >&2; exit 1; }
done
# The banner's text is set in DejaVu Sans Condensed; a stand-in font would change its layout.
for style in "" ":bold"; do
    case "$(fc-match -f '%{file}' "DejaVu Sans Condensed$style")" in
        */DejaVuSansCondensed.ttf | */DejaVuSansCondensed-Bold.ttf) ;;
        *) echo "make-pictures: font DejaVu Sans Condensed$style is missing" >&2; exit 1 ;;
    esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One image of a 16-colour icon, SIZE pixels square, as a PNG with one colour per pixel. The
# drawing is rendered at 9 times the size; every rendered pixel takes the nearest of the
# drawing's own colours, or stays clear where it is less than half opaque; then every icon pixel
# takes what most of its 9 x 9 rendered pixels took (the mode), so that edges stay sharp and no
# pixel takes a colour the drawing does not have. The block is odd so that the mode's window is
# centred on the very pixel that -sample keeps.
icon_image() {
    local drawing=$1 size=$2 out=$3 colour swatches=()
    # The colours as the drawing names them (#rrggbb): ImageMagick sees only the rendering.
    for colour in $(grep -oE '#[0-9a-fA-F]{6}\b' "$drawing" | awk '!seen[tolower($0)]++'); do
        swatches+=("xc:$colour")
    done
    convert -size 1x1 "${swatches[@]}" +append "$work/palette.png"
    rsvg-convert --width $((size * 9)) --height $((size * 9)) "$drawing" |
        convert png:- \( +clone -alpha extract -threshold 50% \) \
            \( -clone 0 -alpha off +dither -remap "$work/palette.png" \) -delete 0 +swap \
            -alpha off -compose CopyOpacity -composite \
            -statistic Mode 9x9 -sample "${size}x${size}" "$out"
}

# PaletteAlpha makes the ICO writer store 4-bit images with a transparency mask.
icon_image keyboard.svg 32 "$work/keyboard.png"
convert "$work/keyboard.png" -type PaletteAlpha keyboard.ico
icon_image info_balloon.svg 32 "$work/info_balloon-32.png"
icon_image info_balloon-16.svg 16 "$work/info_balloon-16.png"
convert "$work/info_balloon-32.png" "$work/info_balloon-16.png" -type PaletteAlpha info_balloon.ico

# Banner: rendered at its own size and laid on a light grey between #efefef and white, except
# where it is nearly clear (below 10 % opacity), which stays transparent; then reduced to 255
# colours and the transparent one.
rsvg-convert banner.svg |
    convert png:- \( +clone -background '#f7f7f7' -alpha remove -alpha off \) \
        \( -clone 0 -alpha extract -threshold 10% \) -delete 0 -compose CopyOpacity -composite \
        +dither -colors 255 -transparent-color '#f7f7f7' banner.gif

bash check-pictures.sh
