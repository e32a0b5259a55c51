// SPDX-License-Identifier: MIT
// The Qt window in a Wayland session of the test's own (KWin headless, a fake portal whose
// presses KWin takes as real input): Qt runs on Wayland, the frontend hands its display to the
// chooser, which picks the Wayland backend, and a click plays the show on KWin's lights.
#include "keyboard/keyboard_chooser.h"
#include "keyboard/keyboard_platform.h"
#include "tests/keyboard/wayland/kwin_desktop.h"
#include "window/qt/application.h"
#include "window/qt/main_window.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace glowdance {
namespace {

using test::FakePortal;

// One Wayland session and one application object for all tests, started only when tests run.
class WaylandSession : public ::testing::Environment {
public:
    void SetUp() override {
        desktop_ = std::make_unique<test::KWinDesktop>();
        desktop_->StartPortal();
        unsetenv("QT_QPA_PLATFORM");
        setenv("DISPLAY", ":0", 1); // an X server beside it must not win
        PreferWaylandInWaylandSessions();
        application_ = std::make_unique<Application>(argc_, argv_);
    }
    void TearDown() override {
        InstallKeyboardBackend(nullptr); // the backend goes before the display it uses
        application_.reset();
        desktop_.reset();
    }

    static test::KWinDesktop& Desktop() { return *desktop_; }

private:
    static inline std::unique_ptr<test::KWinDesktop> desktop_;
    std::unique_ptr<Application> application_;
    int argc_ = 1;
    char program_[10] = "glowdance";
    char* argv_[2] = {program_, nullptr};
};

TEST(QtOnWayland, TheWindowRunsOnWaylandAndItsDisplayGoesToTheWaylandBackend) {
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland;xcb");
    EXPECT_TRUE(QGuiApplication::platformName().startsWith("wayland"));

    const KeyboardSession session = ToolkitKeyboardSession();
    EXPECT_EQ(session.Platform, "wayland");
    EXPECT_NE(session.WaylandDisplay, nullptr);
    EXPECT_NE(session.WaylandSeat, nullptr);
    EXPECT_TRUE(session.WhileWaiting);

    // --version tells the same before any window exists, asking the user nothing: the portal
    // only makes a session that is closed at once.
    EXPECT_EQ(DescribeKeyboardAccess(KeyboardSessionFromEnvironment()),
              "Keyboard access: Wayland display " + std::string(std::getenv("WAYLAND_DISPLAY")) +
                  ", keys pressed through the desktop portal");
    const FakePortal::Record seen = WaylandSession::Desktop().Portal().Seen();
    EXPECT_EQ(seen.Calls, std::vector<std::string>{"CreateSession"});
    EXPECT_TRUE(seen.SessionClosed);
}

TEST(QtOnWayland, AClickPlaysTheShowOnTheSessionsLightsAndPutsThemBack) {
    test::KWinDesktop& desktop = WaylandSession::Desktop();
    desktop.Outside().Key(58, true); // Caps Lock on before the show
    desktop.Outside().Key(58, false);
    ASSERT_TRUE(desktop.WaitForLights({false, true, false}));

    ASSERT_TRUE(InstallNativeKeyboardBackend(ToolkitKeyboardSession())
                    .Name()
                    .starts_with("Wayland display"));
    frmKeys window;
    window.show();
    // Activation is not for a client to see on Wayland; the first read waits for the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton); // returns after the show

    ASSERT_TRUE(desktop.WaitForLights({false, true, false})) << "every light as it began";
    ASSERT_TRUE(
        desktop.Portal().WaitFor([](const auto& seen) { return seen.Keycodes.size() >= 148; }));
    std::map<int, int> presses;
    std::map<int, int> releases;
    for (const FakePortal::Keycode& key : desktop.Portal().Seen().Keycodes) {
        ++(key.State != 0 ? presses : releases)[key.Code];
    }
    // 26 pairs for Num Lock, 24 for Caps Lock and 24 for Scroll Lock, as for any start.
    const std::map<int, int> pairs{{69, 26}, {58, 24}, {70, 24}};
    EXPECT_EQ(presses, pairs);
    EXPECT_EQ(releases, pairs);
}

} // namespace
} // namespace glowdance

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new glowdance::WaylandSession);
    return RUN_ALL_TESTS();
}
