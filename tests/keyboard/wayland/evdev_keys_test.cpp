// SPDX-License-Identifier: MIT
#include "keyboard/wayland/evdev_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace glowdance {
namespace {

struct Mapping {
    std::uint8_t VirtualKey;
    std::uint16_t Evdev;
};

// The lock keys the show presses, and a sample of the rest: letters and digits (whose evdev codes
// do not follow their order), keys of two sides, and the keypad.
TEST(EvdevKeys, VirtualKeysPressTheirKeys) {
    const Mapping cases[] = {
        {144, KEY_NUMLOCK},    {20, KEY_CAPSLOCK},     {145, KEY_SCROLLLOCK}, {'A', KEY_A},
        {'Q', KEY_Q},          {'Z', KEY_Z},           {'0', KEY_0},          {'1', KEY_1},
        {0x10, KEY_LEFTSHIFT}, {0xA1, KEY_RIGHTSHIFT}, {0x12, KEY_LEFTALT},   {0xA5, KEY_RIGHTALT},
        {0x0D, KEY_ENTER},     {0x60, KEY_KP0},        {0x70, KEY_F1},        {0x7B, KEY_F12},
        {0x87, KEY_F24},       {0x2E, KEY_DELETE},
    };
    for (const Mapping& c : cases) {
        EXPECT_EQ(EvdevCodeOfVirtualKey(c.VirtualKey), c.Evdev) << int(c.VirtualKey);
    }
}

TEST(EvdevKeys, CodesWithoutAKeyPressNothing) {
    for (const std::uint8_t key : {0x00, 0x01, 0x07, 0x0A, 0xE7, 0xFF}) {
        EXPECT_EQ(EvdevCodeOfVirtualKey(key), std::nullopt) << int(key);
    }
}

TEST(EvdevKeys, HeldKeysSetTheirVirtualKeysAndTheOneOfBothSides) {
    EXPECT_EQ(VirtualKeysOfEvdevCode(KEY_NUMLOCK), std::vector<std::uint8_t>{144});
    EXPECT_EQ(VirtualKeysOfEvdevCode(KEY_RIGHTCTRL), (std::vector<std::uint8_t>{0xA3, 0x11}));
    EXPECT_EQ(VirtualKeysOfEvdevCode(KEY_KPENTER), std::vector<std::uint8_t>{0x0D});
    EXPECT_TRUE(VirtualKeysOfEvdevCode(KEY_RESERVED).empty());
    EXPECT_TRUE(VirtualKeysOfEvdevCode(KEY_MAX + 1).empty());
}

// Every virtual key that presses a key reads back as held when that key is held: the two
// directions of the table agree.
TEST(EvdevKeys, EveryPressedKeyReadsBackAsHeld) {
    for (int key = 0; key < 256; ++key) {
        const auto code = EvdevCodeOfVirtualKey(static_cast<std::uint8_t>(key));
        if (!code) {
            continue;
        }
        const std::vector<std::uint8_t> held = VirtualKeysOfEvdevCode(*code);
        EXPECT_NE(std::find(held.begin(), held.end(), key), held.end()) << key;
    }
}

} // namespace
} // namespace glowdance
