// SPDX-License-Identifier: MIT
// The record that the light watcher prints: one line per change of the three lock lights, as
// text for people or as JSON lines for programs, and the watcher's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glowdance {

/// The three lock lights at one moment, in milliseconds since the watcher started.
struct LightsLine {
    std::uint64_t Ms = 0;
    bool Num = false;
    bool Caps = false;
    bool Scroll = false;
    bool operator==(const LightsLine&) const = default;
};

/// "    1234 ms  Num on   Caps off  Scroll on", without the line break.
[[nodiscard]] std::string FormatText(const LightsLine& Line);
/// {"ms":1234,"num":true,"caps":false,"scroll":true}, without the line break.
[[nodiscard]] std::string FormatJson(const LightsLine& Line);

struct WatcherOptions {
    /// The X display to watch; empty means the one named by DISPLAY.
    std::string Display;
    bool Json = false;
    /// Stop after this many milliseconds; without it, run until interrupted.
    std::optional<std::uint64_t> DurationMs;
    bool Help = false;
    bool Version = false;
};

/// A command line that cannot be understood; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads the arguments after the program's name. Throws UsageError for anything unknown.
[[nodiscard]] WatcherOptions ParseWatcherArguments(std::span<const std::string_view> Arguments);

/// What --help prints.
[[nodiscard]] std::string WatcherUsage();

} // namespace glowdance
