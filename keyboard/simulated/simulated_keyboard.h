// SPDX-License-Identifier: MIT
/// @file
/// A keyboard that lives in memory, for tests and for running the show without a desktop.
#pragma once

#include "keyboard_backend.h"
#include "keyboard_export.h"
#include "stored_key_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace glowdance {

/// A keyboard in memory, for tests of code that uses the keyboard operations. It keeps the table
/// the way Windows does: bit 0x80 while a key is down, bit 0x01 toggled by every press; the lock
/// lights are the toggle bits of the three lock keys. Its pauses advance a virtual clock, so a
/// show of seconds runs in no time. Installed with `InstallKeyboardBackend`.
class GLOWDANCE_KEYBOARD_EXPORT SimulatedKeyboard final : public KeyboardBackend {
public:
    /// One call of keybd_event, with the virtual time at which it was sent.
    struct Event {
        std::uint8_t Key;        ///< The virtual-key code.
        std::uint8_t ScanCode;   ///< The hardware scan code.
        std::uint32_t Flags;     ///< The key-event flags.
        std::uint32_t ExtraInfo; ///< The value sent with the event.
        std::uint64_t TimeMs;    ///< The virtual time, in milliseconds since the start.
        /// @return whether both events are alike in every field.
        bool operator==(const Event&) const = default;
    };

    /// Runs inside Sleep, after the clock has advanced; the argument counts pauses from 0.
    using PauseHook = std::function<void(SimulatedKeyboard&, std::size_t PauseIndex)>;

    /// Fills the buffer with the real table, overlaid with what this thread stored.
    /// @param KeyState the buffer to fill.
    /// @return 1, or 0 once after `FailNextGet`.
    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override;
    /// Stores a table for the calling thread; each entry lasts until its key changes.
    /// @param KeyState the entries to store.
    /// @return 1, or 0 once after `FailNextSet`.
    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) override;
    /// Records the event and presses or releases the key.
    /// @param VirtualKey the key's virtual-key code.
    /// @param ScanCode the hardware scan code, recorded only.
    /// @param Flags the key-event flags; `KEYEVENTF_KEYUP` makes it a release.
    /// @param ExtraInfo recorded only.
    void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                     std::uint32_t ExtraInfo) override;
    /// Advances the virtual clock at once and records the pause; never blocks.
    /// @param Milliseconds how far the clock advances.
    void Sleep(std::uint32_t Milliseconds) override;
    /// @return "simulated keyboard".
    [[nodiscard]] std::string Name() const override { return "simulated keyboard"; }

    /// The light of a lock key (or the toggle bit of any key), as the hardware would show it.
    /// @param VirtualKey the key's virtual-key code.
    /// @return whether the toggle bit is set.
    [[nodiscard]] bool Light(std::int32_t VirtualKey) const;
    /// Sets a toggle bit directly, as if the state had been so before the program started.
    /// @param VirtualKey the key's virtual-key code.
    /// @param On the light's state.
    void SetLight(std::int32_t VirtualKey, bool On);
    /// A key the user presses, outside of keybd_event (not logged as synthesized).
    /// @param VirtualKey the key's virtual-key code.
    void UserPress(std::int32_t VirtualKey);
    /// A key the user releases, outside of keybd_event (not logged as synthesized).
    /// @param VirtualKey the key's virtual-key code.
    void UserRelease(std::int32_t VirtualKey);

    /// From now on the key events go nowhere, as when the access that carried them ends: they
    /// are still recorded in `Events` but change nothing, and reads fail. The next read either
    /// has the access anew (`RegainedByRead`), which ends the loss, or fails like the others.
    /// @param Why what `WhyKeyEventsLost` and `LastProblem` say.
    /// @param RegainedByRead whether the next read gets the keyboard back.
    void LoseKeyEvents(std::string Why, bool RegainedByRead);
    /// @return why the key events go nowhere, or empty while they arrive.
    [[nodiscard]] std::string WhyKeyEventsLost() override;
    /// @return what the last loss was, or empty when there was none.
    [[nodiscard]] std::string LastProblem() override;
    /// @return how many events since the last loss went nowhere.
    [[nodiscard]] std::size_t LostEvents() const;

    /// Makes the next GetKeyboardState fail (return zero) once.
    void FailNextGet() { failNextGet_ = true; }
    /// Makes the next SetKeyboardState fail (return zero) once.
    void FailNextSet() { failNextSet_ = true; }

    /// Sets the hook that runs in every later pause.
    /// @param Hook the hook, or an empty function for none.
    void OnPause(PauseHook Hook) { pauseHook_ = std::move(Hook); }

    /// @return every synthesized event so far, oldest first.
    [[nodiscard]] const std::vector<Event>& Events() const { return events_; }
    /// @return the length of every pause so far, oldest first.
    [[nodiscard]] const std::vector<std::uint32_t>& Pauses() const { return pauses_; }
    /// @return the virtual time in milliseconds since the start.
    [[nodiscard]] std::uint64_t NowMs() const { return nowMs_; }
    /// @return how often GetKeyboardState was called, successful or not.
    [[nodiscard]] std::size_t GetCalls() const { return getCalls_; }
    /// @return how often SetKeyboardState was called, successful or not.
    [[nodiscard]] std::size_t SetCalls() const { return setCalls_; }

private:
    GLOWDANCE_KEYBOARD_NO_EXPORT void Press(std::uint8_t Key);
    GLOWDANCE_KEYBOARD_NO_EXPORT void Release(std::uint8_t Key);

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
    std::string lost_;
    std::string lastProblem_;
    bool regainedByRead_ = false;
    std::size_t lostEvents_ = 0;
    PauseHook pauseHook_;
};

} // namespace glowdance
