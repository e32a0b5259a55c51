// SPDX-License-Identifier: MIT
// XInput 2's raw key events: every real press and release of a key, from any device or client,
// reported to a client that selected them. A build without libxcb-xinput has none, and the X11
// backend then works as it does on a server without XInput 2.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace glowdance {

class X11RawKeyEvents {
public:
    /// Selects the raw key events of every master device; nothing where the server or this
    /// build lacks XInput 2. One round trip.
    [[nodiscard]] static std::optional<X11RawKeyEvents> Select(xcb_connection_t* Connection);

    /// The key code of a raw press or release, or nothing for any other event.
    [[nodiscard]] std::optional<xcb_keycode_t> KeyOf(const xcb_generic_event_t& Event) const;

private:
    explicit X11RawKeyEvents(std::uint8_t Opcode) : opcode_(Opcode) {}

    std::uint8_t opcode_;
};

} // namespace glowdance
