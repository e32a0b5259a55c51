// SPDX-License-Identifier: MIT
#include "keyboard/keyboard_io.h"

#include "keyboard/keyboard_platform.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace glowdance {
namespace {

constexpr std::size_t TextLength = 255;

std::string StandardDescription(std::int32_t Number) {
    switch (Number) {
    case ErrorNumber::InvalidArgument:
        return "Invalid argument";
    case ErrorNumber::Overflow:
        return "Overflow";
    case ErrorNumber::TypeMismatch:
        return "Type mismatch";
    case ErrorNumber::InvalidPropertyValue:
        return "Invalid property value";
    default:
        return "Application error";
    }
}

[[noreturn]] void Raise(std::int32_t Number) {
    throw AppError::Standard(Number);
}

// Adds without leaving the 32-bit range, as the key arithmetic must.
std::int32_t CheckedAdd(std::int32_t Value, std::int32_t Addend) {
    if (Value > std::numeric_limits<std::int32_t>::max() - Addend) {
        Raise(ErrorNumber::Overflow);
    }
    return Value + Addend;
}

std::uint8_t ToByte(std::int32_t Value) {
    if (Value < 0 || Value > 255) {
        Raise(ErrorNumber::Overflow);
    }
    return static_cast<std::uint8_t>(Value);
}

// The digits '0' to '9' and nothing else convert; their value is the number.
std::uint8_t DigitValue(char Character) {
    if (Character < '0' || Character > '9') {
        Raise(ErrorNumber::TypeMismatch);
    }
    return static_cast<std::uint8_t>(Character - '0');
}

} // namespace

AppError::AppError(std::int32_t Number, std::string Source, std::string Description)
    : std::runtime_error(Description), number_(Number), source_(std::move(Source)),
      description_(std::move(Description)) {}

AppError AppError::Standard(std::int32_t Number) {
    return AppError(Number, std::string(ApplicationTitle), StandardDescription(Number));
}

KeyStateText KeyboardIO::KeysPressed() {
    std::array<std::uint8_t, 256> table{};
    if (GetKeyboardState(table) == 0) {
        throw AppError(ErrorNumber::KeyboardFailure, "Keyboard", "Could not read key states!");
    }
    KeyStateText text(TextLength, '0');
    for (std::size_t code = 0; code < TextLength; ++code) {
        if (table[code] != 0) {
            text[code] = '1';
        }
    }
    return text;
}

void KeyboardIO::KeysPressed(const std::string& NewValue) {
    if (NewValue.size() != TextLength) {
        Raise(ErrorNumber::InvalidPropertyValue);
    }
    // Entry 255 has no character in the text; it is written as 0.
    std::array<std::uint8_t, 256> table{};
    for (std::size_t code = 0; code < TextLength; ++code) {
        table[code] = DigitValue(NewValue[code]);
    }
    if (SetKeyboardState(table) == 0) {
        throw AppError(ErrorNumber::KeyboardFailure, "Keyboard", "Could not set key states!");
    }
}

bool KeyboardIO::KeyPressed(std::int32_t Key, const std::string& KeyList) {
    std::string text;
    if (KeyList.empty()) {
        text = KeysPressed();
    } else if (KeyList.size() != TextLength) {
        Raise(ErrorNumber::InvalidPropertyValue);
    }
    const std::string& list = KeyList.empty() ? text : KeyList;

    // The character at 1-based position Key + 1: that sum must exist, and the position must be
    // at least 1. A position past the end finds no character, which does not convert.
    const std::int32_t position = CheckedAdd(Key, 1);
    if (position < 1) {
        Raise(ErrorNumber::InvalidArgument);
    }
    if (static_cast<std::size_t>(position) > list.size()) {
        Raise(ErrorNumber::TypeMismatch);
    }
    return DigitValue(list[static_cast<std::size_t>(position) - 1]) != 0;
}

void KeyboardIO::KeyPressed(std::int32_t Key, const std::string& KeyList, bool NewState) {
    const std::string list = KeyList.empty() ? KeysPressed() : KeyList;

    // The first Key characters, the new state, then everything from 1-based position Key + 2.
    if (Key < 0) {
        Raise(ErrorNumber::InvalidArgument);
    }
    const auto head = std::min(static_cast<std::size_t>(Key), list.size());
    const auto tailStart = static_cast<std::size_t>(CheckedAdd(Key, 2)) - 1;
    std::string text = list.substr(0, head);
    text += NewState ? '1' : '0';
    if (tailStart < list.size()) {
        text.append(list, tailStart);
    }
    KeysPressed(text);
}

void KeyboardIO::RaiseKeyEvent(std::int32_t Key, bool IsReleased, bool IsExtended,
                               std::int32_t Range, std::int32_t ExtraInfo) {
    std::uint32_t flags = 0;
    if (IsExtended) {
        flags |= KEYEVENTF_EXTENDEDKEY;
    }
    if (IsReleased) {
        flags |= KEYEVENTF_KEYUP;
    }
    const std::uint8_t scanCode = ToByte(Range);
    const std::uint8_t virtualKey = ToByte(Key);
    // The extra value travels with the event bit for bit.
    keybd_event(virtualKey, scanCode, flags, static_cast<std::uint32_t>(ExtraInfo));
}

} // namespace glowdance
