// SPDX-License-Identifier: MIT
/// @file
/// The seam between the keyboard operations and whatever provides them.
#pragma once

#include "keyboard_export.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace glowdance {

/// The two bits of a key-state entry that count, as Windows keeps them; a backend that builds
/// the table itself sets these.
namespace KeyStateBit {
inline constexpr std::uint8_t Down = 0x80;    ///< the key is held
inline constexpr std::uint8_t Toggled = 0x01; ///< flipped by each press: a lock key's light
} // namespace KeyStateBit

/// One provider of the four keyboard operations: a real platform, a simulation, or nothing.
/// This header deliberately defines no virtual-key or event-flag constants, so that a backend
/// can include the platform's own headers (which define them as macros) beside it.
class GLOWDANCE_KEYBOARD_EXPORT KeyboardBackend {
public:
    KeyboardBackend() = default;
    KeyboardBackend(const KeyboardBackend&) = delete;
    KeyboardBackend& operator=(const KeyboardBackend&) = delete;
    virtual ~KeyboardBackend();

    /// Fills all 256 entries with the calling thread's key-state table.
    /// @param KeyState the buffer to fill.
    /// @return nonzero on success.
    virtual std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) = 0;
    /// Makes later reads by the calling thread return these entries. Never switches a lock
    /// light.
    /// @param KeyState the entries to store.
    /// @return nonzero on success.
    virtual std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) = 0;
    /// Puts one synthesized key event into the input stream.
    /// @param VirtualKey the key's virtual-key code.
    /// @param ScanCode the hardware scan code.
    /// @param Flags the key-event flags (extended key 1, release 2).
    /// @param ExtraInfo a value delivered with the event unchanged.
    virtual void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                             std::uint32_t ExtraInfo) = 0;
    /// Suspends the calling thread for about that many milliseconds.
    /// @param Milliseconds how long.
    virtual void Sleep(std::uint32_t Milliseconds) = 0;

    /// @return a short human-readable name, for diagnostics ("X11 display :0", "simulated
    ///   keyboard").
    [[nodiscard]] virtual std::string Name() const = 0;

    /// A backend that connects at first use connects here if it has not yet.
    /// @return why no real keyboard can be reached through this backend, or empty when one can.
    [[nodiscard]] virtual std::string WhyUnreachable() { return {}; }

    /// Whether the key events sent have stopped reaching the keyboard: the access that carried
    /// them (a desktop's remote-desktop session) ended after it had begun. Events sent since go
    /// nowhere and reads fail, until a later read has the access anew, which may ask the user
    /// again.
    /// @return why the access ended, or empty while events reach the keyboard (always, for a
    ///   backend whose events cannot be lost that way).
    [[nodiscard]] virtual std::string WhyKeyEventsLost() { return {}; }

    /// Takes back what a read is waiting for outside the program, from the session's
    /// WhileWaiting callback: a question put to the user is withdrawn, and that read fails. The
    /// access asked for is then not asked for again. Does nothing when nothing is awaited.
    virtual void WithdrawQuestion() {}

    /// @return the last thing that went wrong with the keyboard, in one line for diagnostics
    ///   (what a desktop answered, which call failed); `WhyUnreachable()` unless the backend
    ///   knows more.
    [[nodiscard]] virtual std::string LastProblem() { return WhyUnreachable(); }
};

/// The backend used when no real keyboard can be reached: the table operations fail (return
/// zero), so that callers report it instead of pretending; events go nowhere; Sleep sleeps.
/// @return a new unavailable backend.
GLOWDANCE_KEYBOARD_EXPORT std::unique_ptr<KeyboardBackend> CreateUnavailableKeyboardBackend();

} // namespace glowdance
