// SPDX-License-Identifier: MIT
/// @file
/// `KeyboardIO` reads and writes the key-state table as a text of 255 characters "0"/"1" (one
/// per virtual-key code 0 to 254), reads and sets single keys, and synthesizes key events; every
/// failure is raised as an `AppError`.
#pragma once

#include "keyboard_export.h"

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
/// A position or count derived from a negative key is below its lower limit.
inline constexpr std::int32_t InvalidArgument = 5;
/// A key or scan code does not fit a byte, or a key plus 1 or 2 leaves the 32-bit range.
inline constexpr std::int32_t Overflow = 6;
/// A character to be converted is missing or is not a decimal digit.
inline constexpr std::int32_t TypeMismatch = 13;
/// A text argument has a length other than 255.
inline constexpr std::int32_t InvalidPropertyValue = 380;
/// The key-state table could not be read or written; the source is "Keyboard".
inline constexpr std::int32_t KeyboardFailure = 12345;
} // namespace ErrorNumber

/// The program's one error type: a number, where it came from, and what went wrong.
/// `what()` returns the description.
class GLOWDANCE_KEYBOARD_EXPORT AppError : public std::runtime_error {
public:
    /// @param Number one of the numbers of `ErrorNumber`.
    /// @param Source where the error came from, "Keyboard" for the table operations.
    /// @param Description what went wrong, in a sentence.
    AppError(std::int32_t Number, std::string Source, std::string Description);
    /// An error of a standard number (5, 6, 13, 380) with its standard description and the
    /// application's title as source.
    /// @param Number the error's number.
    /// @return the error, ready to be thrown.
    static AppError Standard(std::int32_t Number);

    /// @return the error's number, one of `ErrorNumber`.
    [[nodiscard]] std::int32_t Number() const noexcept { return number_; }
    /// @return where the error came from.
    [[nodiscard]] const std::string& Source() const noexcept { return source_; }
    /// @return what went wrong.
    [[nodiscard]] const std::string& Description() const noexcept { return description_; }

private:
    std::int32_t number_;
    std::string source_;
    std::string description_;
};

/// Holds no state: every instance works on the operating system's table of the calling thread,
/// through the backend installed with `InstallKeyboardBackend` or `InstallNativeKeyboardBackend`.
/// Every operation raises its failures as an `AppError` and catches nothing.
class GLOWDANCE_KEYBOARD_EXPORT KeyboardIO {
public:
    /// The state of one key, from `KeyList` or, when it is empty, from the live table.
    /// @param Key the virtual-key code, 0 to 254.
    /// @param KeyList a key-state text, or empty to read the live table afresh.
    /// @return whether the key's character is a digit other than "0".
    /// @throws AppError 12345 when `KeyList` is empty and the live table cannot be read; 380
    ///   when `KeyList` is neither empty nor 255 characters long; 6 when `Key` + 1 leaves the
    ///   32-bit range; 5 when `Key` is negative; 13 when `Key` is 255 or more, or its character
    ///   is not a digit.
    [[nodiscard]] bool KeyPressed(std::int32_t Key, const std::string& KeyList = {});
    /// Sets the character of `Key` in `KeyList` (or in the live table's text when it is empty)
    /// and writes the whole resulting text to the live table.
    /// @param Key the virtual-key code, 0 to 254.
    /// @param KeyList a key-state text to start from, or empty to start from the live table.
    /// @param NewState the key's new state: "1" when true, "0" when false.
    /// @throws AppError 12345 when the live table cannot be read or written; 5 when `Key` is
    ///   negative; 6 when `Key` + 2 leaves the 32-bit range; 380 when the new text is not 255
    ///   characters long; 13 when it holds a character other than a digit. Before the write
    ///   nothing has changed.
    void KeyPressed(std::int32_t Key, const std::string& KeyList, bool NewState);
    /// The live table as a key-state text.
    /// @return 255 characters "0" and "1".
    /// @throws AppError 12345 ("Could not read key states!") when the table cannot be read, as
    ///   when no keyboard can be reached.
    [[nodiscard]] KeyStateText KeysPressed();
    /// Writes a 255-digit text to the live table; each digit's value becomes the entry's byte.
    /// @param NewValue 255 decimal digits, the one at index i for virtual-key code i.
    /// @throws AppError 380 when `NewValue` is not 255 characters long; 13 when it holds a
    ///   character other than a digit; 12345 ("Could not set key states!") when the table
    ///   cannot be written. The first two leave the table untouched.
    void KeysPressed(const std::string& NewValue);
    /// Synthesizes one key event. Nothing tells whether it arrived: where no keyboard can be
    /// reached it goes nowhere, and only a read of the table says so.
    /// @param Key the virtual-key code, 0 to 255.
    /// @param IsReleased true for a release, false for a press.
    /// @param IsExtended whether the event carries the extended-key prefix.
    /// @param Range the hardware scan code, 0 to 255.
    /// @param ExtraInfo a value delivered with the event unchanged.
    /// @throws AppError 6 when `Range` or `Key` does not fit a byte; no event is sent then.
    void RaiseKeyEvent(std::int32_t Key, bool IsReleased, bool IsExtended = false,
                       std::int32_t Range = 0, std::int32_t ExtraInfo = 0);
};

} // namespace glowdance
