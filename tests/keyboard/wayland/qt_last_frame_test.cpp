// SPDX-License-Identifier: MIT
// The program's windows on a real compositor (KWin headless) going just as the compositor
// answers their last frame, which Qt 6.4's Wayland windows do not survive now and then (see
// window/qt/last_frame.h): Qt's frame thread, in the handler of a frame's callback, destroys
// that callback, and the window's teardown on the GUI thread destroys it too.
//
// The test makes that moment come every time. Beside the callback that Qt's frame thread
// handles, it asks the compositor for one of its own on the same surface, answered by the same
// frame and handled on the GUI thread, and there it closes the box or the window. And it holds
// Qt's frame thread, once inside its handler, until the GUI thread has destroyed the same
// callback (for a while at most): the two destroys then come in the order that crashes.
#include "tests/keyboard/wayland/kwin_session.h"
#include "tests/keyboard/wayland/private_bus.h"
#include "window/qt/application.h"
#include "window/qt/main_window.h"
#include "window/qt/message_box.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace glowdance {
namespace {

// The frame thread, inside its handler, waits this long at most for the GUI thread: well below
// the time a window waits for its last frame's answer, so that a window that waits for it sees
// it come.
constexpr auto HoldLimit = std::chrono::milliseconds(200);
constexpr auto Patience = std::chrono::seconds(5);
constexpr int Rounds = 5;

// Where the destroys of frame callbacks meet. Armed for one close at a time.
struct Meeting {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::thread::id Gui;
    bool Armed = false;
    wl_proxy* Held = nullptr;    // the callback Qt's frame thread is destroying
    bool DestroyedByGui = false; // the GUI thread destroyed that same callback
};

Meeting& TheMeeting() {
    static Meeting meeting;
    return meeting;
}

using Destroy = void (*)(wl_proxy*);

Destroy RealDestroy() {
    static const auto real = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "wl_proxy_destroy"));
    return real;
}

} // namespace
} // namespace glowdance

// Every wl_proxy_destroy of the process comes here first (the test exports it, so that it
// takes the place of libwayland's own), and goes on to libwayland's unchanged, except where
// Qt's frame thread destroys a frame callback while the meeting is armed: that destroy waits
// until the GUI thread has destroyed the same callback.
extern "C" void wl_proxy_destroy(wl_proxy* Proxy) {
    using namespace glowdance;
    Meeting& meeting = TheMeeting();
    const bool callback = std::strcmp(wl_proxy_get_class(Proxy), "wl_callback") == 0;
    if (callback) {
        std::unique_lock lock(meeting.Mutex);
        if (meeting.Armed && std::this_thread::get_id() != meeting.Gui) {
            meeting.Held = Proxy;
            meeting.Changed.notify_all();
            meeting.Changed.wait_for(lock, HoldLimit, [&] { return meeting.DestroyedByGui; });
            meeting.Armed = false;
        } else if (meeting.Armed && Proxy == meeting.Held) {
            meeting.DestroyedByGui = true;
            meeting.Changed.notify_all();
        }
    }
    RealDestroy()(Proxy);
}

namespace glowdance {
namespace {

class KWinForQt : public ::testing::Environment {
public:
    void SetUp() override {
        kwin_ = std::make_unique<test::KWinSession>(
            bus_.Address(), std::filesystem::read_symlink("/proc/self/exe"));
        ASSERT_EQ(kwin_->Problem(), "");
        setenv("WAYLAND_DISPLAY", kwin_->Socket().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        application_ = std::make_unique<Application>(argc_, argv_);
        TheMeeting().Gui = std::this_thread::get_id();
    }
    void TearDown() override {
        application_.reset();
        kwin_.reset();
    }

private:
    test::PrivateBus bus_;
    std::unique_ptr<test::KWinSession> kwin_;
    std::unique_ptr<Application> application_;
    int argc_ = 1;
    char program_[10] = "glowdance";
    char* argv_[2] = {program_, nullptr};
};

struct Closed {
    bool FrameThreadWasInItsHandler = false;
    bool CloseRan = false;
};

// Draws a frame of `Window` and runs `Close` on the GUI thread as the compositor answers it,
// once Qt's frame thread is inside the handler of its callback for that frame.
Closed CloseAsTheLastFrameIsAnswered(QWidget& Window, std::function<void()> Close) {
    auto* surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface",
                                                                            Window.windowHandle()));
    Closed closed;
    if (surface == nullptr) {
        return closed;
    }
    struct Pending {
        std::function<void()> Close;
        Closed& Result;
    } pending{std::move(Close), closed};
    static constexpr wl_callback_listener Listener{[](void* Data, wl_callback* Callback,
                                                      std::uint32_t) {
        wl_callback_destroy(Callback);
        auto& self = *static_cast<Pending*>(Data);
        Meeting& meeting = TheMeeting();
        {
            std::unique_lock lock(meeting.Mutex);
            self.Result.FrameThreadWasInItsHandler =
                meeting.Changed.wait_for(lock, Patience, [&] { return meeting.Held != nullptr; });
        }
        self.Close();
        self.Result.CloseRan = true;
    }};
    {
        std::lock_guard lock(TheMeeting().Mutex);
        TheMeeting().Armed = true;
        TheMeeting().Held = nullptr;
        TheMeeting().DestroyedByGui = false;
    }
    // On the surface's queue, the default one, which Qt dispatches on the GUI thread.
    wl_callback* callback = wl_surface_frame(surface);
    wl_callback_add_listener(callback, &Listener, &pending);
    Window.repaint(); // the frame that both callbacks wait for
    static_cast<void>(
        QTest::qWaitFor([&] { return closed.CloseRan; }, 2 * Patience.count() * 1000));
    std::lock_guard lock(TheMeeting().Mutex);
    TheMeeting().Armed = false;
    return closed;
}

TEST(QtLastFrame, AMessageBoxAnsweredAsItsLastFrameIsAnsweredGoesCleanly) {
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ProgramMessageBox box(QMessageBox::NoIcon, QStringLiteral("Glowdance"),
                              QStringLiteral("Round %1").arg(round), QMessageBox::Ok);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const Closed closed = CloseAsTheLastFrameIsAnswered(box, [&] { box.done(0); });
        ASSERT_TRUE(closed.CloseRan);
        EXPECT_TRUE(closed.FrameThreadWasInItsHandler) << "the moment did not come";
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(QtLastFrame, TheWindowClosedAsItsLastFrameIsAnsweredGoesCleanly) {
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        frmKeys window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const Closed closed = CloseAsTheLastFrameIsAnswered(window, [&] { window.close(); });
        ASSERT_TRUE(closed.CloseRan);
        EXPECT_TRUE(closed.FrameThreadWasInItsHandler) << "the moment did not come";
        EXPECT_FALSE(window.isVisible());
    }
}

} // namespace
} // namespace glowdance

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new glowdance::KWinForQt);
    return RUN_ALL_TESTS();
}
