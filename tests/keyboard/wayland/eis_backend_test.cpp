// SPDX-License-Identifier: MIT
// The Wayland backend with its presses over EIS, on KWin with a fake portal that hands out
// connections to an EIS server of the tests' own.
#include "keyboard/keyboard_platform.h"
#include "keyboard/wayland/wayland_keyboard.h"
#include "tests/keyboard/wayland/kwin_desktop.h"
#include "tests/keyboard/wayland/test_eis_server.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace glowdance {
namespace {

using test::TestEisServer;
using Key = TestEisServer::Key;
using test::Eventually;

bool HasSeen(const TestEisServer& Server, const std::vector<Key>& Keys) {
    return Server.WaitFor([&Keys](const TestEisServer::Record& Seen) { return Seen.Keys == Keys; });
}

test::FakePortal::Script PortalTo(TestEisServer& Server) {
    test::FakePortal::Script plan;
    plan.Version = 2;
    plan.EisSocket = [&Server] { return Server.AddClient(); };
    return plan;
}

// The portal leaves between a key's press and its release, the EIS connection staying: the
// release still goes through that connection, whether it comes next or a new session is had
// first, so that the compositor does not go on holding the key for that connection's device and
// count the next session's press of it as a second one.
TEST(WaylandKeyboardOverEis, AKeyHeldAsThePortalLeavesIsReleasedThroughItsConnection) {
    for (const bool newSessionFirst : {false, true}) {
        SCOPED_TRACE(newSessionFirst ? "a new session before the release" : "the release next");
        test::KWinDesktop desktop;
        TestEisServer first;
        TestEisServer second;
        test::FakePortal& portal = desktop.StartPortal(PortalTo(first));
        const std::unique_ptr<KeyboardBackend> backend =
            CreateWaylandKeyboardBackend(desktop.Session());
        ASSERT_NE(backend, nullptr);
        std::array<std::uint8_t, 256> table{};
        ASSERT_NE(backend->GetKeyboardState(table), 0) << backend->LastProblem();

        backend->keybd_event(VK_CAPITAL, 0, 0, 0);
        ASSERT_TRUE(HasSeen(first, {{58, true, true}}));
        EXPECT_EQ(portal.Seen().Keycodes.size(), 0U) << "the press went through D-Bus";
        portal.Vanish();
        ASSERT_TRUE(Eventually([&] { return !backend->WhyKeyEventsLost().empty(); }));
        if (newSessionFirst) {
            desktop.StartPortal(PortalTo(second));
            ASSERT_NE(backend->GetKeyboardState(table), 0) << backend->LastProblem();
        }
        backend->keybd_event(VK_CAPITAL, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_TRUE(HasSeen(first, {{58, true, true}, {58, false, true}}));
        // The portal now on the bus: the first, or the one that made the new session.
        EXPECT_EQ(desktop.Portal().Seen().Keycodes.size(), 0U) << "the release went through D-Bus";
        if (!newSessionFirst) {
            // A key not held is not released, nor is anything pressed, without a session.
            backend->keybd_event(VK_NUMLOCK, 0, 0, 0);
            backend->keybd_event(VK_NUMLOCK, 0, KEYEVENTF_KEYUP, 0);
            backend->Sleep(10); // its round trip over the connection makes sure of what went
            EXPECT_EQ(first.Seen().Keys.size(), 2U);
        }
    }
}

// A key over EIS returns once sent; a read waits until the compositor has answered for every
// key before it, so that what it shows follows them, and tells a compositor that stopped
// answering as a lost session.
TEST(WaylandKeyboardOverEis, AReadWaitsForTheCompositorToHaveTheKeysSentBeforeIt) {
    test::KWinDesktop desktop;
    TestEisServer server;
    desktop.StartPortal(PortalTo(server));
    const std::unique_ptr<KeyboardBackend> backend =
        CreateWaylandKeyboardBackend(desktop.Session());
    ASSERT_NE(backend, nullptr);
    std::array<std::uint8_t, 256> table{};
    ASSERT_NE(backend->GetKeyboardState(table), 0) << backend->LastProblem();
    server.Freeze();
    backend->keybd_event('A', 0, 0, 0);
    backend->keybd_event('A', 0, KEYEVENTF_KEYUP, 0);
    EXPECT_TRUE(backend->WhyKeyEventsLost().empty()) << "sent, and not yet due";
    static_cast<void>(backend->GetKeyboardState(table));
    EXPECT_NE(backend->WhyKeyEventsLost().find("did not answer a round trip"), std::string::npos)
        << backend->WhyKeyEventsLost();
    server.Thaw();
    EXPECT_TRUE(HasSeen(server, {{30, true, true}, {30, false, true}}));
}

} // namespace
} // namespace glowdance
