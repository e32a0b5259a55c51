// SPDX-License-Identifier: MIT
// The X11 backend beside a Wayland session: Xwayland's lock state is not the session's, so the
// backend refuses it, fails its reads and presses nothing, and says why.
#include "keyboard/keyboard_platform.h"
#include "keyboard/x11/x11_keyboard.h"
#include "tests/keyboard/wayland/kwin_desktop.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace glowdance {
namespace {

TEST(X11OnXwayland, TheX11BackendRefusesXwaylandAndPressesNothing) {
    test::PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty());
    test::KWinSession kwin(bus.Address(), std::filesystem::read_symlink("/proc/self/exe"), true);
    ASSERT_EQ(kwin.Problem(), "");
    const std::string display = kwin.XDisplay();
    ASSERT_FALSE(display.empty()) << "KWin started no Xwayland";
    test::KWinOutside outside(kwin.Socket());

    setenv("DISPLAY", display.c_str(), 1);
    std::unique_ptr<KeyboardBackend> backend = CreateX11KeyboardBackend({"xcb"});
    ASSERT_NE(backend, nullptr) << "the backend connects at its first use";
    std::array<std::uint8_t, 256> table{};
    EXPECT_EQ(backend->GetKeyboardState(table), 0);
    EXPECT_EQ(backend->WhyUnreachable(),
              "the X display " + display +
                  " is Xwayland, whose lock state is its own and not the Wayland session's");
    backend->keybd_event(20, 0, 0, 0);
    backend->keybd_event(20, 0, KEYEVENTF_KEYUP, 0);
    backend.reset();
    // A press would have reached KWin by the time another client's round trip returns.
    EXPECT_EQ(outside.Now(), (std::array<bool, 3>{false, false, false}));
}

} // namespace
} // namespace glowdance
