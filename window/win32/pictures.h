// SPDX-License-Identifier: MIT
// The window's pictures, loaded from the program's resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace glowdance {

struct IconDeleter {
    void operator()(HICON Icon) const { DestroyIcon(Icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct GdiObjectDeleter {
    void operator()(HGDIOBJ Object) const { DeleteObject(Object); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;

/// A picture with its transparency, kept premultiplied so that it can be laid over any
/// background as it is drawn. It is drawn for `Scale` times 96 dpi.
class Picture {
public:
    Picture() = default;
    Picture(UniqueBitmap Bitmap, SIZE Size, int Scale)
        : bitmap_(std::move(Bitmap)), size_(Size), scale_(Scale) {}

    /// Its size in pixels.
    [[nodiscard]] SIZE Size() const { return size_; }
    /// Its size on a screen of 96 dpi.
    [[nodiscard]] SIZE SizeAt96Dpi() const { return {size_.cx / scale_, size_.cy / scale_}; }
    [[nodiscard]] bool Empty() const { return !bitmap_; }

    /// Draws the picture over what `Target` holds, its top-left corner at (Left, Top), scaled to
    /// Width x Height.
    void Draw(HDC Target, int Left, int Top, int Width, int Height) const;

private:
    UniqueBitmap bitmap_;
    SIZE size_{};
    int scale_ = 1;
};

/// The picture kept as RCDATA resource `Id` of the running program, drawn for `Scale` times
/// 96 dpi. The resource holds its pixels as the build decodes them: a portable arbitrary map
/// (PAM, "P7") of 8-bit RGBA, so that start-up needs no picture decoder of the system's. Throws
/// std::runtime_error when it is missing or is no such map.
Picture LoadPictureResource(int Id, int Scale);

/// The pixels of a PAM of 8-bit RGBA (`Bytes`, all of it) as premultiplied BGRA, row by row from
/// the top, into `Pixels` (Width × Height of them); false, leaving `Pixels` alone, for anything
/// else.
bool DecodeRgbaMap(std::span<const BYTE> Bytes, UINT& Width, UINT& Height,
                   std::vector<std::uint32_t>& Pixels);

/// Icon resource `Id` of the running program at `Size` x `Size` pixels. Throws when missing.
UniqueIcon LoadIconResource(int Id, int Size);

/// A mouse pointer with the images of `Icon` and its hot spot at `HotSpot`.
UniqueIcon PointerFromIcon(HICON Icon, POINT HotSpot);

} // namespace glowdance
