// SPDX-License-Identifier: MIT
#include "watcher/lights_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glowdance {
namespace {

// Renders lock-light records as a text line and as a JSON line and compares both exactly. The text
// pads milliseconds to eight columns and "on" to the width of "off", except at the line's end.
TEST(LightsRecordTest, TextAndJsonLines) {
    struct Case {
        LightsLine Line;
        const char* Text;
        const char* Json;
    };
    // The last time has twelve digits: it overruns the column uncut and exceeds 32 bits.
    const std::vector<Case> cases{
        {{0, false, false, false},
         "       0 ms  Num off  Caps off  Scroll off",
         R"({"ms":0,"num":false,"caps":false,"scroll":false})"},
        {{6412, true, false, true},
         "    6412 ms  Num on   Caps off  Scroll on",
         R"({"ms":6412,"num":true,"caps":false,"scroll":true})"},
        {{123456789012, false, true, false},
         "123456789012 ms  Num off  Caps on   Scroll off",
         R"({"ms":123456789012,"num":false,"caps":true,"scroll":false})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatText(c.Line), c.Text);
        EXPECT_EQ(FormatJson(c.Line), c.Json);
    }
}

} // namespace
} // namespace glowdance
