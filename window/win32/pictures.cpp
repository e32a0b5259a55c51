// SPDX-License-Identifier: MIT
#include "window/win32/pictures.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glowdance {
namespace {

// The next word of a PAM header (words are parted by blanks and line ends), or an empty one at
// its end.
std::string_view NextWord(std::string_view& Header) {
    // Leading separators are skipped, so " WIDTH 64" yields "WIDTH" and leaves " 64" in `Header`.
    // The word is a view into the caller's bytes, not a copy.
    const std::size_t begin = Header.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
        Header = {};
        return {};
    }
    // The last word has no separator after it; min turns the resulting npos into the end of the
    // header.
    const std::size_t end = std::min(Header.find_first_of(" \t\r\n", begin), Header.size());
    const std::string_view word = Header.substr(begin, end - begin);
    Header.remove_prefix(end);
    return word;
}

// The whole word has to be a decimal number that fits: "12x", "-1", an empty word and an overflow
// all give false.
bool Number(std::string_view Word, UINT& Value) {
    const auto [end, error] = std::from_chars(Word.data(), Word.data() + Word.size(), Value);
    return error == std::errc() && end == Word.data() + Word.size();
}

} // namespace

// Works on locals and writes the three results only after every check has passed, so a refused map
// changes none of them.
bool DecodeRgbaMap(std::span<const BYTE> Bytes, UINT& Width, UINT& Height,
                   std::vector<std::uint32_t>& Pixels) {
    const std::string_view all(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    constexpr std::string_view End = "\nENDHDR\n";
    const std::size_t headerEnd = all.find(End);
    if (!all.starts_with("P7\n") || headerEnd == std::string_view::npos) {
        return false;
    }
    // A map without any fields has its end mark at 2, so the count wraps round to npos. The header
    // then starts with "ENDHDR", which the loop refuses as an unknown key.
    std::string_view header = all.substr(3, headerEnd - 3);
    UINT width = 0;
    UINT height = 0;
    UINT depth = 0;
    UINT maxval = 0;
    std::string_view type;
    while (!header.empty()) {
        const std::string_view key = NextWord(header);
        if (key.empty()) {
            break;
        }
        // Keys may come in any order, and a repeated one overwrites the earlier value. A missing
        // value is empty, which Number refuses; a missing key leaves its initial value for the
        // check below to catch.
        const std::string_view value = NextWord(header);
        const bool known = key == "WIDTH"      ? Number(value, width)
                           : key == "HEIGHT"   ? Number(value, height)
                           : key == "DEPTH"    ? Number(value, depth)
                           : key == "MAXVAL"   ? Number(value, maxval)
                           : key == "TUPLTYPE" ? (type = value, true)
                                               : false;
        if (!known) {
            return false;
        }
    }
    const std::string_view data = all.substr(headerEnd + End.size());
    // The limit of 16384 keeps the byte count at 2^30 or less, so the product cannot overflow even
    // a 32-bit size_t. The data must match that count exactly; trailing bytes are refused too.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || depth != 4 ||
        maxval != 255 || type != "RGB_ALPHA" ||
        data.size() != static_cast<std::size_t>(width) * height * 4) {
        return false;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto channel = [&](std::size_t c) {
            // Going through unsigned char keeps bytes above 127 from being sign-extended into the
            // other channels.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i * 4 + c]));
        };
        const std::uint32_t alpha = channel(3);
        // Premultiplied, rounded, as AlphaBlend takes it.
        const auto times = [alpha](std::uint32_t colour) { return (colour * alpha + 127) / 255; };
        // A red of 200 at alpha 128 becomes (25600 + 127) / 255 = 100, so with no green or blue
        // the pixel is 0x80640000.
        pixels[i] = (alpha << 24) | (times(channel(0)) << 16) | (times(channel(1)) << 8) |
                    times(channel(2));
    }
    Width = width;
    Height = height;
    Pixels = std::move(pixels);
    return true;
}

void Picture::Draw(HDC Target, int Left, int Top, int Width, int Height) const {
    if (!bitmap_) {
        return;
    }
    const HDC source = CreateCompatibleDC(Target);
    const HGDIOBJ previous = SelectObject(source, bitmap_.get());
    // The stretch mode matters only when the size changes; it stays set on `Target` afterwards.
    if (Width != size_.cx || Height != size_.cy) {
        SetStretchBltMode(Target, HALFTONE);
    }
    // The constant alpha of 255 leaves the transparency to the pixels' own alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(Target, Left, Top, Width, Height, source, 0, 0, size_.cx, size_.cy, blend);
    // The bitmap has to leave the memory DC before that is deleted, as GDI neither deletes a
    // selected bitmap nor selects it into a second DC.
    SelectObject(source, previous);
    DeleteDC(source);
}

// `Scale` is passed on unchecked and must not be zero, since SizeAt96Dpi divides by it: 400 pixels
// at scale 2 count as 200.
Picture LoadPictureResource(int Id, int Scale) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(10));
    const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    // The locked bytes belong to the loaded module, so nothing here frees them.
    auto* bytes = static_cast<BYTE*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes) {
        throw std::runtime_error("picture resource " + std::to_string(Id) + " is missing");
    }
    const DWORD length = SizeofResource(instance, found);
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;
    if (!DecodeRgbaMap(std::span<const BYTE>(bytes, length), width, height, pixels)) {
        throw std::runtime_error("picture resource " + std::to_string(Id) +
                                 " is no map of RGBA pixels");
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // rows top down, as the map has them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) {
        throw std::runtime_error("no memory for a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height));
    }
    // Rows of 32-bit pixels need no padding, so one copy fills the bitmap. `bits` is memory of the
    // bitmap's own and goes with it.
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
    return Picture(std::move(bitmap), SIZE{static_cast<LONG>(width), static_cast<LONG>(height)},
                   Scale);
}

UniqueIcon LoadIconResource(int Id, int Size) {
    // Without LR_SHARED the icon is the caller's own, which is why UniqueIcon may destroy it.
    UniqueIcon icon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(Id),
                                                  IMAGE_ICON, Size, Size, LR_DEFAULTCOLOR)));
    if (!icon) {
        throw std::runtime_error("icon resource " + std::to_string(Id) + " is missing");
    }
    return icon;
}

UniqueIcon PointerFromIcon(HICON Icon, POINT HotSpot) {
    ICONINFO info{};
    if (!GetIconInfo(Icon, &info)) {
        throw std::runtime_error("reading an icon for a mouse pointer failed");
    }
    // The hot spot counts only for a pointer; with fIcon TRUE the system would use the icon's
    // centre.
    info.fIcon = FALSE;
    info.xHotspot = static_cast<DWORD>(HotSpot.x);
    info.yHotspot = static_cast<DWORD>(HotSpot.y);
    UniqueIcon pointer(CreateIconIndirect(&info));
    // GetIconInfo hands out copies of the images; the pointer has copies of its own.
    DeleteObject(info.hbmMask);
    // A black-and-white icon has no colour bitmap, only the mask. Both are deleted before the
    // check below, so a failure leaks neither.
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    if (!pointer) {
        throw std::runtime_error("making a mouse pointer failed");
    }
    return pointer;
}

} // namespace glowdance
