// SPDX-License-Identifier: MIT
// What a Wayland compositor tells one of its clients about the keyboard, turned into a key-state
// table: the keymap it sends, the modifier masks (decoded with that keymap into the lock
// lights) and the keys held while the client has the keyboard focus.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace glowdance {

class XkbKeyState {
public:
    struct Locks {
        bool Num = false;
        bool Caps = false;
        bool Scroll = false;
        bool operator==(const Locks&) const = default;
    };

    XkbKeyState();
    ~XkbKeyState();
    XkbKeyState(const XkbKeyState&) = delete;
    XkbKeyState& operator=(const XkbKeyState&) = delete;

    /// Compiles a keymap in XKB's text form, as the compositor sends it (a trailing NUL is
    /// allowed). False, and no keymap at all, when it does not compile.
    bool LoadKeymap(std::string_view Text);
    /// The compositor's modifier masks (over the keymap's modifiers) and its active layout.
    void SetModifiers(std::uint32_t Depressed, std::uint32_t Latched, std::uint32_t Locked,
                      std::uint32_t Layout);
    /// The keyboard focus came to the client, with the keys (evdev codes) held at that moment.
    void Enter(std::span<const std::uint32_t> HeldKeys);
    /// The focus left: from now on the compositor tells nothing until it comes back.
    void Leave();
    /// A key (evdev code) went down or up while the client had the focus.
    void Key(std::uint32_t EvdevCode, bool Pressed);

    /// True while the state is known: a keymap, the focus, and the modifiers that follow it.
    [[nodiscard]] bool Known() const;

    /// Whether the compositor has told the focused window that this key is down.
    [[nodiscard]] bool Held(std::uint32_t EvdevCode) const;
    /// The three lock lights as the keymap lights them for the current modifiers.
    [[nodiscard]] Locks LockLights() const;
    /// The three lock lights as they would be after one press and release of a key (evdev code)
    /// from the current modifiers, as the keymap's actions for that key make them.
    [[nodiscard]] Locks LockLightsAfterTap(std::uint32_t EvdevCode) const;
    /// The table as far as the compositor tells it: 0x80 for each virtual key held down, 0x01 for
    /// each lock key whose light is on.
    [[nodiscard]] std::array<std::uint8_t, 256> Table() const;

private:
    struct Masks {
        std::uint32_t Depressed = 0, Latched = 0, Locked = 0, Layout = 0;
    };

    void ApplyMasks();
    [[nodiscard]] bool LightOn(xkb_state* State, const char* Led,
                               const char* FallbackModifier) const;
    [[nodiscard]] Locks LockLightsOf(xkb_state* State) const;

    struct Deleter {
        void operator()(xkb_context* Context) const;
        void operator()(xkb_keymap* Keymap) const;
        void operator()(xkb_state* State) const;
    };

    std::unique_ptr<xkb_context, Deleter> context_;
    std::unique_ptr<xkb_keymap, Deleter> keymap_;
    std::unique_ptr<xkb_state, Deleter> state_;
    Masks masks_;
    bool focused_ = false;
    bool modifiersSinceEnter_ = false;
    std::bitset<768> held_; // by evdev code; the input layer's codes end below 768
};

} // namespace glowdance
