// SPDX-License-Identifier: MIT
// The light watcher's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glowdance {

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
