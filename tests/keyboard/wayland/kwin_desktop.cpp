// SPDX-License-Identifier: MIT
#include "kwin_desktop.h"

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace glowdance::test {
namespace {

namespace fs = std::filesystem;

constexpr auto Patience = std::chrono::seconds(10);

// Binds the first global of `Interface`, at most at `Version`.
struct Binder {
    const wl_interface* Interface;
    std::uint32_t Version;
    void* Bound = nullptr;
};

void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface,
              std::uint32_t Version) {
    for (Binder* binder = static_cast<Binder*>(Data); binder->Interface != nullptr; ++binder) {
        if (binder->Bound == nullptr && std::strcmp(Interface, binder->Interface->name) == 0) {
            binder->Bound = wl_registry_bind(Registry, Name, binder->Interface,
                                             std::min(Version, binder->Version));
        }
    }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

// Connects and binds the globals of `Binders` (ended by one without an interface).
wl_display* ConnectAndBind(const std::string& Socket, Binder* Binders) {
    wl_display* display = wl_display_connect(Socket.c_str());
    if (display == nullptr) {
        throw std::runtime_error("cannot connect to " + Socket);
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, Binders);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    for (Binder* binder = Binders; binder->Interface != nullptr; ++binder) {
        if (binder->Bound == nullptr) {
            wl_display_disconnect(display);
            throw std::runtime_error(std::string("the compositor does not offer ") +
                                     binder->Interface->name);
        }
    }
    return display;
}

fs::path MakeStateFolder() {
    std::string pattern = (fs::temp_directory_path() / "glowdance-state-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no state folder");
    }
    return pattern;
}

} // namespace

struct TestWindow::Listeners {
    static TestWindow& Self(void* Data) { return *static_cast<TestWindow*>(Data); }

    static void OnPing(void*, xdg_wm_base* Base, std::uint32_t Serial) {
        xdg_wm_base_pong(Base, Serial);
    }
    static void OnConfigure(void* Data, xdg_surface* Surface, std::uint32_t Serial) {
        TestWindow& self = Self(Data);
        xdg_surface_ack_configure(Surface, Serial);
        if (self.buffer_ == nullptr) {
            self.Draw();
        }
        wl_surface_commit(self.surface_);
    }
    static void OnCapabilities(void* Data, wl_seat* Seat, std::uint32_t Capabilities) {
        TestWindow& self = Self(Data);
        if ((Capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && self.keyboard_ == nullptr) {
            self.keyboard_ = wl_seat_get_keyboard(Seat);
            wl_keyboard_add_listener(self.keyboard_, &Keyboard, Data);
        }
    }
    static void OnSeatName(void*, wl_seat*, const char*) {}
    static void OnKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t Fd, std::uint32_t) {
        close(Fd);
    }
    static void OnEnter(void* Data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
        TestWindow& self = Self(Data);
        std::lock_guard lock(self.mutex_);
        self.focused_ = true;
        self.changed_.notify_all();
    }
    static void OnLeave(void* Data, wl_keyboard*, std::uint32_t, wl_surface*) {
        TestWindow& self = Self(Data);
        std::lock_guard lock(self.mutex_);
        self.focused_ = false;
    }
    static void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t) {}
    static void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t) {}
    static void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr xdg_wm_base_listener WmBase{OnPing};
    static constexpr xdg_surface_listener XdgSurface{OnConfigure};
    static constexpr wl_seat_listener Seat{OnCapabilities, OnSeatName};
    static constexpr wl_keyboard_listener Keyboard{OnKeymap, OnEnter,     OnLeave,
                                                   OnKey,    OnModifiers, OnRepeatInfo};
};

TestWindow::TestWindow(const std::string& Socket) {
    std::array<Binder, 5> binders{{{&wl_compositor_interface, 4},
                                   {&wl_shm_interface, 1},
                                   {&xdg_wm_base_interface, 1},
                                   {&wl_seat_interface, 5},
                                   {nullptr, 0}}};
    display_ = ConnectAndBind(Socket, binders.data());
    compositor_ = static_cast<wl_compositor*>(binders[0].Bound);
    shm_ = static_cast<wl_shm*>(binders[1].Bound);
    wmBase_ = static_cast<xdg_wm_base*>(binders[2].Bound);
    seat_ = static_cast<wl_seat*>(binders[3].Bound);
    xdg_wm_base_add_listener(wmBase_, &Listeners::WmBase, this);
    wl_seat_add_listener(seat_, &Listeners::Seat, this);

    surface_ = wl_compositor_create_surface(compositor_);
    xdgSurface_ = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
    xdg_surface_add_listener(xdgSurface_, &Listeners::XdgSurface, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_set_title(toplevel_, "Keyboard test");
    wl_surface_commit(surface_);

    wake_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Dispatch(); });
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, Patience, [this] { return focused_; })) {
        lock.unlock();
        Stop();
        throw std::runtime_error("the window did not get the keyboard focus");
    }
}

TestWindow::~TestWindow() {
    Stop();
    if (keyboard_ != nullptr) {
        wl_keyboard_release(keyboard_);
    }
    if (buffer_ != nullptr) {
        wl_buffer_destroy(buffer_);
    }
    xdg_toplevel_destroy(toplevel_);
    xdg_surface_destroy(xdgSurface_);
    wl_surface_destroy(surface_);
    wl_seat_release(seat_);
    xdg_wm_base_destroy(wmBase_);
    wl_shm_destroy(shm_);
    wl_compositor_destroy(compositor_);
    wl_display_disconnect(display_);
}

// Reads and dispatches the default queue as Qt's event thread and main loop do, leaving any
// other queue to its owner.
void TestWindow::Dispatch() {
    while (!stop_) {
        while (wl_display_prepare_read(display_) != 0) {
            wl_display_dispatch_pending(display_);
        }
        wl_display_flush(display_);
        std::array<pollfd, 2> fds{{{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) > 0 && (fds[0].revents & POLLIN) != 0) {
            if (wl_display_read_events(display_) != 0) {
                return;
            }
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) {
            return;
        }
    }
}

void TestWindow::Stop() {
    if (thread_.joinable()) {
        stop_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        thread_.join();
        close(wake_);
    }
}

void TestWindow::Draw() {
    constexpr int width = 64;
    constexpr int height = 64;
    constexpr int stride = width * 4;
    constexpr int size = stride * height;
    const int fd = memfd_create("glowdance-test-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return;
    }
    if (void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        pixels != MAP_FAILED) {
        std::memset(pixels, 0x80, size);
        munmap(pixels, size);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, size);
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(surface_, buffer_, 0, 0);
    wl_surface_damage(surface_, 0, 0, width, height);
}

KWinOutside::KWinOutside(const std::string& Socket) {
    std::array<Binder, 3> binders{{{&org_kde_kwin_fake_input_interface, 4},
                                   {&org_kde_kwin_keystate_interface, 4},
                                   {nullptr, 0}}};
    display_ = ConnectAndBind(Socket, binders.data());
    input_ = static_cast<org_kde_kwin_fake_input*>(binders[0].Bound);
    keystate_ = static_cast<org_kde_kwin_keystate*>(binders[1].Bound);
    org_kde_kwin_fake_input_authenticate(input_, "Glowdance tests", "keyboard tests");
    static constexpr org_kde_kwin_keystate_listener listener{OnStateChanged};
    org_kde_kwin_keystate_add_listener(keystate_, &listener, this);
    org_kde_kwin_keystate_fetchStates(keystate_);
    wl_display_roundtrip(display_);
}

KWinOutside::~KWinOutside() {
    org_kde_kwin_keystate_destroy(keystate_);
    org_kde_kwin_fake_input_destroy(input_);
    wl_display_disconnect(display_);
}

void KWinOutside::Key(std::uint32_t EvdevCode, bool Pressed) {
    std::lock_guard lock(mutex_);
    org_kde_kwin_fake_input_keyboard_key(input_, EvdevCode, Pressed ? 1 : 0);
    wl_display_roundtrip(display_);
}

std::array<bool, 3> KWinOutside::Now() {
    std::lock_guard lock(mutex_);
    wl_display_roundtrip(display_);
    return {locked_[ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK], locked_[ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK],
            locked_[ORG_KDE_KWIN_KEYSTATE_KEY_SCROLLLOCK]};
}

void KWinOutside::OnStateChanged(void* Data, org_kde_kwin_keystate*, std::uint32_t Key,
                                 std::uint32_t State) {
    auto& self = *static_cast<KWinOutside*>(Data);
    if (Key < self.locked_.size()) {
        self.locked_[Key] = State == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
    }
}

KWinDesktop::KWinDesktop() : kwin_(bus_.Address(), fs::read_symlink("/proc/self/exe")) {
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
    Binder binders[] = {{&zxdg_importer_v2_interface, 1}, {nullptr, 0}};
    wl_display* display = ConnectAndBind(kwin_.Socket(), binders);
    auto* importer = static_cast<zxdg_importer_v2*>(binders[0].Bound);
    bool destroyed = false;
    static constexpr zxdg_imported_v2_listener Listener{
        [](void* Data, zxdg_imported_v2*) { *static_cast<bool*>(Data) = true; }};
    zxdg_imported_v2* imported = zxdg_importer_v2_import_toplevel(importer, Handle.c_str());
    zxdg_imported_v2_add_listener(imported, &Listener, &destroyed);
    const bool answered = wl_display_roundtrip(display) >= 0;
    zxdg_imported_v2_destroy(imported);
    zxdg_importer_v2_destroy(importer);
    wl_display_disconnect(display);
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
