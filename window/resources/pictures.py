# SPDX-License-Identifier: MIT
"""Packs rendered drawings into the window's picture files.

The drawings are rendered to 8-bit RGBA PNG files first (rsvg-convert does that); this module
reads them and writes
  * Windows icon files with 16-colour (4 bits per pixel) images and a transparency mask,
  * a 4-bit palette PNG of one such image,
  * a GIF of at most 256 colours with one transparent colour.
It uses the Python standard library only, and its output depends on nothing but its input.

    python3 pictures.py ico OUT.ico DRAWING.svg=RENDERING.png [...]
    python3 pictures.py png OUT.png DRAWING.svg=RENDERING.png
    python3 pictures.py gif OUT.gif RENDERING.png MATTE

For the icons, RENDERING is the drawing rendered at SUPERSAMPLE (8) times the icon's size, and
the palette is made of the colours that the drawing (an SVG file) names as #rrggbb: every icon
pixel takes the drawing colour, or transparency, that covers most of it.
For the GIF, RENDERING has the picture's own size; partly transparent pixels are laid on the
MATTE colour (rrggbb), a colour between the usual window colours, and the nearly clear ones
stay transparent.
"""

import re
import struct
import sys
import zlib

ALPHA_THRESHOLD = 128  # icon pixels at least this opaque are drawn, the others transparent
SUPERSAMPLE = 8  # icon renderings are this many times larger than the icon
GIF_ALPHA_THRESHOLD = 26  # GIF pixels below this opacity show the window behind them


# ---------------------------------------------------------------------------------------------
# PNG


def read_png(path):
    """Returns (width, height, rows); each row is a list of (r, g, b, a) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type != 6 or interlace != 0:
        raise ValueError(f"{path}: expected an 8-bit RGBA PNG without interlacing")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            upper_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + pred) & 255
            elif kind != 0:
                raise ValueError(f"{path}: unknown PNG filter {kind}")
        rows.append([tuple(line[x * 4 : x * 4 + 4]) for x in range(width)])
        previous = line
    return width, height, rows


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_palette_png(path, width, height, indices, palette, transparent):
    """Writes a 4-bit palette PNG; palette index `transparent` is fully transparent."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = indices[y]
        for x in range(0, width, 2):
            low = row[x + 1] if x + 1 < width else 0
            raw.append(row[x] << 4 | low)
    alpha = bytes(0 if i == transparent else 255 for i in range(len(palette)))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0)))
        f.write(png_chunk(b"PLTE", b"".join(bytes(c) for c in palette)))
        f.write(png_chunk(b"tRNS", alpha))
        f.write(png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(png_chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------------
# 16-colour images


def drawing_colours(svg_path):
    """The distinct #rrggbb colours named in an SVG file, in order of first appearance."""
    with open(svg_path, encoding="utf-8") as f:
        text = f.read()
    colours = []
    for hex_colour in re.findall(r"#([0-9a-fA-F]{6})\b", text):
        colour = tuple(int(hex_colour[i : i + 2], 16) for i in (0, 2, 4))
        if colour not in colours:
            colours.append(colour)
    return colours


def nearest(colour, palette, first):
    """Index of the palette entry (from `first` on) closest to `colour`."""
    r, g, b = colour
    best, best_distance = first, None
    for i in range(first, len(palette)):
        pr, pg, pb = palette[i]
        distance = 2 * (r - pr) ** 2 + 4 * (g - pg) ** 2 + 3 * (b - pb) ** 2
        if best_distance is None or distance < best_distance:
            best, best_distance = i, distance
    return best


def sixteen_colour_image(svg_path, png_path):
    """Maps a rendering onto its drawing's colours.

    The rendering is SUPERSAMPLE times larger than the image: every image pixel takes the
    drawing colour (or transparency) that covers most of its SUPERSAMPLE x SUPERSAMPLE block, so
    edges stay sharp and no pixel takes a colour that is not there.
    Returns (width, height, indices, mask, palette): palette entry 0 is black and stands for the
    transparent pixels (mask 1); entries 1 to 15 are the drawing's colours.
    """
    colours = drawing_colours(svg_path)
    if len(colours) > 15:
        raise ValueError(f"{svg_path}: {len(colours)} colours, at most 15 fit a 16-colour icon")
    palette = [(0, 0, 0)] + colours
    big_width, big_height, rows = read_png(png_path)
    if big_width % SUPERSAMPLE or big_height % SUPERSAMPLE:
        raise ValueError(f"{png_path}: size is not a multiple of {SUPERSAMPLE}")
    width, height = big_width // SUPERSAMPLE, big_height // SUPERSAMPLE
    cache = {}

    def vote(pixel):
        if pixel[3] < ALPHA_THRESHOLD:
            return 0
        if pixel not in cache:
            cache[pixel] = nearest(pixel[:3], palette, 1)
        return cache[pixel]

    indices, mask = [], []
    for y in range(height):
        indices.append([])
        mask.append([])
        for x in range(width):
            votes = [0] * len(palette)
            for row in rows[y * SUPERSAMPLE : (y + 1) * SUPERSAMPLE]:
                for pixel in row[x * SUPERSAMPLE : (x + 1) * SUPERSAMPLE]:
                    votes[vote(pixel)] += 1
            winner = max(range(len(palette)), key=lambda i: (votes[i], -i))
            indices[-1].append(winner)
            mask[-1].append(1 if winner == 0 else 0)
    palette += [(0, 0, 0)] * (16 - len(palette))
    return width, height, indices, mask, palette


def icon_image(width, height, indices, mask, palette):
    """One icon image: BITMAPINFOHEADER, palette, 4-bit colour bitmap, 1-bit mask."""
    xor_stride = (width * 4 + 31) // 32 * 4
    and_stride = (width + 31) // 32 * 4
    xor, and_mask = bytearray(), bytearray()
    for y in reversed(range(height)):  # bitmaps are stored bottom-up
        line = bytearray(xor_stride)
        for x in range(width):
            line[x // 2] |= indices[y][x] << (4 if x % 2 == 0 else 0)
        xor += line
        line = bytearray(and_stride)
        for x in range(width):
            if mask[y][x]:
                line[x // 8] |= 0x80 >> (x % 8)
        and_mask += line
    header = struct.pack(
        "<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, len(xor) + len(and_mask), 0, 0, 16, 0
    )
    colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
    return header + colours + bytes(xor) + bytes(and_mask)


def write_ico(path, images):
    """Writes an icon file; `images` are (width, height, indices, mask, palette) tuples."""
    bodies = [icon_image(*image) for image in images]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (width, height, *_), body in zip(images, bodies):
        directory += struct.pack(
            "<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(body), offset
        )
        offset += len(body)
    with open(path, "wb") as f:
        f.write(directory + b"".join(bodies))


# ---------------------------------------------------------------------------------------------
# GIF


def median_cut(counts, size):
    """Reduces a {colour: count} table to at most `size` colours; returns the palette."""
    boxes = [sorted(counts)]
    while len(boxes) < size:
        best, best_spread, best_channel = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for channel in range(3):
                values = [c[channel] for c in box]
                # a wide box of many colours is split first
                spread = (max(values) - min(values)) * (1 + len(box) // 64)
                if spread > best_spread:
                    best, best_spread, best_channel = i, spread, channel
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda c: (c[best_channel], c))
        total, running, cut = sum(counts[c] for c in box), 0, 1
        for j, c in enumerate(box[:-1]):
            running += counts[c]
            if running * 2 >= total:
                cut = j + 1
                break
        boxes[best:best] = [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        weight = sum(counts[c] for c in box)
        palette.append(
            tuple((sum(c[k] * counts[c] for c in box) + weight // 2) // weight for k in range(3))
        )
    return palette


def lzw(indices, min_code_size):
    """GIF LZW compression of a sequence of palette indices; returns the packed bytes."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bit_buffer, bit_count = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 255)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, code_size = reset()
    emit(clear, code_size)
    current = ()
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], code_size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear, code_size)
            table, next_code, code_size = reset()
        current = (index,)
    if current:
        emit(table[current], code_size)
    emit(end, code_size)
    if bit_count:
        out.append(bit_buffer & 255)
    return bytes(out)


def write_gif(path, png_path, matte):
    """Writes a GIF of the rendering laid on the `matte` colour; clear pixels stay transparent."""
    width, height, rows = read_png(png_path)
    pixels = []
    for row in rows:
        for r, g, b, a in row:
            if a < GIF_ALPHA_THRESHOLD:
                pixels.append(None)
            else:
                pixels.append(
                    tuple((c * a + m * (255 - a) + 127) // 255 for c, m in zip((r, g, b), matte))
                )
    counts = {}
    for p in pixels:
        if p is not None:
            counts[p] = counts.get(p, 0) + 1
    if len(counts) <= 255:
        palette = sorted(counts)
    else:
        palette = median_cut(counts, 255)
    lookup = {}
    for colour in counts:
        lookup[colour] = colour_index(colour, palette)
    transparent = len(palette)
    table = palette + [matte] + [(0, 0, 0)] * (256 - len(palette) - 1)
    indices = [transparent if p is None else lookup[p] for p in pixels]
    data = lzw(indices, 8)
    with open(path, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0))
        f.write(b"".join(bytes(c) for c in table))
        f.write(struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 1, 0, transparent, 0))
        f.write(struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0))
        f.write(bytes([8]))
        for i in range(0, len(data), 255):
            block = data[i : i + 255]
            f.write(bytes([len(block)]) + block)
        f.write(b"\x00\x3b")


def colour_index(colour, palette):
    r, g, b = colour
    return min(
        range(len(palette)),
        key=lambda i: (
            2 * (r - palette[i][0]) ** 2 + 4 * (g - palette[i][1]) ** 2 + 3 * (b - palette[i][2]) ** 2,
            i,
        ),
    )


# ---------------------------------------------------------------------------------------------


def parse_hex(text):
    text = text.lstrip("#")
    return tuple(int(text[i : i + 2], 16) for i in (0, 2, 4))


def main(argv):
    if len(argv) >= 4 and argv[1] == "ico":
        images = [sixteen_colour_image(*pair.split("=", 1)) for pair in argv[3:]]
        write_ico(argv[2], images)
    elif len(argv) == 4 and argv[1] == "png":
        width, height, indices, mask, palette = sixteen_colour_image(*argv[3].split("=", 1))
        write_palette_png(argv[2], width, height, indices, palette, 0)
    elif len(argv) == 5 and argv[1] == "gif":
        write_gif(argv[2], argv[3], parse_hex(argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
