// SPDX-License-Identifier: MIT
// How the keys of an X11 keyboard map to the virtual-key codes of the key-state table: the
// keysym table, the keymap built from the server's keyboard and modifier mappings, and the
// notices of a keymap changed while the program runs. All but Load and SelectX11KeymapChanges
// is pure, so that it can be tested without a server.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace glowdance {

using X11Keysym = std::uint32_t;
using X11Keycode = std::uint8_t;

/// The virtual-key code of Windows that a keysym stands for; a modifier also sets the code that
/// stands for both of its sides (zero for any other key).
struct KeysymVirtualKeys {
    std::uint8_t VirtualKey = 0;
    std::uint8_t EitherSide = 0;
    bool operator==(const KeysymVirtualKeys&) const = default;
};

/// The key codes that a keyboard uses, both ends included.
struct X11KeycodeRange {
    X11Keycode First = 0;
    X11Keycode Last = 0;
    bool operator==(const X11KeycodeRange&) const = default;
};

/// The virtual keys of a keysym, or nothing for a keysym without one.
[[nodiscard]] std::optional<KeysymVirtualKeys> VirtualKeysOfKeysym(X11Keysym Keysym);

class X11Keymap {
public:
    /// From the keyboard mapping (`PerKeycode` keysyms for each key code from `First` on) and
    /// the key codes of the modifier mapping (zero entries are empty places).
    [[nodiscard]] static X11Keymap FromMappings(X11Keycode First, int PerKeycode,
                                                std::span<const X11Keysym> Keysyms,
                                                std::span<const X11Keycode> ModifierKeycodes);

    /// Asks the server for both mappings of the key codes in `Keycodes` (those the connection
    /// began with when omitted), in one round trip. A mapping whose reply is missing stays
    /// empty.
    [[nodiscard]] static X11Keymap Load(xcb_connection_t* Connection,
                                        std::optional<X11KeycodeRange> Keycodes = std::nullopt);

    /// The virtual keys that are down while this key code is.
    [[nodiscard]] std::span<const std::uint8_t> VirtualKeysOf(X11Keycode Keycode) const;
    /// The key code whose events stand for a virtual key; zero where the keymap has none.
    [[nodiscard]] X11Keycode KeycodeOf(std::uint8_t VirtualKey) const {
        return keycodeOf_[VirtualKey];
    }
    /// Whether some modifier is tied to the key code.
    [[nodiscard]] bool HasModifier(X11Keycode Keycode) const { return withModifier_[Keycode]; }

private:
    struct Codes {
        std::array<std::uint8_t, 2> Keys{};
        std::size_t Count = 0;
    };

    std::array<Codes, 256> codesOf_{};        // by key code
    std::array<X11Keycode, 256> keycodeOf_{}; // by virtual-key code
    std::bitset<256> withModifier_;           // by key code
};

/// Makes XKB tell the connection of every new keymap and every change of the keysyms, the key
/// types or the modifier mapping. A client that has enabled XKB gets no core MappingNotify for a
/// keymap loaded whole, as setxkbmap loads one; these notices come instead.
void SelectX11KeymapChanges(xcb_connection_t* Connection);

/// The key codes of the keymap that an event reports as new or changed, or nothing for any other
/// event. `FirstXkbEvent` is the response type of XKB's events on the connection.
[[nodiscard]] std::optional<X11KeycodeRange> X11KeymapChangeIn(const xcb_generic_event_t& Event,
                                                               std::uint8_t FirstXkbEvent);

} // namespace glowdance
