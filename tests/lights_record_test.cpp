// SPDX-License-Identifier: MIT
#include "watcher/lights_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glowdance {
namespace {

// Checks the two output formats of a lights record and the parsing of the watcher's arguments.
// Both tests run tables of literal cases, so a changed column width, JSON key or accepted argument
// shows up as a mismatch. In the text form the time is padded to eight characters and "on" to the
// width of "off"; the twelve-digit case, too big for 32 bits, must widen the column and not be
// cut.
TEST(LightsRecordTest, TextAndJsonLines) {
    struct Case {
        LightsLine Line;
        const char* Text;
        const char* Json;
    };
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

// Taking a vector lets the tests pass a braced list; the views point at string literals, which
// outlive the call.
WatcherOptions Parse(std::vector<std::string_view> arguments) {
    return ParseWatcherArguments(arguments);
}

TEST(LightsRecordTest, TheWatchersCommandLine) {
    const WatcherOptions none = Parse({});
    EXPECT_EQ(none.Display, "");
    EXPECT_FALSE(none.Json);
    EXPECT_FALSE(none.DurationMs.has_value());

    const WatcherOptions all = Parse({"--display", ":7", "--json", "--duration", "6400"});
    EXPECT_EQ(all.Display, ":7");
    EXPECT_TRUE(all.Json);
    EXPECT_EQ(all.DurationMs, 6400U);
    EXPECT_TRUE(Parse({"--help"}).Help);
    EXPECT_TRUE(Parse({"--version"}).Version);

    // Each list breaks one rule: an unknown option, a missing or empty value, a negative number,
    // trailing characters, a value above the 64-bit range, or an argument that belongs to no
    // option.
    for (const std::vector<std::string_view>& wrong : std::vector<std::vector<std::string_view>>{
             {"--displa", ":0"},
             {"--display"},
             {"--display", ""},
             {"--duration"},
             {"--duration", "-1"},
             {"--duration", "12x"},
             {"--duration", ""},
             {"--duration", "99999999999999999999999"},
             {":0"},
         }) {
        EXPECT_THROW(Parse(wrong), UsageError) << wrong.front();
    }
}

} // namespace
} // namespace glowdance
