# SPDX-License-Identifier: MIT
# Rebuilds the window's pictures from their drawings:
#   keyboard.svg                          -> keyboard.ico (32 x 32, 16 colours), keyboard.png
#   info_balloon.svg, info_balloon-16.svg -> info_balloon.ico (32 x 32 and 16 x 16, 16 colours)
#   banner.svg                            -> banner.gif (260 x 40, at most 256 colours)
# keyboard-16.svg is the keyboard icon redrawn for the smallest desktop-icon sizes; it is used as
# it is. The same drawings, tools and fonts always give the same files.
# Needs the Debian packages librsvg2-bin, python3, fontconfig and fonts-dejavu-extra.
set -euo pipefail
cd "$(dirname "$0")"

for tool in rsvg-convert python3 fc-match; do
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

# Icons: render at 8 times their size; pictures.py picks each pixel's colour from that.
rsvg-convert --width 256 --height 256 keyboard.svg --output "$work/keyboard.png"
rsvg-convert --width 256 --height 256 info_balloon.svg --output "$work/info_balloon.png"
rsvg-convert --width 128 --height 128 info_balloon-16.svg --output "$work/info_balloon-16.png"
python3 pictures.py ico keyboard.ico "keyboard.svg=$work/keyboard.png"
python3 pictures.py png keyboard.png "keyboard.svg=$work/keyboard.png"
python3 pictures.py ico info_balloon.ico "info_balloon.svg=$work/info_balloon.png" \
    "info_balloon-16.svg=$work/info_balloon-16.png"

# Banner: render at its own size, lay it on a light grey between #efefef and white.
rsvg-convert banner.svg --output "$work/banner.png"
python3 pictures.py gif banner.gif "$work/banner.png" f7f7f7
