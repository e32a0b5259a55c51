// SPDX-License-Identifier: MIT
// A desktop of the test's own for the Wayland backend: KWin started headless on a private bus,
// a window that has the keyboard focus (dispatched on a thread, as a toolkit would), KWin's own
// view of the lock state and input made from outside, and a fake desktop portal whose presses
// KWin takes as real input.
#pragma once

#include "keyboard/keyboard_session.h"
#include "tests/keyboard/wayland/fake_portal.h"
#include "tests/keyboard/wayland/kwin_session.h"
#include "tests/keyboard/wayland/private_bus.h"
#include "tests/support/wayland_client/connection.h"
#include "tests/support/wayland_client/focus_window.h"
#include "tests/support/wayland_client/kwin_protocols.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace glowdance::test {

/// Waits ten seconds at most for `Condition`, asking it every few milliseconds.
template <typename Condition> bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// A plain window with the keyboard focus, its default queue dispatched on a thread of its own.
class TestWindow {
public:
    /// Returns once the window has the focus; throws when it gets none.
    explicit TestWindow(const std::string& Socket);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    [[nodiscard]] wl_display* Display() const { return connection_.Display(); }
    [[nodiscard]] wl_seat* Seat() const { return window_.Seat(); }
    /// The window's toplevel surface.
    [[nodiscard]] wl_surface* Surface() const { return window_.Surface(); }

private:
    void Stop();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool focused_ = false;
    wayland_test::Connection connection_;
    wayland_test::FocusWindow window_;
    int wake_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

/// KWin's own view of the lock state, and input made as a device of its own; callable from
/// any thread.
class KWinOutside {
public:
    explicit KWinOutside(const std::string& Socket);

    /// A press or release of the key with this evdev code; returns once KWin has handled it.
    void Key(std::uint32_t EvdevCode, bool Pressed);
    /// Num Lock, Caps Lock, Scroll Lock as KWin reports them now.
    [[nodiscard]] std::array<bool, 3> Now();

private:
    std::mutex mutex_;
    wayland_test::Connection connection_;
    wayland_test::KWinFakeInput input_;
    wayland_test::KWinKeystate keystate_;
};

/// All of the above in one, for one test. Throws std::runtime_error when it cannot start.
class KWinDesktop {
public:
    KWinDesktop();
    ~KWinDesktop();
    KWinDesktop(const KWinDesktop&) = delete;
    KWinDesktop& operator=(const KWinDesktop&) = delete;

    /// Puts a fake portal on the bus; its presses go on to KWin.
    FakePortal& StartPortal(FakePortal::Script Plan = {});
    [[nodiscard]] FakePortal& Portal() { return *portal_; }
    KWinOutside& Outside() { return *outside_; }
    /// The session as the toolkit of the window would describe it.
    [[nodiscard]] KeyboardSession Session(std::function<void()> WhileWaiting = {}) const;
    /// The user's state folder (XDG_STATE_HOME) during the test.
    [[nodiscard]] const std::filesystem::path& StateFolder() const { return state_; }
    /// Waits until KWin shows these lights (Num, Caps, Scroll), ten seconds at most.
    bool WaitForLights(const std::array<bool, 3>& Wanted);
    /// Whether another program, importing `Handle` through xdg-foreign, finds a window that KWin
    /// knows under it (an unknown handle is destroyed at once).
    bool HandleNamesAWindow(const std::string& Handle);

private:
    PrivateBus bus_;
    KWinSession kwin_;
    std::filesystem::path state_;
    std::unique_ptr<KWinOutside> outside_;
    std::unique_ptr<FakePortal> portal_;
    std::unique_ptr<TestWindow> window_;
};

} // namespace glowdance::test
