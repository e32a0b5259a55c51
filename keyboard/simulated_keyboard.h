// SPDX-License-Identifier: MIT
// A keyboard that lives in memory, for tests and for running the show without a desktop. It keeps
// the table the way Windows does: bit 0x80 while a key is down, bit 0x01 toggled
// by every press; the lock lights are the toggle bits of the three lock keys.
#pragma once

#include "keyboard/keyboard_backend.h"
#include "keyboard/stored_key_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace glowdance {

class SimulatedKeyboard final : public KeyboardBackend {
public:
    /// One call of keybd_event, with the virtual time at which it was sent.
    struct Event {
        std::uint8_t Key;
        std::uint8_t ScanCode;
        std::uint32_t Flags;
        std::uint32_t ExtraInfo;
        std::uint64_t TimeMs;
        bool operator==(const Event&) const = default;
    };

    /// Runs inside Sleep, after the clock has advanced; the argument counts pauses from 0.
    using PauseHook = std::function<void(SimulatedKeyboard&, std::size_t PauseIndex)>;

    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override;
    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) override;
    void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                     std::uint32_t ExtraInfo) override;
    /// Advances the virtual clock at once and records the pause; never blocks.
    void Sleep(std::uint32_t Milliseconds) override;
    [[nodiscard]] std::string Name() const override { return "simulated keyboard"; }

    /// The light of a lock key (or the toggle bit of any key), as the hardware would show it.
    [[nodiscard]] bool Light(std::int32_t VirtualKey) const;
    /// Sets a toggle bit directly, as if the state had been so before the program started.
    void SetLight(std::int32_t VirtualKey, bool On);
    /// A key the user presses or releases, outside of keybd_event (not logged as synthesized).
    void UserPress(std::int32_t VirtualKey);
    void UserRelease(std::int32_t VirtualKey);

    /// Makes the next GetKeyboardState / SetKeyboardState fail (return zero) once.
    void FailNextGet() { failNextGet_ = true; }
    void FailNextSet() { failNextSet_ = true; }

    void OnPause(PauseHook Hook) { pauseHook_ = std::move(Hook); }

    [[nodiscard]] const std::vector<Event>& Events() const { return events_; }
    [[nodiscard]] const std::vector<std::uint32_t>& Pauses() const { return pauses_; }
    [[nodiscard]] std::uint64_t NowMs() const { return nowMs_; }
    /// How often each table operation was called, successful or not.
    [[nodiscard]] std::size_t GetCalls() const { return getCalls_; }
    [[nodiscard]] std::size_t SetCalls() const { return setCalls_; }

private:
    void Press(std::uint8_t Key);
    void Release(std::uint8_t Key);

    mutable std::mutex mutex_;
    std::array<std::uint8_t, 256> real_{};
    StoredKeyTables stored_;
    std::vector<Event> events_;
    std::vector<std::uint32_t> pauses_;
    std::uint64_t nowMs_ = 0;
    std::size_t getCalls_ = 0;
    std::size_t setCalls_ = 0;
    bool failNextGet_ = false;
    bool failNextSet_ = false;
    PauseHook pauseHook_;
};

} // namespace glowdance
