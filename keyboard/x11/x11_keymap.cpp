// SPDX-License-Identifier: MIT
#include "keyboard/x11/x11_keymap.h"

#include "keyboard/x11/xcb_reply.h"
#include "keyboard/x11/xcb_xkb.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace glowdance {
namespace {

// Translates X11 key codes to virtual-key codes and back, from the mappings a server reports. Load
// fetches the keyboard and modifier mappings and hands them to FromMappings, which looks keysyms
// up through VirtualKeysOfKeysym and fills both directions of the lookup in one pass. A keymap is
// a snapshot that does not follow later changes: once SelectX11KeymapChanges has run,
// X11KeymapChangeIn turns a notice into the key code range that a fresh Load takes.
constexpr std::uint8_t VK_SHIFT = 0x10;
constexpr std::uint8_t VK_CONTROL = 0x11;
constexpr std::uint8_t VK_MENU = 0x12;

// An entry that lists a single code leaves EitherSide at zero, which FromMappings reads as "one
// virtual key only".
struct KeysymCode {
    X11Keysym Keysym;
    KeysymVirtualKeys Codes;
};

// The keysyms outside the runs of letters, digits, keypad digits and function keys below.
constexpr std::array KeysymCodes{
    KeysymCode{XK_BackSpace, {0x08}},
    KeysymCode{XK_Tab, {0x09}},
    KeysymCode{XK_Clear, {0x0C}},
    KeysymCode{XK_Return, {0x0D}},
    KeysymCode{XK_KP_Enter, {0x0D}},
    KeysymCode{XK_Pause, {0x13}},
    KeysymCode{XK_Caps_Lock, {0x14}},
    KeysymCode{XK_Escape, {0x1B}},
    KeysymCode{XK_space, {0x20}},
    KeysymCode{XK_Prior, {0x21}},
    KeysymCode{XK_Next, {0x22}},
    KeysymCode{XK_End, {0x23}},
    KeysymCode{XK_Home, {0x24}},
    KeysymCode{XK_Left, {0x25}},
    KeysymCode{XK_Up, {0x26}},
    KeysymCode{XK_Right, {0x27}},
    KeysymCode{XK_Down, {0x28}},
    KeysymCode{XK_Select, {0x29}},
    KeysymCode{XK_Execute, {0x2B}},
    KeysymCode{XK_Print, {0x2C}},
    KeysymCode{XK_Insert, {0x2D}},
    KeysymCode{XK_Delete, {0x2E}},
    KeysymCode{XK_Help, {0x2F}},
    KeysymCode{XK_Super_L, {0x5B}},
    KeysymCode{XK_Super_R, {0x5C}},
    KeysymCode{XK_Menu, {0x5D}},
    KeysymCode{XK_KP_Multiply, {0x6A}},
    KeysymCode{XK_KP_Add, {0x6B}},
    KeysymCode{XK_KP_Separator, {0x6C}},
    KeysymCode{XK_KP_Subtract, {0x6D}},
    KeysymCode{XK_KP_Decimal, {0x6E}},
    KeysymCode{XK_KP_Divide, {0x6F}},
    KeysymCode{XK_Num_Lock, {0x90}},
    KeysymCode{XK_Scroll_Lock, {0x91}},
    KeysymCode{XK_Shift_L, {0xA0, VK_SHIFT}},
    KeysymCode{XK_Shift_R, {0xA1, VK_SHIFT}},
    KeysymCode{XK_Control_L, {0xA2, VK_CONTROL}},
    KeysymCode{XK_Control_R, {0xA3, VK_CONTROL}},
    KeysymCode{XK_Alt_L, {0xA4, VK_MENU}},
    KeysymCode{XK_Alt_R, {0xA5, VK_MENU}},
    KeysymCode{XK_semicolon, {0xBA}},
    KeysymCode{XK_equal, {0xBB}},
    KeysymCode{XK_comma, {0xBC}},
    KeysymCode{XK_minus, {0xBD}},
    KeysymCode{XK_period, {0xBE}},
    KeysymCode{XK_slash, {0xBF}},
    KeysymCode{XK_grave, {0xC0}},
    KeysymCode{XK_bracketleft, {0xDB}},
    KeysymCode{XK_backslash, {0xDC}},
    KeysymCode{XK_bracketright, {0xDD}},
    KeysymCode{XK_apostrophe, {0xDE}},
    KeysymCode{XK_less, {0xE2}}, // the extra key beside left Shift on ISO keyboards
};

// A keysym within [First, Last] stands for the code FirstCode + its distance from First.
std::optional<KeysymVirtualKeys> InRun(X11Keysym Keysym, X11Keysym First, X11Keysym Last,
                                       std::uint8_t FirstCode) {
    // The range test has to come first: the subtraction below is unsigned and would wrap for a
    // keysym under First.
    if (Keysym < First || Keysym > Last) {
        return std::nullopt;
    }
    // XK_F5 lies 4 past XK_F1, so with FirstCode 0x70 it gives 0x74.
    return KeysymVirtualKeys{static_cast<std::uint8_t>(FirstCode + (Keysym - First))};
}

} // namespace

std::optional<KeysymVirtualKeys> VirtualKeysOfKeysym(X11Keysym Keysym) {
    // Both letter runs start at 'A', so XK_q and XK_Q both give 0x51. The runs share no keysym, so
    // their order does not matter.
    for (const auto& run : {InRun(Keysym, XK_a, XK_z, 'A'), InRun(Keysym, XK_A, XK_Z, 'A'),
                            InRun(Keysym, XK_0, XK_9, '0'), InRun(Keysym, XK_KP_0, XK_KP_9, 0x60),
                            InRun(Keysym, XK_F1, XK_F24, 0x70)}) {
        if (run) {
            return run;
        }
    }
    for (const KeysymCode& entry : KeysymCodes) {
        if (entry.Keysym == Keysym) {
            return entry.Codes;
        }
    }
    return std::nullopt;
}

X11Keymap X11Keymap::FromMappings(X11Keycode First, int PerKeycode,
                                  std::span<const X11Keysym> Keysyms,
                                  std::span<const X11Keycode> ModifierKeycodes) {
    X11Keymap keymap;
    // A zero or negative PerKeycode becomes 0, which ends the loop before its first step; the
    // modifier bits below are still filled.
    const std::size_t perKeycode = PerKeycode > 0 ? static_cast<std::size_t>(PerKeycode) : 0;
    // Only whole groups are read: with 7 keysyms for each key code and 20 keysyms in all, two key
    // codes are taken and the last 6 keysyms are left out.
    for (std::size_t i = 0; perKeycode != 0 && (i + 1) * perKeycode <= Keysyms.size(); ++i) {
        // The sum is wider than a key code, so it can pass 255 here; the cast below would wrap it
        // to 0 and overwrite the entries of low key codes.
        if (First + i > 255) {
            break;
        }
        const auto keycode = static_cast<X11Keycode>(First + i);
        // The first keysym that has a code names the key: so a keypad digit counts as a digit
        // whatever Num Lock says, and a letter of a second layout still counts.
        for (const X11Keysym keysym : Keysyms.subspan(i * perKeycode, perKeycode)) {
            if (const auto codes = VirtualKeysOfKeysym(keysym)) {
                Codes& entry = keymap.codesOf_[keycode];
                entry.Keys = {codes->VirtualKey, codes->EitherSide};
                // VirtualKeysOf cuts Keys to this count, so the zero that fills the second place
                // of an ordinary key is never reported as a virtual key.
                entry.Count = codes->EitherSide == 0 ? 1 : 2;
                break;
            }
        }
        // The lowest key code of a virtual key is the one its events use.
        for (const std::uint8_t code : keymap.VirtualKeysOf(keycode)) {
            // Zero means "not set yet", and key codes are visited in rising order, so the first
            // one stays. If key codes 36 and 104 both give 0x0D, events for 0x0D use 36; likewise
            // VK_SHIFT goes to whichever Shift key has the lower key code.
            if (keymap.keycodeOf_[code] == 0) {
                keymap.keycodeOf_[code] = keycode;
            }
        }
    }
    for (const X11Keycode keycode : ModifierKeycodes) {
        // Skipping zero also keeps HasModifier false for the zero that KeycodeOf returns when a
        // virtual key has no key code.
        if (keycode != 0) {
            keymap.withModifier_.set(keycode);
        }
    }
    return keymap;
}

std::span<const std::uint8_t> X11Keymap::VirtualKeysOf(X11Keycode Keycode) const {
    // An 8-bit key code cannot run past the 256 entries. The returned span points into this keymap
    // and must not outlive it.
    const Codes& codes = codesOf_[Keycode];
    return std::span(codes.Keys).first(codes.Count);
}

X11Keymap X11Keymap::Load(xcb_connection_t* Connection, std::optional<X11KeycodeRange> Keycodes) {
    if (!Keycodes) {
        const xcb_setup_t* setup = xcb_get_setup(Connection);
        Keycodes = X11KeycodeRange{setup->min_keycode, setup->max_keycode};
    }
    // A reversed range yields an empty keymap without a request; the count below relies on Last
    // being at least First.
    if (Keycodes->Last < Keycodes->First) {
        return {};
    }
    const xcb_keycode_t first = Keycodes->First;
    const auto count = static_cast<std::uint8_t>(Keycodes->Last - Keycodes->First + 1);
    // Both requests are sent before either reply is waited for; waiting in between would cost a
    // second round trip.
    const auto keysymCookie = xcb_get_keyboard_mapping(Connection, first, count);
    const auto modifierCookie = xcb_get_modifier_mapping(Connection);
    XcbReply<xcb_get_keyboard_mapping_reply_t> keysyms(
        xcb_get_keyboard_mapping_reply(Connection, keysymCookie, nullptr));
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(Connection, modifierCookie, nullptr));

    // The spans point into the replies' own memory, so keysyms and modifiers must stay alive until
    // FromMappings has returned. The keymap it builds copies the codes and keeps no pointer into
    // them.
    std::span<const X11Keysym> allKeysyms;
    int perKeycode = 0;
    // Without this reply perKeycode stays 0, and FromMappings then maps no keys but still records
    // the modifiers.
    if (keysyms) {
        allKeysyms = {
            xcb_get_keyboard_mapping_keysyms(keysyms.get()),
            static_cast<std::size_t>(xcb_get_keyboard_mapping_keysyms_length(keysyms.get()))};
        perKeycode = keysyms->keysyms_per_keycode;
    }
    std::span<const X11Keycode> modifierKeycodes;
    if (modifiers) {
        modifierKeycodes = {
            xcb_get_modifier_mapping_keycodes(modifiers.get()),
            static_cast<std::size_t>(xcb_get_modifier_mapping_keycodes_length(modifiers.get()))};
    }
    return FromMappings(first, perKeycode, allKeysyms, modifierKeycodes);
}

void SelectX11KeymapChanges(xcb_connection_t* Connection) {
    constexpr std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    // The parts of a keymap that the core mappings, which Load reads, are made from.
    constexpr std::uint16_t parts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    // Both kinds of event are also in the select-all mask, so no per-event details follow and the
    // last argument can be null. Only the kinds named in the first mask are affected; other XKB
    // selections of the connection stay as they are.
    xcb_xkb_select_events(Connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts,
                          nullptr);
}

std::optional<X11KeycodeRange> X11KeymapChangeIn(const xcb_generic_event_t& Event,
                                                 std::uint8_t FirstXkbEvent) {
    // The top bit marks an event that a client sent with SendEvent; masking it off lets such an
    // event match too.
    if ((Event.response_type & 0x7F) != FirstXkbEvent) {
        return std::nullopt;
    }
    // Every XKB event names its kind in the second byte.
    switch (reinterpret_cast<const xcb_xkb_map_notify_event_t&>(Event).xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
        const auto& keyboard = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(Event);
        return X11KeycodeRange{keyboard.minKeyCode, keyboard.maxKeyCode};
    }
    case XCB_XKB_MAP_NOTIFY: {
        // These fields span the keyboard's whole key code range, not just the keys that changed,
        // so a Load with the result rebuilds the full keymap.
        const auto& map = reinterpret_cast<const xcb_xkb_map_notify_event_t&>(Event);
        return X11KeycodeRange{map.minKeyCode, map.maxKeyCode};
    }
    default:
        return std::nullopt;
    }
}

} // namespace glowdance
