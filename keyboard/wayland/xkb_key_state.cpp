// SPDX-License-Identifier: MIT
#include "keyboard/wayland/xkb_key_state.h"

#include "keyboard/keyboard_platform.h"
#include "keyboard/wayland/evdev_keys.h"

#include <xkbcommon/xkbcommon-names.h>
#include <xkbcommon/xkbcommon.h>

namespace glowdance {

// Turns a compositor's keyboard messages into a key-state table by way of libxkbcommon.
// LoadKeymap, SetModifiers, Enter, Leave and Key record what arrives; Known, Held, LockLights and
// Table answer from that record without changing it. The masks are stored apart from the xkb
// state, so keymap and modifiers may come in either order. Held keys are kept in a bitset of their
// own and are not fed to the xkb state, which only follows the masks.
void XkbKeyState::Deleter::operator()(xkb_context* Context) const {
    xkb_context_unref(Context);
}
void XkbKeyState::Deleter::operator()(xkb_keymap* Keymap) const {
    xkb_keymap_unref(Keymap);
}
void XkbKeyState::Deleter::operator()(xkb_state* State) const {
    xkb_state_unref(State);
}

// A compiled keymap includes nothing, so no search path or environment is needed.
XkbKeyState::XkbKeyState()
    : context_(xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                              XKB_CONTEXT_NO_ENVIRONMENT_NAMES))) {}

XkbKeyState::~XkbKeyState() = default;

bool XkbKeyState::LoadKeymap(std::string_view Text) {
    // Dropping the old state first means that a failed load leaves both pointers null, and Known()
    // is then false.
    state_.reset();
    keymap_.reset();
    while (!Text.empty() && Text.back() == '\0') {
        Text.remove_suffix(1);
    }
    if (!context_ || Text.empty()) {
        return false;
    }
    keymap_.reset(xkb_keymap_new_from_buffer(context_.get(), Text.data(), Text.size(),
                                             XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap_) {
        return false;
    }
    state_.reset(xkb_state_new(keymap_.get()));
    if (!state_) {
        keymap_.reset();
        return false;
    }
    // A new state starts with no modifiers, so the last masks are replayed into it.
    ApplyMasks();
    return true;
}

void XkbKeyState::SetModifiers(std::uint32_t Depressed, std::uint32_t Latched, std::uint32_t Locked,
                               std::uint32_t Layout) {
    masks_ = {Depressed, Latched, Locked, Layout};
    // Some compositors (mutter) send the modifiers just before the focus arrives: they count as
    // known from the last leave on, not only from the enter.
    modifiersSinceEnter_ = true;
    ApplyMasks();
}

void XkbKeyState::ApplyMasks() {
    if (state_) {
        // The two zeros are the depressed and latched layouts; the compositor's single layout goes
        // in as the locked one.
        xkb_state_update_mask(state_.get(), masks_.Depressed, masks_.Latched, masks_.Locked, 0, 0,
                              masks_.Layout);
    }
}

void XkbKeyState::Enter(std::span<const std::uint32_t> HeldKeys) {
    focused_ = true;
    // The list replaces the earlier set, so a key missing from it counts as up.
    held_.reset();
    for (const std::uint32_t key : HeldKeys) {
        Key(key, true);
    }
}

void XkbKeyState::Leave() {
    focused_ = false;
    // The masks themselves stay, but Known() needs a fresh SetModifiers before it is true again.
    modifiersSinceEnter_ = false;
    held_.reset();
}

void XkbKeyState::Key(std::uint32_t EvdevCode, bool Pressed) {
    // Codes from 768 up are ignored; bitset::set would throw for them.
    if (EvdevCode < held_.size()) {
        held_.set(EvdevCode, Pressed);
    }
}

bool XkbKeyState::Known() const {
    return state_ && focused_ && modifiersSinceEnter_;
}

bool XkbKeyState::Held(std::uint32_t EvdevCode) const {
    return EvdevCode < held_.size() && held_[EvdevCode];
}

// The keymap's indicator says what the light shows; a keymap without one still has the lock
// modifier, which counts when it is locked.
bool XkbKeyState::LightOn(xkb_state* State, const char* Led, const char* FallbackModifier) const {
    // There is no state without a keymap, so this also keeps a null keymap from the lookup below.
    if (State == nullptr) {
        return false;
    }
    if (xkb_keymap_led_get_index(keymap_.get(), Led) != XKB_LED_INVALID) {
        // The call returns -1 on an error, which counts as off.
        return xkb_state_led_name_is_active(State, Led) > 0;
    }
    return FallbackModifier != nullptr &&
           xkb_state_mod_name_is_active(State, FallbackModifier, XKB_STATE_MODS_LOCKED) > 0;
}

XkbKeyState::Locks XkbKeyState::LockLightsOf(xkb_state* State) const {
    return {LightOn(State, XKB_LED_NAME_NUM, XKB_MOD_NAME_NUM),
            LightOn(State, XKB_LED_NAME_CAPS, XKB_MOD_NAME_CAPS),
            LightOn(State, XKB_LED_NAME_SCROLL, nullptr)};
}

XkbKeyState::Locks XkbKeyState::LockLights() const {
    return LockLightsOf(state_.get());
}

XkbKeyState::Locks XkbKeyState::LockLightsAfterTap(std::uint32_t EvdevCode) const {
    if (!keymap_) {
        return {};
    }
    // A scratch state from the same masks, so that the real one keeps following the compositor.
    const std::unique_ptr<xkb_state, Deleter> scratch(xkb_state_new(keymap_.get()));
    if (!scratch) {
        return LockLights();
    }
    xkb_state_update_mask(scratch.get(), masks_.Depressed, masks_.Latched, masks_.Locked, 0, 0,
                          masks_.Layout);
    // XKB numbers its keys as the input layer does, eight higher.
    const xkb_keycode_t key = EvdevCode + 8;
    // Both halves matter: a lock that is off is set by the press, while one already on is cleared
    // at the release. Caps Lock, evdev code 58, is key 66 here.
    xkb_state_update_key(scratch.get(), key, XKB_KEY_DOWN);
    xkb_state_update_key(scratch.get(), key, XKB_KEY_UP);
    return LockLightsOf(scratch.get());
}

std::array<std::uint8_t, 256> XkbKeyState::Table() const {
    using KeyStateBit::Down;
    using KeyStateBit::Toggled;
    std::array<std::uint8_t, 256> table{};
    for (std::uint32_t code = 0; code < held_.size(); ++code) {
        if (held_[code]) {
            for (const std::uint8_t key : VirtualKeysOfEvdevCode(code)) {
                table[key] |= Down;
            }
        }
    }
    const Locks locks = LockLights();
    if (locks.Num) {
        // Or-ing keeps the Down bit: a held Num Lock key with its light on reads 0x81.
        table[VK_NUMLOCK] |= Toggled;
    }
    if (locks.Caps) {
        table[VK_CAPITAL] |= Toggled;
    }
    if (locks.Scroll) {
        table[VK_SCROLL] |= Toggled;
    }
    return table;
}

} // namespace glowdance
