// SPDX-License-Identifier: MIT
#include "window/win32/pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glowdance {
namespace {

// Checks DecodeRgbaMap on image files built in memory as a text header followed by raw pixel
// bytes. One test decodes a good map and compares size and pixels; the other feeds it broken or
// unsupported maps and expects false with the outputs untouched. Bytes turns each string, zero
// bytes included, into the decoder's input.
std::vector<BYTE> Bytes(const std::string& Text) {
    return {Text.begin(), Text.end()};
}

// Announces two pixels of four bytes, so exactly 8 bytes must follow; the wrong-length cases build
// on this.
const std::string Header =
    "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";

TEST(RgbaMap, GivesPremultipliedBgraRowsFromTheTop) {
    // An opaque orange, a transparent pixel whose colour must not show, and a half-covered grey.
    const char pixelBytes[] = "\xFF\x80\x10\xFF"
                              "\x12\x34\x56\x00"
                              "\xC8\xC8\xC8\x80";
    // The explicit length keeps the zero alpha byte from ending the string, and the minus 1 drops
    // the literal's terminator.
    const std::string map =
        "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
        std::string(pixelBytes, sizeof(pixelBytes) - 1);
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(DecodeRgbaMap(Bytes(map), width, height, pixels));
    EXPECT_EQ(width, 3U);
    EXPECT_EQ(height, 1U);
    // Each value is 0xAARRGGBB. Grey 200 at alpha 128 becomes 200 * 128 / 255, about 100, or 0x64.
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0xFFFF8010u, 0x00000000u, 0x80646464u}));
}

TEST(RgbaMap, RefusesAnythingElseAndLeavesWhatItWasGiven) {
    const std::string fourBytes = "\x01\x02\x03\x04";
    const std::string twoPixels = fourBytes + fourBytes;
    const struct {
        const char* what;
        std::string map;
    } cases[] = {
        {"empty", ""},
        {"another format", "P6\n2 1\n255\n" + twoPixels},
        {"no end of the header", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n" + twoPixels},
        {"a pixel short", Header + fourBytes},
        {"a byte too many", Header + twoPixels + std::string(1, '\0')},
        {"RGB only", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x02"
                     "\x03\x04\x05\x06"},
        {"16-bit channels",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + twoPixels},
        {"no width", "P7\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"},
        {"a width that is no number",
         "P7\nWIDTH two\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + twoPixels},
        {"an unknown header line",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nCOLOURS 2\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
             twoPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nonzero starting values, so that even a reset to zero or an emptied vector would show.
        UINT width = 7;
        UINT height = 9;
        std::vector<std::uint32_t> pixels{42};
        EXPECT_FALSE(DecodeRgbaMap(Bytes(c.map), width, height, pixels));
        EXPECT_EQ(width, 7U);
        EXPECT_EQ(height, 9U);
        EXPECT_EQ(pixels, std::vector<std::uint32_t>{42});
    }
}

} // namespace
} // namespace glowdance
