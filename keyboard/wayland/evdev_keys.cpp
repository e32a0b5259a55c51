// SPDX-License-Identifier: MIT
#include "keyboard/wayland/evdev_keys.h"

#include <linux/input-event-codes.h>

#include <array>

namespace glowdance {
namespace {

// Translates between Windows virtual-key codes and Linux evdev key codes, in both directions, from
// one constant table. Going to evdev, the first row that matches wins, so the order of the rows
// decides which physical key stands for a code that several keys share. Coming back, a key yields
// its own code and, for Shift, Ctrl and Alt, the code that names either side as well. Both lookups
// scan the table from the top and keep no state; a key without a row gives an empty result. Zero
// marks an absent code throughout, so no row may use it as a real virtual key.
constexpr std::uint8_t NoKey = 0;

// One physical key and the virtual keys it stands for. Rows that leave out the third value have no
// code shared between a left and a right key.
struct EvdevKey {
    std::uint16_t Evdev;
    std::uint8_t VirtualKey;
    // The code that means the left or the right key alike, such as 0x10 beside 0xA0 and 0xA1 for
    // the two Shift keys.
    std::uint8_t EitherSide = NoKey;
};

// Where two keys give one virtual key (Enter and keypad Enter), the first one is pressed.
constexpr std::array EvdevKeys{
    EvdevKey{KEY_BACKSPACE, 0x08},
    EvdevKey{KEY_TAB, 0x09},
    EvdevKey{KEY_ENTER, 0x0D},
    EvdevKey{KEY_KPENTER, 0x0D},
    EvdevKey{KEY_PAUSE, 0x13},
    EvdevKey{KEY_CAPSLOCK, 0x14},
    EvdevKey{KEY_ESC, 0x1B},
    EvdevKey{KEY_SPACE, 0x20},
    EvdevKey{KEY_PAGEUP, 0x21},
    EvdevKey{KEY_PAGEDOWN, 0x22},
    EvdevKey{KEY_END, 0x23},
    EvdevKey{KEY_HOME, 0x24},
    EvdevKey{KEY_LEFT, 0x25},
    EvdevKey{KEY_UP, 0x26},
    EvdevKey{KEY_RIGHT, 0x27},
    EvdevKey{KEY_DOWN, 0x28},
    EvdevKey{KEY_SELECT, 0x29},
    EvdevKey{KEY_SYSRQ, 0x2C}, // Print Screen
    EvdevKey{KEY_INSERT, 0x2D},
    EvdevKey{KEY_DELETE, 0x2E},
    EvdevKey{KEY_HELP, 0x2F},
    EvdevKey{KEY_0, '0'},
    EvdevKey{KEY_1, '1'},
    EvdevKey{KEY_2, '2'},
    EvdevKey{KEY_3, '3'},
    EvdevKey{KEY_4, '4'},
    EvdevKey{KEY_5, '5'},
    EvdevKey{KEY_6, '6'},
    EvdevKey{KEY_7, '7'},
    EvdevKey{KEY_8, '8'},
    EvdevKey{KEY_9, '9'},
    EvdevKey{KEY_A, 'A'},
    EvdevKey{KEY_B, 'B'},
    EvdevKey{KEY_C, 'C'},
    EvdevKey{KEY_D, 'D'},
    EvdevKey{KEY_E, 'E'},
    EvdevKey{KEY_F, 'F'},
    EvdevKey{KEY_G, 'G'},
    EvdevKey{KEY_H, 'H'},
    EvdevKey{KEY_I, 'I'},
    EvdevKey{KEY_J, 'J'},
    EvdevKey{KEY_K, 'K'},
    EvdevKey{KEY_L, 'L'},
    EvdevKey{KEY_M, 'M'},
    EvdevKey{KEY_N, 'N'},
    EvdevKey{KEY_O, 'O'},
    EvdevKey{KEY_P, 'P'},
    EvdevKey{KEY_Q, 'Q'},
    EvdevKey{KEY_R, 'R'},
    EvdevKey{KEY_S, 'S'},
    EvdevKey{KEY_T, 'T'},
    EvdevKey{KEY_U, 'U'},
    EvdevKey{KEY_V, 'V'},
    EvdevKey{KEY_W, 'W'},
    EvdevKey{KEY_X, 'X'},
    EvdevKey{KEY_Y, 'Y'},
    EvdevKey{KEY_Z, 'Z'},
    EvdevKey{KEY_LEFTMETA, 0x5B},
    EvdevKey{KEY_RIGHTMETA, 0x5C},
    EvdevKey{KEY_COMPOSE, 0x5D}, // the menu key
    EvdevKey{KEY_SLEEP, 0x5F},
    EvdevKey{KEY_KP0, 0x60},
    EvdevKey{KEY_KP1, 0x61},
    EvdevKey{KEY_KP2, 0x62},
    EvdevKey{KEY_KP3, 0x63},
    EvdevKey{KEY_KP4, 0x64},
    EvdevKey{KEY_KP5, 0x65},
    EvdevKey{KEY_KP6, 0x66},
    EvdevKey{KEY_KP7, 0x67},
    EvdevKey{KEY_KP8, 0x68},
    EvdevKey{KEY_KP9, 0x69},
    EvdevKey{KEY_KPASTERISK, 0x6A},
    EvdevKey{KEY_KPPLUS, 0x6B},
    EvdevKey{KEY_KPCOMMA, 0x6C},
    EvdevKey{KEY_KPMINUS, 0x6D},
    EvdevKey{KEY_KPDOT, 0x6E},
    EvdevKey{KEY_KPSLASH, 0x6F},
    EvdevKey{KEY_F1, 0x70},
    EvdevKey{KEY_F2, 0x71},
    EvdevKey{KEY_F3, 0x72},
    EvdevKey{KEY_F4, 0x73},
    EvdevKey{KEY_F5, 0x74},
    EvdevKey{KEY_F6, 0x75},
    EvdevKey{KEY_F7, 0x76},
    EvdevKey{KEY_F8, 0x77},
    EvdevKey{KEY_F9, 0x78},
    EvdevKey{KEY_F10, 0x79},
    EvdevKey{KEY_F11, 0x7A},
    EvdevKey{KEY_F12, 0x7B},
    EvdevKey{KEY_F13, 0x7C},
    EvdevKey{KEY_F14, 0x7D},
    EvdevKey{KEY_F15, 0x7E},
    EvdevKey{KEY_F16, 0x7F},
    EvdevKey{KEY_F17, 0x80},
    EvdevKey{KEY_F18, 0x81},
    EvdevKey{KEY_F19, 0x82},
    EvdevKey{KEY_F20, 0x83},
    EvdevKey{KEY_F21, 0x84},
    EvdevKey{KEY_F22, 0x85},
    EvdevKey{KEY_F23, 0x86},
    EvdevKey{KEY_F24, 0x87},
    EvdevKey{KEY_NUMLOCK, 0x90},
    EvdevKey{KEY_SCROLLLOCK, 0x91},
    EvdevKey{KEY_LEFTSHIFT, 0xA0, 0x10},
    EvdevKey{KEY_RIGHTSHIFT, 0xA1, 0x10},
    EvdevKey{KEY_LEFTCTRL, 0xA2, 0x11},
    EvdevKey{KEY_RIGHTCTRL, 0xA3, 0x11},
    EvdevKey{KEY_LEFTALT, 0xA4, 0x12},
    EvdevKey{KEY_RIGHTALT, 0xA5, 0x12},
    EvdevKey{KEY_BACK, 0xA6},
    EvdevKey{KEY_FORWARD, 0xA7},
    EvdevKey{KEY_REFRESH, 0xA8},
    EvdevKey{KEY_STOP, 0xA9},
    EvdevKey{KEY_SEARCH, 0xAA},
    EvdevKey{KEY_BOOKMARKS, 0xAB},
    EvdevKey{KEY_HOMEPAGE, 0xAC},
    EvdevKey{KEY_MUTE, 0xAD},
    EvdevKey{KEY_VOLUMEDOWN, 0xAE},
    EvdevKey{KEY_VOLUMEUP, 0xAF},
    EvdevKey{KEY_NEXTSONG, 0xB0},
    EvdevKey{KEY_PREVIOUSSONG, 0xB1},
    EvdevKey{KEY_STOPCD, 0xB2},
    EvdevKey{KEY_PLAYPAUSE, 0xB3},
    EvdevKey{KEY_MAIL, 0xB4},
    EvdevKey{KEY_SEMICOLON, 0xBA},
    EvdevKey{KEY_EQUAL, 0xBB},
    EvdevKey{KEY_COMMA, 0xBC},
    EvdevKey{KEY_MINUS, 0xBD},
    EvdevKey{KEY_DOT, 0xBE},
    EvdevKey{KEY_SLASH, 0xBF},
    EvdevKey{KEY_GRAVE, 0xC0},
    EvdevKey{KEY_LEFTBRACE, 0xDB},
    EvdevKey{KEY_BACKSLASH, 0xDC},
    EvdevKey{KEY_RIGHTBRACE, 0xDD},
    EvdevKey{KEY_APOSTROPHE, 0xDE},
    EvdevKey{KEY_102ND, 0xE2}, // the extra key beside left Shift on ISO keyboards
};

} // namespace

std::optional<std::uint16_t> EvdevCodeOfVirtualKey(std::uint8_t VirtualKey) {
    // Without this check, 0 would equal the empty EitherSide of the very first row and come back
    // as KEY_BACKSPACE.
    if (VirtualKey == NoKey) {
        return std::nullopt;
    }
    for (const EvdevKey& key : EvdevKeys) {
        // A side-neutral code resolves to the left key, because the left rows come first: 0x10
        // gives KEY_LEFTSHIFT, while 0xA1 passes that row by and gives KEY_RIGHTSHIFT.
        if (key.VirtualKey == VirtualKey || key.EitherSide == VirtualKey) {
            return key.Evdev;
        }
    }
    return std::nullopt;
}

// The reverse lookup does not always lead back to the same key: KEY_KPENTER gives 0x0D, which
// EvdevCodeOfVirtualKey turns into KEY_ENTER.
std::vector<std::uint8_t> VirtualKeysOfEvdevCode(std::uint32_t EvdevCode) {
    for (const EvdevKey& key : EvdevKeys) {
        // Each evdev code has one row at most, so the first match is the whole answer. The
        // comparison is made at the full 32 bits, so a code above 16 bits matches nothing instead
        // of being cut down to another key.
        if (key.Evdev == EvdevCode) {
            if (key.EitherSide != NoKey) {
                // The code of the particular side comes first, then the shared one: KEY_RIGHTCTRL
                // gives 0xA3, 0x11.
                return {key.VirtualKey, key.EitherSide};
            }
            return {key.VirtualKey};
        }
    }
    return {};
}

} // namespace glowdance
