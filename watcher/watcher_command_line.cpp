// SPDX-License-Identifier: MIT
#include "watcher/watcher_command_line.h"

#include <charconv>

namespace glowdance {
namespace {

// Turns the watcher's arguments into options in one pass from left to right, and holds the help
// text. Flags set a field, while an option with a value also consumes the argument after it. The
// first argument that does not fit throws UsageError, so the caller gets a complete set of options
// or none. When an option is repeated, its last value counts.
std::uint64_t ParseMilliseconds(std::string_view Text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // from_chars stops at the first non-digit, so "12ms" parses as 12 and only the end check
    // refuses it. "-5" and numbers beyond 64 bits come back as errors.
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size()) {
        throw UsageError("--duration wants a whole number of milliseconds, not \"" +
                         std::string(Text) + "\"");
    }
    return value;
}

} // namespace

WatcherOptions ParseWatcherArguments(std::span<const std::string_view> Arguments) {
    WatcherOptions options;
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string_view argument = Arguments[i];
        // Advances i past the value, so that the loop does not read it as an option: "--display
        // --json" watches a display named "--json".
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= Arguments.size()) {
                throw UsageError(std::string(argument) + " wants a value");
            }
            return Arguments[++i];
        };
        if (argument == "--json") {
            options.Json = true;
        } else if (argument == "--display") {
            options.Display = value();
            // An empty Display stands for the default, so an empty name given explicitly is
            // refused.
            if (options.Display.empty()) {
                throw UsageError("--display wants a display name such as :0");
            }
        } else if (argument == "--duration") {
            options.DurationMs = ParseMilliseconds(value());
        } else if (argument == "--help" || argument == "-h") {
            options.Help = true;
        } else if (argument == "--version") {
            options.Version = true;
        } else {
            throw UsageError("unknown argument \"" + std::string(argument) + "\"");
        }
    }
    return options;
}

std::string WatcherUsage() {
    return "Usage: glowdance-lights [--display NAME] [--json] [--duration MS]\n"
           "\n"
           "Prints the Num Lock, Caps Lock and Scroll Lock lights of an X display: first as\n"
           "they are at the start, then one line at every change, with the milliseconds since\n"
           "the start. Runs until interrupted, or for MS milliseconds.\n"
           "\n"
           "  --display NAME  the display to watch (default: $DISPLAY)\n"
           "  --json          print JSON lines: {\"ms\":0,\"num\":true,\"caps\":false,...}\n"
           "  --duration MS   stop after MS milliseconds\n";
}

} // namespace glowdance
