// SPDX-License-Identifier: MIT
// Reads and writes the key-state table as a text of 255 characters "0"/"1" (one per virtual-key
// code 0 to 254), reads and sets single keys, and synthesizes key events.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glowdance {

/// Exactly 255 characters, the one at index i for virtual-key code i: "1" nonzero, "0" zero.
using KeyStateText = std::string;

/// The application's title; errors that have no source of their own carry it.
inline constexpr std::string_view ApplicationTitle = "Glowdance";

/// Error numbers in use.
namespace ErrorNumber {
inline constexpr std::int32_t InvalidArgument = 5;
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t TypeMismatch = 13;
inline constexpr std::int32_t InvalidPropertyValue = 380;
inline constexpr std::int32_t KeyboardFailure = 12345;
} // namespace ErrorNumber

/// The program's one error type: a number, where it came from, and what went wrong.
class AppError : public std::runtime_error {
public:
    AppError(std::int32_t Number, std::string Source, std::string Description);
    /// An error of a standard number (5, 6, 13, 380) with its standard description and the
    /// application's title as source.
    static AppError Standard(std::int32_t Number);

    [[nodiscard]] std::int32_t Number() const noexcept { return number_; }
    [[nodiscard]] const std::string& Source() const noexcept { return source_; }
    [[nodiscard]] const std::string& Description() const noexcept { return description_; }

private:
    std::int32_t number_;
    std::string source_;
    std::string description_;
};

/// Holds no state: every instance works on the operating system's table of the calling thread.
class KeyboardIO {
public:
    /// The state of `Key`, from `KeyList` or, when it is empty, from the live table.
    [[nodiscard]] bool KeyPressed(std::int32_t Key, const std::string& KeyList = {});
    /// Sets the character of `Key` in `KeyList` (or in the live table's text when it is empty)
    /// and writes the whole resulting text to the live table.
    void KeyPressed(std::int32_t Key, const std::string& KeyList, bool NewState);
    /// The live table as a key-state text.
    [[nodiscard]] KeyStateText KeysPressed();
    /// Writes a 255-digit text to the live table; each digit's value becomes the entry's byte.
    void KeysPressed(const std::string& NewValue);
    /// Synthesizes one key event; `Range` is the hardware scan code.
    void RaiseKeyEvent(std::int32_t Key, bool IsReleased, bool IsExtended = false,
                       std::int32_t Range = 0, std::int32_t ExtraInfo = 0);
};

} // namespace glowdance
