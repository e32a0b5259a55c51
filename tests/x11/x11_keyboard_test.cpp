// SPDX-License-Identifier: MIT
// The X11 keyboard backend against a private X server, checked from outside with xset, xdotool
// and xmodmap.
#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_platform.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace glowdance {
namespace {

using test::LightsByXset;
using test::RunOn;
using test::SetLightsFromOutside;
using test::XvfbServer;
using Table = std::array<std::uint8_t, 256>;
using Lights = std::array<bool, 3>;

constexpr std::array<std::uint8_t, 3> LockKeys{144, 20, 145};

class X11KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", server_.Display().c_str(), 1);
        keyboard_ = CreateNativeKeyboardBackend();
        ASSERT_NE(keyboard_, nullptr) << "no X11 backend for " << server_.Display();
    }

    Table Read() {
        Table table{};
        EXPECT_NE(keyboard_->GetKeyboardState(table), 0);
        return table;
    }

    // The server handles input from other clients on its own schedule: poll with a deadline.
    Table ReadUntil(const std::function<bool(const Table&)>& Done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Table table = Read();
        while (!Done(table) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            table = Read();
        }
        return table;
    }

    Lights LightsUntil(const Lights& Wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Lights lights = LightsByXset(Display());
        while (lights != Wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lights = LightsByXset(Display());
        }
        return lights;
    }

    void Tap(std::uint8_t Key) {
        keyboard_->keybd_event(Key, 0, 0, 0);
        keyboard_->keybd_event(Key, 0, KEYEVENTF_KEYUP, 0);
    }

    std::string Tool(const std::string& Command) { return RunOn(Display(), Command); }

    // The key code whose first keysym is `Keysym`, as xmodmap lists the keymap. xdotool given
    // a keysym also presses the modifiers it believes the keysym needs; given a key code, it
    // presses that key alone.
    std::string KeycodeOf(const std::string& Keysym) {
        const std::string keymap = Tool("xmodmap -pke");
        std::smatch match;
        if (!std::regex_search(keymap, match,
                               std::regex("keycode +([0-9]+) = " + Keysym + "( |\n)"))) {
            ADD_FAILURE() << "no key code for " << Keysym;
            return "0";
        }
        // xdotool reads a lone digit as the keysym of that digit, never as a key code.
        return match[1].length() > 1 ? match[1].str() : Keysym;
    }
    const std::string& Display() const { return server_.Display(); }

    XvfbServer server_;
    std::unique_ptr<KeyboardBackend> keyboard_;
};

std::set<int> CodesWith(const Table& table, std::uint8_t Bit) {
    std::set<int> codes;
    for (std::size_t code = 0; code < table.size(); ++code) {
        if (table[code] & Bit) {
            codes.insert(static_cast<int>(code));
        }
    }
    return codes;
}

TEST_F(X11KeyboardTest, TheBackendIsChosenAtStartUpWhenADisplayIsReachable) {
    auto previous = InstallKeyboardBackend(nullptr);
    EXPECT_EQ(InstallNativeKeyboardBackend().Name(), "X11 display " + Display());
    InstallKeyboardBackend(previous);
}

TEST_F(X11KeyboardTest, TheToggleBitsOfTheLockKeysAreTheLights) {
    for (int state = 0; state < 8; ++state) {
        const Lights start{(state & 4) != 0, (state & 2) != 0, (state & 1) != 0};
        SCOPED_TRACE(::testing::Message() << "start " << start[0] << start[1] << start[2]);
        SetLightsFromOutside(Display(), start);
        const Table table = Read();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(table[LockKeys[i]], start[i] ? 0x01 : 0x00);
        }
        Table others = table;
        for (const std::uint8_t key : LockKeys) {
            others[key] = 0;
        }
        EXPECT_EQ(others, Table{}) << "no key is held, no other entry is set";
    }
}

TEST_F(X11KeyboardTest, AKeyHeldDownSetsBit0x80OfItsVirtualKeys) {
    struct Case {
        const char* Keysym;
        std::set<int> Codes;
    };
    const std::vector<Case> cases{
        {"a", {0x41}},
        {"z", {0x5A}},
        {"7", {0x37}},
        {"F1", {0x70}},
        {"F12", {0x7B}},
        {"Shift_L", {0xA0, 0x10}},
        {"Shift_R", {0xA1, 0x10}},
        {"Control_L", {0xA2, 0x11}},
        {"Control_R", {0xA3, 0x11}},
        {"Alt_L", {0xA4, 0x12}},
        {"Alt_R", {0xA5, 0x12}},
        {"Super_L", {0x5B}},
        {"Escape", {0x1B}},
        {"space", {0x20}},
        {"Return", {0x0D}},
        {"BackSpace", {0x08}},
        {"Tab", {0x09}},
        {"Home", {0x24}},
        {"Prior", {0x21}},
        {"Left", {0x25}},
        {"Down", {0x28}},
        {"Insert", {0x2D}},
        {"Delete", {0x2E}},
        {"KP_Home", {0x67}}, // the keypad's 7, whatever Num Lock says
        {"KP_Insert", {0x60}},
        {"KP_Add", {0x6B}},
        {"KP_Divide", {0x6F}},
        {"KP_Enter", {0x0D}},
        {"semicolon", {0xBA}},
        {"comma", {0xBC}},
        {"minus", {0xBD}},
        {"slash", {0xBF}},
        {"grave", {0xC0}},
        {"bracketleft", {0xDB}},
        {"backslash", {0xDC}},
        {"apostrophe", {0xDE}},
        {"less", {0xE2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keysym);
        const std::string keycode = KeycodeOf(c.Keysym);
        Tool("xdotool keydown " + keycode);
        const Table held = ReadUntil([](const Table& t) { return !CodesWith(t, 0x80).empty(); });
        EXPECT_EQ(CodesWith(held, 0x80), c.Codes);
        Tool("xdotool keyup " + keycode);
        const Table released = ReadUntil([](const Table& t) { return CodesWith(t, 0x80).empty(); });
        EXPECT_EQ(CodesWith(released, 0x80), std::set<int>{});
    }
}

TEST_F(X11KeyboardTest, APressAndReleaseTogglesEachLockLightAndItsToggleBit) {
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "key " << int(LockKeys[i]));
        Lights on{};
        on[i] = true;

        keyboard_->keybd_event(LockKeys[i], 0, 0, 0);
        EXPECT_EQ(ReadUntil([&](const Table& t) { return t[LockKeys[i]] == 0x81; })[LockKeys[i]],
                  0x81)
            << "down, and toggled on by the press";
        keyboard_->keybd_event(LockKeys[i], 0, KEYEVENTF_KEYUP, 0);
        EXPECT_EQ(LightsUntil(on), on);
        EXPECT_EQ(ReadUntil([&](const Table& t) { return t[LockKeys[i]] == 0x01; })[LockKeys[i]],
                  0x01);

        Tap(LockKeys[i]);
        EXPECT_EQ(LightsUntil(Lights{}), Lights{});
        EXPECT_EQ(ReadUntil([&](const Table& t) { return t[LockKeys[i]] == 0; })[LockKeys[i]], 0);
    }
}

// With the default keymap no modifier is tied to Scroll Lock, so the server alone would never
// light it; once a modifier is tied to it, the keymap lights it. Either way a tap toggles the
// light once.
TEST_F(X11KeyboardTest, ScrollLockTogglesOnceWithOrWithoutAModifierTiedToIt) {
    ASSERT_EQ(Tool("xmodmap -pm").find("Scroll_Lock"), std::string::npos);
    Tap(145);
    EXPECT_EQ(LightsUntil({false, false, true}), (Lights{false, false, true}));
    Tap(145);
    EXPECT_EQ(LightsUntil({}), Lights{});

    Tool("xmodmap -e 'add mod3 = Scroll_Lock'");
    ASSERT_NE(Tool("xmodmap -pm").find("Scroll_Lock"), std::string::npos);
    Tap(145);
    EXPECT_EQ(LightsUntil({false, false, true}), (Lights{false, false, true}));
    Tap(145);
    EXPECT_EQ(LightsUntil({}), Lights{});
}

TEST_F(X11KeyboardTest, AnEventForAKeyTheKeymapLacksIsSkipped) {
    SetLightsFromOutside(Display(), {true, false, true});
    for (const std::uint8_t key : {0x07, 0xFF}) {
        Tap(key);
    }
    Tap(20); // a key that exists still works after them
    EXPECT_EQ(LightsUntil({true, true, true}), (Lights{true, true, true}));
    const Table table = ReadUntil([](const Table& t) { return t[20] == 0x01; });
    EXPECT_EQ(CodesWith(table, 0x80), std::set<int>{});
    EXPECT_EQ(CodesWith(table, 0x01), (std::set<int>{20, 144, 145}));
}

TEST_F(X11KeyboardTest, SetKeyboardStateHoldsForThisThreadUntilTheKeyReallyChanges) {
    Table stored{};
    stored[0x41] = 9; // 'A', not held
    stored[144] = 1;  // Num Lock, whose light is off
    stored[255] = 3;
    ASSERT_NE(keyboard_->SetKeyboardState(stored), 0);
    EXPECT_EQ(Read(), stored);
    EXPECT_EQ(LightsByXset(Display()), Lights{}) << "no light is switched";

    Table other{};
    std::thread([&] { EXPECT_NE(keyboard_->GetKeyboardState(other), 0); }).join();
    EXPECT_EQ(other, Table{}) << "another thread reads the real table";

    // A real press of A ends what was stored for A, and only for A.
    Tool("xdotool keydown a");
    Table now = ReadUntil([](const Table& t) { return t[0x41] == 0x80; });
    EXPECT_EQ(now[0x41], 0x80);
    EXPECT_EQ(now[144], 1);
    Tool("xdotool keyup a");
    now = ReadUntil([](const Table& t) { return t[0x41] == 0; });
    EXPECT_EQ(now[0x41], 0) << "the key's real state from now on";
    EXPECT_EQ(now[255], 3);

    // Num Lock switched on by the user: the stored 1 gives way to the real state, which then
    // follows the light both ways.
    Tool("xdotool key Num_Lock");
    EXPECT_EQ(LightsUntil({true, false, false}), (Lights{true, false, false}));
    Tool("xdotool key Num_Lock");
    EXPECT_EQ(LightsUntil({}), Lights{});
    EXPECT_EQ(Read()[144], 0);
}

TEST_F(X11KeyboardTest, ASynthesizedEventEndsWhatWasStoredForItsKey) {
    Table stored{};
    stored[0x41] = 9;
    stored[0x42] = 9;
    ASSERT_NE(keyboard_->SetKeyboardState(stored), 0);
    Tap(0x41); // down and up again before the next read: only the event shows the change
    const Table now = Read();
    EXPECT_EQ(now[0x41], 0);
    EXPECT_EQ(now[0x42], 9);
}

TEST_F(X11KeyboardTest, ALostConnectionFailsTheTableOperationsAndEndsNothing) {
    ASSERT_NE(Read()[0], 0xFF);
    server_.Kill();
    // Sending into the closed connection first must neither raise a signal nor end the process.
    Tap(20);
    Tap(145);
    Table table{};
    EXPECT_EQ(keyboard_->GetKeyboardState(table), 0);
    EXPECT_EQ(keyboard_->SetKeyboardState(table), 0);
    Tap(20);
    EXPECT_EQ(keyboard_->GetKeyboardState(table), 0);
}

TEST(X11KeyboardStartTest, WithoutXtestOrWithoutADisplayThereIsNoBackend) {
    XvfbServer withoutXtest({"-extension", "XTEST"});
    setenv("DISPLAY", withoutXtest.Display().c_str(), 1);
    ASSERT_EQ(RunOn(withoutXtest.Display(), "xdpyinfo").find("XTEST"), std::string::npos);
    EXPECT_EQ(CreateNativeKeyboardBackend(), nullptr);

    auto previous = InstallKeyboardBackend(nullptr);
    std::array<std::uint8_t, 256> table{};
    InstallNativeKeyboardBackend();
    EXPECT_EQ(GetKeyboardState(table), 0) << "the unavailable keyboard, which fails reads";
    InstallKeyboardBackend(previous);

    unsetenv("DISPLAY");
    EXPECT_EQ(CreateNativeKeyboardBackend(), nullptr);
    {
        XvfbServer gone;
        setenv("DISPLAY", gone.Display().c_str(), 1);
        gone.Kill();
    }
    EXPECT_EQ(CreateNativeKeyboardBackend(), nullptr);
}

} // namespace
} // namespace glowdance
