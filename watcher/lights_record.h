// SPDX-License-Identifier: MIT
// The record that the light watcher prints: one line per change of the three lock lights, as
// text for people or as JSON lines for programs.
#pragma once

#include <cstdint>
#include <string>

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

} // namespace glowdance
