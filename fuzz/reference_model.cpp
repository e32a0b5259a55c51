// SPDX-License-Identifier: MIT
#include "fuzz/reference_model.h"

#include <cstddef>
#include <limits>
#include <utility>

namespace glowdance::model {
namespace {

constexpr std::int32_t InvalidArgument = 5;
constexpr std::int32_t Overflow = 6;
constexpr std::int32_t TypeMismatch = 13;
constexpr std::int32_t InvalidPropertyValue = 380;
constexpr std::int32_t KeyboardFailure = 12345;

constexpr std::size_t TextLength = 255;

[[noreturn]] void Raise(std::int32_t Number) {
    throw ModelError{Number, {}, {}};
}

// 32-bit addition that overflows into an error instead of wrapping.
std::int32_t Plus(std::int32_t A, std::int32_t B) {
    const std::int64_t sum = std::int64_t{A} + std::int64_t{B};
    if (sum < std::numeric_limits<std::int32_t>::min() ||
        sum > std::numeric_limits<std::int32_t>::max()) {
        Raise(Overflow);
    }
    return static_cast<std::int32_t>(sum);
}

// The first `Count` characters, or all of them when there are fewer.
std::string Left(const std::string& Text, std::int32_t Count) {
    if (Count < 0) {
        Raise(InvalidArgument);
    }
    return Text.substr(0, static_cast<std::size_t>(Count));
}

// The characters from the 1-based position `Start` to the end; empty past the end.
std::string Mid(const std::string& Text, std::int32_t Start) {
    if (Start < 1) {
        Raise(InvalidArgument);
    }
    const auto from = static_cast<std::size_t>(Start) - 1;
    return from < Text.size() ? Text.substr(from) : std::string{};
}

// At most `Count` characters from the 1-based position `Start`.
std::string Mid(const std::string& Text, std::int32_t Start, std::int32_t Count) {
    if (Count < 0) {
        Raise(InvalidArgument);
    }
    return Mid(Text, Start).substr(0, static_cast<std::size_t>(Count));
}

// A one-character text read as a decimal number; anything else is a type mismatch.
std::uint8_t NumberOf(const std::string& Character) {
    if (Character.size() != 1 || Character[0] < '0' || Character[0] > '9') {
        Raise(TypeMismatch);
    }
    return static_cast<std::uint8_t>(Character[0] - '0');
}

// A number read as a truth value: zero is false, anything else true.
bool TruthOf(const std::string& Character) {
    return NumberOf(Character) != 0;
}

std::uint8_t ByteOf(std::int32_t Value) {
    if (Value < 0 || Value > 255) {
        Raise(Overflow);
    }
    return static_cast<std::uint8_t>(Value);
}

} // namespace

std::int32_t ModelSystem::ReadTable(Table& Into) {
    ++Reads;
    if (std::exchange(FailNextRead, false)) {
        return 0;
    }
    Into = Entries;
    return 1;
}

std::int32_t ModelSystem::WriteTable(const Table& From) {
    ++Writes;
    if (std::exchange(FailNextWrite, false)) {
        return 0;
    }
    Entries = From;
    Written = true;
    return 1;
}

void ModelSystem::SendEvent(const SentEvent& Event) {
    Events.push_back(Event);
}

std::string KeysPressedGet(ModelSystem& System) {
    Table table{};
    if (System.ReadTable(table) == 0) {
        throw ModelError{KeyboardFailure, "Keyboard", "Could not read key states!"};
    }
    std::string text;
    for (std::size_t code = 0; code < TextLength; ++code) {
        text += table[code] == 0 ? "0" : "1";
    }
    return text;
}

void KeysPressedSet(ModelSystem& System, const std::string& NewValue) {
    if (NewValue.size() != TextLength) {
        Raise(InvalidPropertyValue);
    }
    // Entry 255 has no character; keep what the table had, the comparison ignores it anyway.
    Table table = System.Entries;
    for (std::int32_t position = 1; position <= static_cast<std::int32_t>(TextLength); ++position) {
        table[static_cast<std::size_t>(position - 1)] = NumberOf(Mid(NewValue, position, 1));
    }
    if (System.WriteTable(table) == 0) {
        throw ModelError{KeyboardFailure, "Keyboard", "Could not set key states!"};
    }
}

bool KeyPressedGet(ModelSystem& System, std::int32_t Key, const std::string& KeyList) {
    std::string list = KeyList;
    if (list.empty()) {
        list = KeysPressedGet(System);
    } else if (list.size() != TextLength) {
        Raise(InvalidPropertyValue);
    }
    return TruthOf(Mid(list, Plus(Key, 1), 1));
}

void KeyPressedSet(ModelSystem& System, std::int32_t Key, const std::string& KeyList,
                   bool NewState) {
    std::string list = KeyList;
    if (list.empty()) {
        list = KeysPressedGet(System);
    }
    std::string text = Left(list, Key);
    text += NewState ? "1" : "0";
    text += Mid(list, Plus(Key, 2));
    KeysPressedSet(System, text);
}

void RaiseKeyEvent(ModelSystem& System, std::int32_t Key, bool IsReleased, bool IsExtended,
                   std::int32_t Range, std::int32_t ExtraInfo) {
    std::uint32_t flags = 0;
    if (IsExtended) {
        flags += 1;
    }
    if (IsReleased) {
        flags += 2;
    }
    const std::uint8_t scan = ByteOf(Range);
    const std::uint8_t key = ByteOf(Key);
    System.SendEvent({key, scan, flags, static_cast<std::uint32_t>(ExtraInfo)});
}

} // namespace glowdance::model
