# SPDX-License-Identifier: MIT
# Rebuilds the window's pictures from their drawings, with rsvg-convert and ImageMagick:
#   keyboard.svg                          -> keyboard.ico (32 x 32, 16 colours)
#   info_balloon.svg, info_balloon-16.svg -> info_balloon.ico (32 x 32 and 16 x 16, 16 colours)
#   banner.svg                            -> banner.gif (260 x 40, at most 256 colours)
# and beside them, from the same drawings, the variants that Qt picks by their names:
#   NAME@2x.EXT     twice the size, for a screen of twice the density (keyboard@2x.ico 64 x 64,
#                   info_balloon@2x.ico 64 x 64 and 32 x 32, banner@2x.gif 520 x 80)
#   NAME-dark.EXT   the banner and the keyboard in light ink for a dark window colour, and their
#                   @2x files
# then checks them with check-pictures.sh. keyboard-16.svg is the keyboard icon redrawn for the
# smallest desktop-icon sizes; it is used as it is. The same drawings, tools and fonts always give
# the same files; compare-pictures.sh tells how far another release's tools are from them.
#   bash make-pictures.sh [FOLDER]   writes them to FOLDER (default: this script's folder)
# Needs the Debian packages librsvg2-bin, imagemagick, fontconfig and fonts-dejavu-extra
# (scripts/packages/docs.txt).
set -euo pipefail
out=${1:-$(dirname "$0")}
mkdir -p "$out"
out=$(realpath "$out")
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

# A drawing for a dark window colour: DRAWING with each colour FROM replaced by TO, written to
# OUT. Only the ink that would vanish on a dark window changes; everything else stays as drawn.
recolour() {
    local drawing=$1 out=$2 swap rules=()
    shift 2
    for swap in "$@"; do
        rules+=(-e "s/${swap%%:*}/${swap#*:}/gI")
    done
    sed "${rules[@]}" "$drawing" >"$out"
}
# The keyboard's cable and outline; the banner's text and web address.
recolour keyboard.svg "$work/keyboard-dark.svg" '#23272e:#b4bcc8'
recolour banner.svg "$work/banner-dark.svg" '#1e2530:#eef1f6' '#1b56b5:#8cb8ff'

# An icon of one or more images, each DRAWING:SIZE. PaletteAlpha makes the ICO writer store
# 4-bit images with a transparency mask.
icon() {
    local out=$1 image images=()
    shift
    for image in "$@"; do
        icon_image "${image%:*}" "${image##*:}" "$work/${#images[@]}.png"
        images+=("$work/${#images[@]}.png")
    done
    convert "${images[@]}" -type PaletteAlpha "$out"
}
icon "$out/keyboard.ico" keyboard.svg:32
icon "$out/keyboard@2x.ico" keyboard.svg:64
icon "$out/keyboard-dark.ico" "$work/keyboard-dark.svg":32
icon "$out/keyboard-dark@2x.ico" "$work/keyboard-dark.svg":64
icon "$out/info_balloon.ico" info_balloon.svg:32 info_balloon-16.svg:16
icon "$out/info_balloon@2x.ico" info_balloon.svg:64 info_balloon.svg:32

# A banner from DRAWING at ZOOM times its size, laid on the window colour it is drawn for (its
# edges are blended with it), except where it is nearly clear (below 10 % opacity), which stays
# transparent; then reduced to 255 colours and the transparent one.
banner() {
    local drawing=$1 zoom=$2 under=$3 out=$4
    rsvg-convert --zoom "$zoom" "$drawing" |
        convert png:- \( +clone -background "$under" -alpha remove -alpha off \) \
            \( -clone 0 -alpha extract -threshold 10% \) -delete 0 -compose CopyOpacity \
            -composite +dither -colors 255 -transparent-color "$under" "$out"
}
# A light grey between #efefef and white; a dark grey amid the dark themes' #242424 to #3c3c3c.
banner banner.svg 1 '#f7f7f7' "$out/banner.gif"
banner banner.svg 2 '#f7f7f7' "$out/banner@2x.gif"
banner "$work/banner-dark.svg" 1 '#2e2e2e' "$out/banner-dark.gif"
banner "$work/banner-dark.svg" 2 '#2e2e2e' "$out/banner-dark@2x.gif"

bash check-pictures.sh "$out"
