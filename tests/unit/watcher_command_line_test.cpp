// SPDX-License-Identifier: MIT
#include "watcher/watcher_command_line.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace glowdance {
namespace {

// Checks how the watcher's arguments become options: the defaults, every value given at once, and
// wrong input that has to end in UsageError, with Parse taking a vector so that each case can be
// written as a braced list.
WatcherOptions Parse(std::vector<std::string_view> arguments) {
    return ParseWatcherArguments(arguments);
}

TEST(WatcherCommandLineTest, TheWatchersCommandLine) {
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

    // Each row is a whole command line that must be refused; the 23 digits exceed even 64 bits. No
    // row may be empty, because wrong.front() labels a failure.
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
