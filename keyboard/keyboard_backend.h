// SPDX-License-Identifier: MIT
// The seam between the keyboard operations and whatever provides them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace glowdance {

/// One provider of the four keyboard operations: a real platform, a simulation, or nothing.
/// This header deliberately defines no key or flag constants, so that a backend can include the
/// platform's own headers (which define them as macros) beside it.
class KeyboardBackend {
public:
    KeyboardBackend() = default;
    KeyboardBackend(const KeyboardBackend&) = delete;
    KeyboardBackend& operator=(const KeyboardBackend&) = delete;
    virtual ~KeyboardBackend() = default;

    /// Fills all 256 entries with the calling thread's key-state table. Nonzero on success.
    virtual std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) = 0;
    /// Makes later reads by the calling thread return these entries. Nonzero on success.
    /// Never switches a lock light.
    virtual std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) = 0;
    /// Puts one synthesized key event into the input stream.
    virtual void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                             std::uint32_t ExtraInfo) = 0;
    /// Suspends the calling thread for about that many milliseconds.
    virtual void Sleep(std::uint32_t Milliseconds) = 0;

    /// A short human-readable name, for diagnostics ("X11 display :0", "simulated keyboard").
    [[nodiscard]] virtual std::string Name() const = 0;

    /// Why no real keyboard can be reached through this backend, or empty when one can. A
    /// backend that connects at first use connects here if it has not yet.
    [[nodiscard]] virtual std::string WhyUnreachable() { return {}; }
};

/// The backend used when no real keyboard can be reached: the table operations fail (return
/// zero), so that callers report it instead of pretending; events go nowhere; Sleep sleeps.
std::unique_ptr<KeyboardBackend> CreateUnavailableKeyboardBackend();

} // namespace glowdance
