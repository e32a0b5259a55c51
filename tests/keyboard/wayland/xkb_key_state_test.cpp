// SPDX-License-Identifier: MIT
// The key-state table decoded from what a compositor sends, with the compositor played by
// xkbcommon itself: it compiles a keymap from its names, sends that keymap as text, and sends the
// modifier masks its own state serializes after each key.
#include "keyboard/wayland/xkb_key_state.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace glowdance {
namespace {

// Plays the compositor with a real xkbcommon state and checks what the client's XkbKeyState
// decodes from it. Each test builds a keymap, passes its text to LoadKeymap, gives the client the
// focus with Enter, works keys on the compositor's state and then sends the resulting masks. Key
// presses on the compositor do not reach the client by themselves: it learns of locks through
// SendModifiers, and of held keys through Enter and Key. The decoded table is indexed by Windows
// virtual-key codes, with 0x80 for a held key and 0x01 for a lit lock.
constexpr std::uint32_t EvdevToXkb = 8;

class Compositor {
public:
    // An unknown layout leaves keymap_ and state_ null instead of throwing, so a test has to
    // assert Ready() before it asks for the text or presses a key.
    explicit Compositor(const char* Layout) {
        const xkb_rule_names names{"evdev", "pc105", Layout, "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap_ != nullptr) {
            state_ = xkb_state_new(keymap_);
        }
    }
    ~Compositor() {
        // The unref functions accept null, so this also holds after a constructor that got no
        // keymap.
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    [[nodiscard]] bool Ready() const { return state_ != nullptr; }

    // The keymap as a compositor sends it, with its trailing NUL.
    [[nodiscard]] std::string KeymapText() const {
        // xkbcommon allocates the text with malloc and leaves it to the caller, hence free as the
        // deleter.
        std::unique_ptr<char, decltype(&std::free)> text(
            xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
        return std::string(text.get()) + '\0';
    }

    void Down(std::uint32_t Evdev) {
        // XKB keycodes lie 8 above the evdev codes: KEY_A is 30 in evdev and 38 here.
        xkb_state_update_key(state_, Evdev + EvdevToXkb, XKB_KEY_DOWN);
    }
    void Up(std::uint32_t Evdev) { xkb_state_update_key(state_, Evdev + EvdevToXkb, XKB_KEY_UP); }
    // Both halves matter for a lock key: the press turns a lock on, but a lock that was already on
    // goes off only with the release of the second tap.
    void Tap(std::uint32_t Evdev) {
        Down(Evdev);
        Up(Evdev);
    }

    // The modifiers event, as the client receives it.
    void SendModifiers(XkbKeyState& Client) const {
        // The masks carry no key codes. The order is that of the Wayland modifiers event:
        // depressed, latched, locked, then the layout.
        Client.SetModifiers(xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                            xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }

private:
    // Ignoring the XKB_DEFAULT_ environment variables keeps the keymap the same on every machine.
    // The initializer runs before the constructor body, which already needs the context.
    xkb_context* context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

// The same keymap without any indicator: the lock keys still lock their modifiers.
std::string WithoutIndicators(const std::string& Keymap) {
    // Cuts the text at its NUL, so the result goes to LoadKeymap without one.
    std::istringstream in(Keymap.substr(0, Keymap.find('\0')));
    std::string result;
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        // A blank line gives npos, which min turns into the line's length, so substr returns an
        // empty string instead of throwing.
        const std::string trimmed =
            line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (inBlock) {
            inBlock = trimmed.rfind("};", 0) != 0;
            continue;
        }
        if (trimmed.rfind("indicator ", 0) == 0) {
            // An indicator line ending in an opening brace starts a block that is skipped up to
            // its closing line; a one-line declaration is dropped alone.
            inBlock = !line.empty() && line.back() == '{';
            continue;
        }
        result += line + '\n';
    }
    return result;
}

using Locks = XkbKeyState::Locks;

struct LockCase {
    const char* Layout;
    std::vector<std::uint32_t> Taps;
    Locks Expected;
};

// Scroll Lock has no modifier in the standard keymaps: its light never comes on.
const std::vector<LockCase> LockCases = {
    {"us", {}, {false, false, false}},
    {"us", {KEY_NUMLOCK}, {true, false, false}},
    {"us", {KEY_CAPSLOCK}, {false, true, false}},
    {"us", {KEY_NUMLOCK, KEY_CAPSLOCK}, {true, true, false}},
    {"us", {KEY_CAPSLOCK, KEY_NUMLOCK, KEY_CAPSLOCK}, {true, false, false}},
    {"us", {KEY_SCROLLLOCK}, {false, false, false}},
    {"de", {KEY_NUMLOCK, KEY_CAPSLOCK, KEY_SCROLLLOCK}, {true, true, false}},
    {"fr", {KEY_CAPSLOCK}, {false, true, false}},
};

TEST(XkbKeyState, LockLightsFollowTheCompositorsModifiers) {
    for (const LockCase& c : LockCases) {
        Compositor compositor(c.Layout);
        ASSERT_TRUE(compositor.Ready()) << c.Layout;
        XkbKeyState client;
        ASSERT_TRUE(client.LoadKeymap(compositor.KeymapText()));
        // The client counts as focused with no key held, so the table entries below can hold
        // nothing but the toggle bit.
        client.Enter({});
        for (const std::uint32_t key : c.Taps) {
            compositor.Tap(key);
        }
        compositor.SendModifiers(client);
        ASSERT_TRUE(client.Known());
        const Locks locks = client.LockLights();
        EXPECT_EQ(locks, c.Expected) << c.Layout << " after " << c.Taps.size() << " taps: Num "
                                     << locks.Num << " Caps " << locks.Caps;
        const auto table = client.Table();
        EXPECT_EQ(table[144], c.Expected.Num ? 1 : 0);
        EXPECT_EQ(table[20], c.Expected.Caps ? 1 : 0);
        EXPECT_EQ(table[145], 0);
    }
}

// What one more tap would make of the lights is what the compositor then tells, for every start
// state of the table above and every lock key: the backend awaits exactly those changes.
TEST(XkbKeyState, TheLightsAfterATapAreTheOnesTheCompositorThenTells) {
    for (const LockCase& c : LockCases) {
        // KEY_A is the control: it locks nothing, so its prediction must equal the present lights.
        for (const std::uint32_t key : {KEY_NUMLOCK, KEY_CAPSLOCK, KEY_SCROLLLOCK, KEY_A}) {
            Compositor compositor(c.Layout);
            ASSERT_TRUE(compositor.Ready()) << c.Layout;
            XkbKeyState client;
            ASSERT_TRUE(client.LoadKeymap(compositor.KeymapText()));
            client.Enter({});
            for (const std::uint32_t tap : c.Taps) {
                compositor.Tap(tap);
            }
            compositor.SendModifiers(client);
            // Has to be taken before the compositor sees the tap, or it would be compared with a
            // state it already knew.
            const Locks predicted = client.LockLightsAfterTap(key);
            EXPECT_EQ(client.LockLights(), c.Expected) << "the prediction changes nothing";
            compositor.Tap(key);
            compositor.SendModifiers(client);
            EXPECT_EQ(predicted, client.LockLights()) << c.Layout << ", key " << key;
        }
    }
    XkbKeyState empty;
    EXPECT_EQ(empty.LockLightsAfterTap(KEY_NUMLOCK), Locks{}) << "no keymap, no lights";
}

TEST(XkbKeyState, AKeymapWithoutIndicatorsStillTellsTheLockedModifiers) {
    Compositor compositor("us");
    ASSERT_TRUE(compositor.Ready());
    const std::string stripped = WithoutIndicators(compositor.KeymapText());
    ASSERT_EQ(stripped.find("indicator"), std::string::npos);
    XkbKeyState client;
    ASSERT_TRUE(client.LoadKeymap(stripped));
    client.Enter({});
    compositor.Tap(KEY_NUMLOCK);
    compositor.SendModifiers(client);
    EXPECT_EQ(client.LockLights(), (Locks{true, false, false}));
    // Num Lock is on from the first tap, so this second one turns it off while Caps Lock comes on:
    // both directions are read from the locked mask.
    compositor.Tap(KEY_CAPSLOCK);
    compositor.Tap(KEY_NUMLOCK);
    compositor.SendModifiers(client);
    EXPECT_EQ(client.LockLights(), (Locks{false, true, false}));
}

TEST(XkbKeyState, HeldKeysAreKnownFromTheFocusOn) {
    Compositor compositor("us");
    ASSERT_TRUE(compositor.Ready());
    XkbKeyState client;
    ASSERT_TRUE(client.LoadKeymap(compositor.KeymapText()));
    // A is held in the client's list alone and never pressed on the compositor, so its entry can
    // come only from Enter.
    const std::vector<std::uint32_t> held{KEY_LEFTSHIFT, KEY_A};
    client.Enter(held);
    compositor.Down(KEY_LEFTSHIFT);
    compositor.SendModifiers(client);
    auto table = client.Table();
    EXPECT_EQ(table[0xA0], 0x80); // left Shift
    EXPECT_EQ(table[0x10], 0x80); // Shift, either side
    EXPECT_EQ(table['A'], 0x80);
    EXPECT_EQ(table['B'], 0);

    client.Key(KEY_A, false);
    // The press sets the down bit, and the masks sent after it bring the toggle bit: 0x80 and 0x01
    // make the 0x81 expected below.
    client.Key(KEY_CAPSLOCK, true);
    compositor.Down(KEY_CAPSLOCK);
    compositor.SendModifiers(client);
    table = client.Table();
    EXPECT_EQ(table['A'], 0);
    EXPECT_EQ(table[20], 0x81); // held, and its light came on with the press
}

TEST(XkbKeyState, NothingIsKnownWithoutKeymapFocusOrModifiers) {
    Compositor compositor("us");
    ASSERT_TRUE(compositor.Ready());
    XkbKeyState client;
    EXPECT_FALSE(client.Known());
    client.Enter({});
    compositor.SendModifiers(client);
    EXPECT_FALSE(client.Known()) << "no keymap";

    // Focus and modifiers came before the keymap and still count, so loading it is all that was
    // lacking.
    ASSERT_TRUE(client.LoadKeymap(compositor.KeymapText()));
    EXPECT_TRUE(client.Known());
    client.Leave();
    EXPECT_FALSE(client.Known()) << "focus left";
    client.Enter({});
    EXPECT_FALSE(client.Known()) << "the modifiers that follow the focus have not come";
    compositor.SendModifiers(client);
    EXPECT_TRUE(client.Known());

    // A failed load also takes away the good keymap loaded before, so the client falls back to
    // unknown rather than decoding with the old one.
    EXPECT_FALSE(client.LoadKeymap("xkb_keymap { this is not a keymap"));
    EXPECT_FALSE(client.Known());
    EXPECT_FALSE(client.LoadKeymap({}));
    EXPECT_FALSE(client.Known());
}

} // namespace
} // namespace glowdance
