// SPDX-License-Identifier: MIT
// An independent, deliberately plain model of what KeyboardIO must do, for the fuzz target to
// compare against. It works on a model of the operating system (one table, an event log and the
// two failure switches) and spells the rules out as the text operations they are described by:
// Left, Mid, a checked Key + 1 / Key + 2, and the digit conversions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace glowdance::model {

using Table = std::array<std::uint8_t, 256>;

/// What an operation raised: a number, and for the keyboard's own failures a source and text.
struct ModelError {
    std::int32_t Number;
    std::string Source;
    std::string Description;
};

struct SentEvent {
    std::uint8_t Key;
    std::uint8_t ScanCode;
    std::uint32_t Flags;
    std::uint32_t ExtraInfo;
    bool operator==(const SentEvent&) const = default;
};

/// The operating system as KeyboardIO may rely on it. A switch that is on makes the next call
/// of that table operation fail once, the way the simulated keyboard's switches do.
struct ModelSystem {
    Table Entries{};
    bool FailNextRead = false;
    bool FailNextWrite = false;
    int Reads = 0;
    int Writes = 0;
    /// Set by a successful write; entry 255 is then whatever the implementation chose.
    bool Written = false;
    std::vector<SentEvent> Events;

    std::int32_t ReadTable(Table& Into);
    std::int32_t WriteTable(const Table& From);
    void SendEvent(const SentEvent& Event);
};

// The five operations; each throws ModelError where KeyboardIO must raise an AppError.
bool KeyPressedGet(ModelSystem& System, std::int32_t Key, const std::string& KeyList);
void KeyPressedSet(ModelSystem& System, std::int32_t Key, const std::string& KeyList,
                   bool NewState);
std::string KeysPressedGet(ModelSystem& System);
void KeysPressedSet(ModelSystem& System, const std::string& NewValue);
void RaiseKeyEvent(ModelSystem& System, std::int32_t Key, bool IsReleased, bool IsExtended,
                   std::int32_t Range, std::int32_t ExtraInfo);

} // namespace glowdance::model
