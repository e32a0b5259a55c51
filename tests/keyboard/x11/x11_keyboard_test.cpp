// SPDX-License-Identifier: MIT
// What the X11 keyboard backend does beyond the contract that every backend keeps, against a
// private X server, checked from outside with xset, xdotool and xmodmap.
#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_chooser.h"
#include "keyboard/keyboard_platform.h"
#include "keyboard/x11/x11_keyboard.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
const KeyboardSession X11Session{"xcb"};

class X11KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", server_.Display().c_str(), 1);
        keyboard_ = CreateX11KeyboardBackend(X11Session);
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

// The contract checks the lock keys' toggle bits; on X11 no other key has one.
TEST_F(X11KeyboardTest, OnlyTheLockKeysHaveToggleBits) {
    SetLightsFromOutside(Display(), {true, true, true});
    Table others = Read();
    for (const std::uint8_t key : LockKeys) {
        EXPECT_EQ(others[key], 0x01);
        others[key] = 0;
    }
    EXPECT_EQ(others, Table{}) << "no key is held, no other entry is set";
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

TEST_F(X11KeyboardTest, TheChooserTakesItAndConnectsAtFirstUse) {
    // Counted by the descriptors of this process: a connection is a socket.
    const auto openDescriptors = [] {
        const std::filesystem::directory_iterator descriptors("/proc/self/fd");
        return std::distance(begin(descriptors), end(descriptors));
    };
    const auto before = openDescriptors();
    std::unique_ptr<KeyboardBackend> chosen = CreateNativeKeyboardBackend(X11Session);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->Name(), "X11 display " + Display());
    EXPECT_EQ(openDescriptors(), before) << "connected before the first use";
    Table table{};
    EXPECT_NE(chosen->GetKeyboardState(table), 0);
    EXPECT_EQ(openDescriptors(), before + 1);

    EXPECT_EQ(DescribeKeyboardAccess(X11Session), "Keyboard access: X11 display " + Display());
    auto previous = InstallKeyboardBackend(nullptr);
    EXPECT_EQ(InstallNativeKeyboardBackend(X11Session).Name(), "X11 display " + Display());
    EXPECT_NE(GetKeyboardState(table), 0);
    InstallKeyboardBackend(previous);
}

// Qt reports the platform it runs on; an X server beside a Wayland compositor (Xwayland) has
// lights of its own that the compositor's keyboard does not show.
TEST_F(X11KeyboardTest, ItDoesNotServeAWaylandOrWindowsSession) {
    for (const char* platform : {"wayland", "wayland-egl", "windows"}) {
        SCOPED_TRACE(platform);
        EXPECT_EQ(CreateX11KeyboardBackend({platform}), nullptr);
    }
    for (const char* platform : {"xcb", "offscreen", ""}) {
        SCOPED_TRACE(platform);
        EXPECT_NE(CreateX11KeyboardBackend({platform}), nullptr);
    }
}

// The table operations fail, so that callers report it, and --version says why.
TEST(X11KeyboardStartTest, AServerWithoutXtestOrNoServerServesNothingAndSaysWhy) {
    Table table{};
    {
        XvfbServer withoutXtest({"-extension", "XTEST"});
        setenv("DISPLAY", withoutXtest.Display().c_str(), 1);
        ASSERT_EQ(RunOn(withoutXtest.Display(), "xdpyinfo").find("XTEST"), std::string::npos);
        const std::string why =
            "the X display " + withoutXtest.Display() + " lacks the XTEST extension";
        EXPECT_EQ(DescribeKeyboardAccess(X11Session), "Keyboard access: none (" + why + ")");

        auto previous = InstallKeyboardBackend(nullptr);
        InstallNativeKeyboardBackend(X11Session);
        EXPECT_EQ(GetKeyboardState(table), 0);
        EXPECT_EQ(SetKeyboardState(table), 0);
        EXPECT_EQ(InstalledKeyboardBackend().WhyUnreachable(), why);
        InstallKeyboardBackend(previous);
    }
    {
        // Not the number of a server just stopped: a test running beside this one may already
        // have taken it. No private server of the tests goes this high.
        const std::string display = ":65534";
        setenv("DISPLAY", display.c_str(), 1);
        const std::unique_ptr<KeyboardBackend> backend = CreateX11KeyboardBackend(X11Session);
        ASSERT_NE(backend, nullptr) << "the factory does not connect";
        EXPECT_EQ(backend->GetKeyboardState(table), 0);
        backend->keybd_event(20, 0, 0, 0);
        EXPECT_EQ(backend->WhyUnreachable(), "cannot open the X display " + display);
    }
    unsetenv("DISPLAY");
    EXPECT_EQ(CreateX11KeyboardBackend(X11Session), nullptr);
    EXPECT_EQ(DescribeKeyboardAccess(X11Session),
              "Keyboard access: none (no X11 or Wayland display)");
}

} // namespace
} // namespace glowdance
