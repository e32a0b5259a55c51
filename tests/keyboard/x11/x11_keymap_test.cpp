// SPDX-License-Identifier: MIT
// The keysym table and the keymap built from the server's mappings, without a server.
#include "keyboard/x11/x11_keymap.h"

#include "keyboard/x11/xcb_xkb.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace glowdance {
namespace {

// Checks how X11 keysyms become Windows virtual keys and how a keymap built from plain arrays
// answers in both directions. The tests start with single keysyms, then pass small keysym and
// modifier lists to FromMappings and look up codes by key and keys by code. Further cases cover
// incomplete or oversized lists, and the last test feeds hand-made XKB events to the function that
// reports which key codes a keymap change covers. The tests share no state and can run in any
// order.
TEST(X11KeymapTest, EachKeysymWithAVirtualKeyHasIt) {
    struct Case {
        X11Keysym Keysym;
        std::optional<KeysymVirtualKeys> Codes;
    };
    // A virtual key names a key and not a character, so XK_a and XK_A both give 0x41. The runs are
    // checked at both ends: F1 is 0x70 and F24 is 0x70 + 23 = 0x87, while F25 lies just past the
    // run and has none.
    const std::vector<Case> cases{
        {XK_a, {{0x41}}},
        {XK_z, {{0x5A}}},
        {XK_A, {{0x41}}},
        {XK_Z, {{0x5A}}},
        {XK_0, {{0x30}}},
        {XK_9, {{0x39}}},
        {XK_KP_0, {{0x60}}},
        {XK_KP_9, {{0x69}}},
        {XK_F1, {{0x70}}},
        {XK_F24, {{0x87}}},
        {XK_Shift_L, {{0xA0, 0x10}}},
        {XK_Shift_R, {{0xA1, 0x10}}},
        {XK_Control_R, {{0xA3, 0x11}}},
        {XK_Alt_L, {{0xA4, 0x12}}},
        {XK_Return, {{0x0D}}},
        {XK_KP_Enter, {{0x0D}}},
        {XK_Caps_Lock, {{0x14}}},
        {XK_Num_Lock, {{0x90}}},
        {XK_Scroll_Lock, {{0x91}}},
        {XK_apostrophe, {{0xDE}}},
        {XK_less, {{0xE2}}},
        // None: a keypad key's second meaning, keys Windows has no code for, the ends of runs.
        {XK_KP_Home, std::nullopt},
        {XK_Hyper_L, std::nullopt},
        {XK_udiaeresis, std::nullopt},
        {XK_F25, std::nullopt},
        {XK_KP_Equal, std::nullopt},
        {0, std::nullopt},
    };
    for (const Case& c : cases) {
        // Failures are reported from the one shared line below, so the trace tells which keysym
        // was tried.
        SCOPED_TRACE(::testing::Message() << "keysym 0x" << std::hex << c.Keysym);
        EXPECT_EQ(VirtualKeysOfKeysym(c.Keysym), c.Codes);
    }
}

// Copies the result into a vector so that it can be compared with a literal list, order included.
std::vector<std::uint8_t> Codes(const X11Keymap& Keymap, X11Keycode Keycode) {
    const auto codes = Keymap.VirtualKeysOf(Keycode);
    return {codes.begin(), codes.end()};
}

TEST(X11KeymapTest, TheFirstKeysymWithACodeNamesTheKey) {
    // Key codes 10 to 14, two keysyms each, as a keyboard mapping lists them.
    const std::vector<X11Keysym> keysyms{
        XK_KP_Home,
        XK_KP_7, // the keypad's 7, whatever Num Lock says
        0,
        XK_b, // an empty first column
        XK_Shift_R,
        0, //
        XK_Hyper_L,
        0, // no code at all
        XK_Cyrillic_ef,
        XK_a, // a second layout's letter still counts
    };
    // The keysym at index i belongs to key code 10 + i / 2: XK_Shift_R at index 4 is on key code
    // 12. Within a pair, the first keysym that has a virtual key decides, so key code 10 skips
    // XK_KP_Home and takes 0x67 from XK_KP_7.
    const X11Keymap keymap = X11Keymap::FromMappings(10, 2, keysyms, {});
    EXPECT_EQ(Codes(keymap, 10), std::vector<std::uint8_t>{0x67});
    EXPECT_EQ(Codes(keymap, 11), std::vector<std::uint8_t>{0x42});
    EXPECT_EQ(Codes(keymap, 12), (std::vector<std::uint8_t>{0xA1, 0x10}));
    EXPECT_EQ(Codes(keymap, 13), std::vector<std::uint8_t>{});
    EXPECT_EQ(Codes(keymap, 14), std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(Codes(keymap, 9), std::vector<std::uint8_t>{}) << "before the first key code";
    EXPECT_EQ(keymap.KeycodeOf(0x67), 10);
    EXPECT_EQ(keymap.KeycodeOf(0x10), 12) << "Shift stands for both of its sides";
    // Zero means that no key was found; X key codes start at 8, so it cannot be mistaken for a
    // real one.
    EXPECT_EQ(keymap.KeycodeOf(0x43), 0) << "no key for C";
}

// Key codes 50 to 53 hold one keysym each. 0x10 is on 50 and 52, and 0x0D on 51 and 53; the
// reverse lookup must settle on the lower one, while the forward lookup keeps the code on both
// keys.
TEST(X11KeymapTest, TheLowestKeyCodeOfAVirtualKeyIsTheOneItsEventsUse) {
    const std::vector<X11Keysym> keysyms{XK_Shift_L, XK_Return, XK_Shift_R, XK_KP_Enter};
    const X11Keymap keymap = X11Keymap::FromMappings(50, 1, keysyms, {});
    EXPECT_EQ(keymap.KeycodeOf(0xA0), 50);
    EXPECT_EQ(keymap.KeycodeOf(0xA1), 52);
    EXPECT_EQ(keymap.KeycodeOf(0x10), 50);
    EXPECT_EQ(keymap.KeycodeOf(0x0D), 51);
    EXPECT_EQ(Codes(keymap, 53), std::vector<std::uint8_t>{0x0D}) << "both keys still set it";
}

TEST(X11KeymapTest, TheModifierMappingMarksItsKeyCodesAndIgnoresEmptyPlaces) {
    const std::vector<X11Keycode> modifiers{50, 0, 0, 62, 0, 78};
    // The keysym list is empty, so the marks must come from the modifier list alone.
    const X11Keymap keymap = X11Keymap::FromMappings(8, 1, {}, modifiers);
    // Starting at 0 proves that the zero fillers mark nothing. The counter is an int because a
    // one-byte counter would wrap from 255 to 0 and never end the loop.
    for (int keycode = 0; keycode < 256; ++keycode) {
        const bool expected = keycode == 50 || keycode == 62 || keycode == 78;
        EXPECT_EQ(keymap.HasModifier(static_cast<X11Keycode>(keycode)), expected) << keycode;
    }
}

TEST(X11KeymapTest, AShortOrOddMappingIsReadAsFarAsItGoes) {
    // Three keysyms for two columns: the second key code is incomplete and left out; key codes
    // past 255 do not exist.
    const std::vector<X11Keysym> keysyms{XK_a, 0, XK_b};
    // 3 / 2 leaves one whole row, key code 8. XK_b would open the row of key code 9, which lacks
    // its second column.
    const X11Keymap shortMap = X11Keymap::FromMappings(8, 2, keysyms, {});
    EXPECT_EQ(shortMap.KeycodeOf(0x41), 8);
    EXPECT_EQ(shortMap.KeycodeOf(0x42), 0);

    const std::vector<X11Keysym> pastTheEnd{XK_a, XK_b, XK_c};
    // XK_a and XK_b take 254 and 255; XK_c would need 256 and is dropped.
    const X11Keymap last = X11Keymap::FromMappings(254, 1, pastTheEnd, {});
    EXPECT_EQ(last.KeycodeOf(0x41), 254);
    EXPECT_EQ(last.KeycodeOf(0x42), 255);
    EXPECT_EQ(last.KeycodeOf(0x43), 0);

    const X11Keymap none = X11Keymap::FromMappings(8, 0, keysyms, {});
    EXPECT_EQ(none.KeycodeOf(0x41), 0) << "no keysyms per key code";
}

TEST(X11KeymapTest, XkbsNoticesOfANewOrChangedKeymapGiveItsKeyCodes) {
    constexpr std::uint8_t firstXkbEvent = 85;
    // The old range differs from the new one at both ends, so a mix-up of either field would show
    // in the result.
    xcb_xkb_new_keyboard_notify_event_t keyboard{};
    keyboard.response_type = firstXkbEvent;
    keyboard.xkbType = XCB_XKB_NEW_KEYBOARD_NOTIFY;
    keyboard.minKeyCode = 8;
    keyboard.maxKeyCode = 200;
    keyboard.oldMinKeyCode = 9;
    keyboard.oldMaxKeyCode = 255;
    xcb_xkb_map_notify_event_t map{};
    // The top bit of the type marks a sent event: 85 | 0x80 is 213, which must still be recognised
    // as 85.
    map.response_type = firstXkbEvent | 0x80; // sent by another client
    map.xkbType = XCB_XKB_MAP_NOTIFY;
    map.minKeyCode = 10;
    map.maxKeyCode = 250;
    // XKB events share one response type and differ in xkbType, so this one passes the first test
    // and must be turned away by the second.
    xcb_xkb_indicator_state_notify_event_t indicators{};
    indicators.response_type = firstXkbEvent;
    indicators.xkbType = XCB_XKB_INDICATOR_STATE_NOTIFY;
    xcb_mapping_notify_event_t core{};
    core.response_type = XCB_MAPPING_NOTIFY;

    // Copies the event's bytes into the generic type that the function takes, with the rest
    // zeroed. The assertion keeps the copy within the target.
    const auto changeIn = [&](const auto& Event) {
        xcb_generic_event_t generic{};
        static_assert(sizeof(Event) <= sizeof(generic));
        std::memcpy(&generic, &Event, sizeof(Event));
        return X11KeymapChangeIn(generic, firstXkbEvent);
    };
    EXPECT_EQ(changeIn(keyboard), (X11KeycodeRange{8, 200})) << "the new keyboard's, not the old";
    EXPECT_EQ(changeIn(map), (X11KeycodeRange{10, 250}));
    EXPECT_EQ(changeIn(indicators), std::nullopt);
    EXPECT_EQ(changeIn(core), std::nullopt) << "the core notice is the caller's to handle";
    // Only the type changes, to 86; xkbType and the key codes still look like a valid notice, so
    // the type alone must cause the refusal. This edit comes last because the earlier check needs
    // the event intact.
    keyboard.response_type = firstXkbEvent + 1;
    EXPECT_EQ(changeIn(keyboard), std::nullopt) << "another extension's event";
}

} // namespace
} // namespace glowdance
