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

#include <wayland-client.h>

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

struct org_kde_kwin_fake_input;
struct org_kde_kwin_keystate;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;

namespace glowdance::test {

/// A plain window with the keyboard focus, its default queue dispatched on a thread of its own.
class TestWindow {
public:
    /// Returns once the window has the focus; throws when it gets none.
    explicit TestWindow(const std::string& Socket);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    [[nodiscard]] wl_display* Display() const { return display_; }
    [[nodiscard]] wl_seat* Seat() const { return seat_; }
    /// The window's toplevel surface.
    [[nodiscard]] wl_surface* Surface() const { return surface_; }

private:
    void Dispatch();
    void Stop();
    void Draw();
    struct Listeners;

    wl_display* display_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    int wake_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool focused_ = false;
};

/// KWin's own view of the lock state, and input made as a device of its own; callable from
/// any thread.
class KWinOutside {
public:
    explicit KWinOutside(const std::string& Socket);
    ~KWinOutside();
    KWinOutside(const KWinOutside&) = delete;
    KWinOutside& operator=(const KWinOutside&) = delete;

    /// A press or release of the key with this evdev code; returns once KWin has handled it.
    void Key(std::uint32_t EvdevCode, bool Pressed);
    /// Num Lock, Caps Lock, Scroll Lock as KWin reports them now.
    [[nodiscard]] std::array<bool, 3> Now();

private:
    static void OnStateChanged(void* Data, org_kde_kwin_keystate*, std::uint32_t Key,
                               std::uint32_t State);

    std::mutex mutex_;
    wl_display* display_ = nullptr;
    org_kde_kwin_fake_input* input_ = nullptr;
    org_kde_kwin_keystate* keystate_ = nullptr;
    std::array<bool, 3> locked_{}; // by the protocol's key: caps, num, scroll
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
