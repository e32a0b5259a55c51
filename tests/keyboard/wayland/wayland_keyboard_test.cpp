// SPDX-License-Identifier: MIT
// The Wayland backend's own ways of failing and waiting, on a KWin of the test's own: a portal
// that refuses, lacks the keyboard or is not there fails every read and presses nothing; the
// question is asked at the first read only, and waiting for its answer keeps calling back.
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "keyboard/wayland/wayland_keyboard.h"
#include "tests/keyboard/wayland/kwin_desktop.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace glowdance {
namespace {

using test::FakePortal;
using Table = std::array<std::uint8_t, 256>;
using Lights = std::array<bool, 3>;

const std::vector<std::string> FullRequest{"CreateSession", "SelectDevices", "Start"};

void Tap(KeyboardBackend& Backend, std::uint8_t Key) {
    Backend.keybd_event(Key, 0, 0, 0);
    Backend.keybd_event(Key, 0, KEYEVENTF_KEYUP, 0);
}

TEST(WaylandKeyboard, WithoutAPortalKeyboardEveryReadFailsAndNothingIsPressed) {
    struct Case {
        const char* Name;
        std::optional<FakePortal::Script> Portal; // none: no portal on the bus at all
        bool ToldBeforeAsking;                    // whether the reason shows without a question
        std::string Reason;
    };
    FakePortal::Script refused;
    refused.StartResponse = 1;
    FakePortal::Script notGranted;
    notGranted.SelectResponse = 2;
    FakePortal::Script pointerOnly;
    pointerOnly.DeviceTypes = 2;
    const std::vector<Case> cases{
        {"no portal", std::nullopt, true, "the desktop portal offers no remote desktop"},
        {"pointer only", pointerOnly, true, "the desktop portal offers no keyboard"},
        {"refused", refused, false, "the user refused the keyboard"},
        {"not granted", notGranted, false, "the keyboard was not granted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::KWinDesktop desktop;
        if (c.Portal) {
            desktop.StartPortal(*c.Portal);
        }
        desktop.Outside().Key(69, true); // Num Lock on, so that a wrong toggle would show
        desktop.Outside().Key(69, false);
        ASSERT_TRUE(desktop.WaitForLights({true, false, false}));
        const auto asked = [&] {
            return c.Portal ? desktop.Portal().Seen().Calls : std::vector<std::string>{};
        };

        std::unique_ptr<KeyboardBackend> backend = CreateWaylandKeyboardBackend(desktop.Session());
        ASSERT_NE(backend, nullptr);
        const std::string before = backend->WhyUnreachable();
        if (c.ToldBeforeAsking) {
            EXPECT_NE(before.find(c.Reason), std::string::npos) << before;
        } else {
            EXPECT_EQ(before, "") << "a refusal is known only once the user was asked";
        }
        EXPECT_TRUE(asked().empty()) << "nothing is asked before the first read";

        Table table{};
        EXPECT_EQ(backend->GetKeyboardState(table), 0);
        EXPECT_EQ(backend->SetKeyboardState(table), 0);
        Tap(*backend, 144);
        Tap(*backend, 20);
        EXPECT_EQ(backend->GetKeyboardState(table), 0);
        EXPECT_NE(backend->WhyUnreachable().find(c.Reason), std::string::npos)
            << backend->WhyUnreachable();
        if (c.Portal) {
            EXPECT_TRUE(desktop.Portal().Seen().Keycodes.empty());
            EXPECT_LE(asked().size(), FullRequest.size()) << "asked once, not at every read";
        }
        EXPECT_EQ(desktop.Outside().Now(), (Lights{true, false, false})) << "no light moved";

        // What the show sees: its first read reports the failure, error 12345.
        auto previous = InstallKeyboardBackend(std::move(backend));
        try {
            (void)KeyboardIO().KeyPressed(144);
            ADD_FAILURE() << "the read succeeded";
        } catch (const AppError& error) {
            EXPECT_EQ(error.Number(), 12345);
            EXPECT_EQ(error.Description(), "Could not read key states!");
        }
        InstallKeyboardBackend(previous); // the backend goes before its display
    }
}

TEST(WaylandKeyboard, TheFirstReadAsksOnceAndKeepsCallingBackUntilTheAnswer) {
    test::KWinDesktop desktop;
    FakePortal::Script held;
    held.HoldStart = true;
    FakePortal& portal = desktop.StartPortal(held);
    int callbacks = 0;
    std::unique_ptr<KeyboardBackend> backend = CreateWaylandKeyboardBackend(desktop.Session([&] {
        // The person answers after the window was kept answering for a while.
        if (++callbacks == 5) {
            portal.Answer();
        }
    }));
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->WhyUnreachable(), "");
    EXPECT_TRUE(portal.Seen().Calls.empty());

    Table table{};
    ASSERT_NE(backend->GetKeyboardState(table), 0) << backend->WhyUnreachable();
    EXPECT_GE(callbacks, 5) << "the wait called back until the answer came";
    EXPECT_EQ(table[144], 0);
    EXPECT_EQ(portal.Seen().Calls, FullRequest);

    // The session is kept: the next presses and reads ask nothing more.
    Tap(*backend, 144);
    ASSERT_TRUE(desktop.WaitForLights({true, false, false}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(backend->GetKeyboardState(table), 0);
    }
    EXPECT_EQ(table[144], 1);
    Tap(*backend, 144);
    ASSERT_TRUE(desktop.WaitForLights({false, false, false}));
    EXPECT_EQ(portal.Seen().Calls, FullRequest);
    const std::vector<FakePortal::Keycode> pressed{{69, 1}, {69, 0}, {69, 1}, {69, 0}};
    EXPECT_EQ(portal.Seen().Keycodes, pressed);

    // Revoked by the desktop: from then on reads fail instead of pretending.
    portal.CloseSession();
    bool failed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!failed && std::chrono::steady_clock::now() < deadline) {
        failed = backend->GetKeyboardState(table) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(failed) << "a read after the portal ended the session";
    EXPECT_EQ(portal.Seen().Calls, FullRequest) << "and the user is not asked again";
}

} // namespace
} // namespace glowdance
