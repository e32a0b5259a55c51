// SPDX-License-Identifier: MIT
#include "kwin_desktop.h"

#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace glowdance::test {
namespace {

namespace fs = std::filesystem;

// Brings up a complete KWin desktop for one test and lets the test drive it. KWinDesktop starts
// the bus, then KWin on that bus, then an outside connection that injects keys and reads the lock
// lights, then a focused window whose connection a thread of its own dispatches; after that it
// points the process environment at them. Key events of the fake portal travel through its Forward
// callback into KWinOutside::Key and so into KWin. Calls on the outside connection are serialised
// by a mutex, while the window's thread reports focus changes through a condition variable.
constexpr auto Patience = std::chrono::seconds(10);

fs::path MakeStateFolder() {
    std::string pattern = (fs::temp_directory_path() / "glowdance-state-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no state folder");
    }
    return pattern;
}

} // namespace

TestWindow::TestWindow(const std::string& Socket)
    : connection_(Socket),
      window_(connection_, {.Title = "Keyboard test", .Width = 64, .Height = 64},
              {.Focus = [this](bool Focused) {
                  // mutex_, changed_ and focused_ are declared ahead of window_, so they are
                  // constructed before this callback can run, even during the window's own
                  // construction.
                  std::lock_guard lock(mutex_);
                  focused_ = Focused;
                  changed_.notify_all();
              }}) {
    wake_ = eventfd(0, EFD_CLOEXEC);
    // The default queue is read and dispatched as Qt's event thread and main loop do, leaving
    // any other queue to its owner.
    thread_ = std::thread([this] { connection_.Dispatch([this] { return !stop_; }, wake_); });
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, Patience, [this] { return focused_; })) {
        // The destructor does not run for a constructor that throws, and destroying a joinable
        // std::thread ends the process, so the thread is joined here. The lock goes first, since
        // the thread may need mutex_ in the focus callback before it can finish.
        lock.unlock();
        Stop();
        throw std::runtime_error("the window did not get the keyboard focus");
    }
}

TestWindow::~TestWindow() {
    Stop();
}

void TestWindow::Stop() {
    if (thread_.joinable()) {
        // The flag goes up before the eventfd becomes readable, so a thread woken by it already
        // sees stop_ as true.
        stop_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        // The descriptor is closed after the join, as the thread may use it until then. A second
        // Stop() finds nothing joinable and does nothing.
        thread_.join();
        close(wake_);
    }
}

KWinOutside::KWinOutside(const std::string& Socket)
    : connection_(Socket), input_(connection_, "keyboard tests"), keystate_(connection_) {
    connection_.Roundtrip();
}

void KWinOutside::Key(std::uint32_t EvdevCode, bool Pressed) {
    std::lock_guard lock(mutex_);
    input_.Key(EvdevCode, Pressed);
    connection_.Roundtrip();
}

std::array<bool, 3> KWinOutside::Now() {
    std::lock_guard lock(mutex_);
    connection_.Roundtrip();
    const wayland_test::LockLights lights = keystate_.Lights().value_or(wayland_test::LockLights{});
    return {lights.Num, lights.Caps, lights.Scroll};
}

KWinDesktop::KWinDesktop() : kwin_(bus_.Address(), fs::read_symlink("/proc/self/exe")) {
    // kwin_ has been constructed by now even if the bus gave no address, so the bus is checked
    // first to name the root cause.
    if (bus_.Address().empty()) {
        throw std::runtime_error("the private bus did not start");
    }
    if (!kwin_.Problem().empty()) {
        throw std::runtime_error(kwin_.Problem());
    }
    state_ = MakeStateFolder();
    outside_ = std::make_unique<KWinOutside>(kwin_.Socket());
    window_ = std::make_unique<TestWindow>(kwin_.Socket());
    // The backend finds the portal on the session bus and keeps nothing outside this test.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", kwin_.Socket().c_str(), 1);
}

KWinDesktop::~KWinDesktop() {
    window_.reset();
    // The portal's Forward callback uses outside_, so the portal goes before it.
    portal_.reset();
    outside_.reset();
    std::error_code ignored;
    fs::remove_all(state_, ignored);
}

FakePortal& KWinDesktop::StartPortal(FakePortal::Script Plan) {
    portal_.reset(); // the one before gives up the portal's name first
    Plan.Forward = [this](std::int32_t Code, std::uint32_t State) {
        outside_->Key(static_cast<std::uint32_t>(Code), State != 0);
    };
    portal_ = std::make_unique<FakePortal>(bus_.Address(), std::move(Plan));
    if (!portal_->Ready()) {
        throw std::runtime_error("the fake portal did not start");
    }
    return *portal_;
}

KeyboardSession KWinDesktop::Session(std::function<void()> WhileWaiting) const {
    KeyboardSession session{"wayland", window_->Display(), window_->Seat(),
                            std::move(WhileWaiting)};
    session.WaylandWindowSurface = [surface = window_->Surface()]() -> void* { return surface; };
    return session;
}

bool KWinDesktop::HandleNamesAWindow(const std::string& Handle) {
    const wayland_test::Connection connection(kwin_.Socket());
    auto* importer = connection.Require<zxdg_importer_v2>(zxdg_importer_v2_interface, 1);
    bool destroyed = false;
    static constexpr zxdg_imported_v2_listener Listener{
        [](void* Data, zxdg_imported_v2*) { *static_cast<bool*>(Data) = true; }};
    zxdg_imported_v2* imported = zxdg_importer_v2_import_toplevel(importer, Handle.c_str());
    zxdg_imported_v2_add_listener(imported, &Listener, &destroyed);
    // The listener can set `destroyed` during this round trip. A known handle leaves it false,
    // giving true && !false = true; an unknown one sets it, and a round trip that fails counts as
    // no window either.
    const bool answered = connection.Roundtrip();
    zxdg_imported_v2_destroy(imported);
    zxdg_importer_v2_destroy(importer);
    return answered && !destroyed;
}

bool KWinDesktop::WaitForLights(const std::array<bool, 3>& Wanted) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (outside_->Now() != Wanted) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace glowdance::test
