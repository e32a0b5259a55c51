// SPDX-License-Identifier: MIT
// The window's pictures (window/resources), decoded when the program is built: showing them at
// start-up then loads no image reader plugin and decodes nothing.
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

namespace glowdance {

/// One decoded image: Width × Height pixels, row by row, as 0xAARRGGBB (the alpha byte is 0xFF
/// where Alpha is false).
struct EmbeddedImage {
    int Width;
    int Height;
    bool Alpha;
    const std::uint32_t* Pixels;
};

/// The images of one picture file, in the order of the file.
struct EmbeddedPicture {
    std::string_view Name;
    std::span<const EmbeddedImage> Images;
};

/// Every picture, under its file's name ("banner.gif", "keyboard@2x.ico", ...).
std::span<const EmbeddedPicture> EmbeddedPictures();

/// The picture Name as QIcon(":/" + Name) gives it from the picture files: its images, and those
/// of Name@2x where the application's device pixel ratio is above 1. An unknown name gives an
/// empty icon.
QIcon EmbeddedIcon(const QString& Name);

} // namespace glowdance
