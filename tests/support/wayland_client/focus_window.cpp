// SPDX-License-Identifier: MIT
#include "tests/support/wayland_client/focus_window.h"

#include "xdg-shell-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace glowdance::wayland_test {
namespace {

// The window's picture: one grey rectangle in shared memory.
wl_buffer* MakeBuffer(wl_shm* Shm, int Width, int Height) {
    // XRGB8888 takes four bytes per pixel: a window of 320 by 200 has a stride of 1280 and a size
    // of 256000 bytes.
    const int stride = Width * 4;
    const int size = stride * Height;
    const int fd = memfd_create("wayland-test-window", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, size) < 0) {
        close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // The same value in every byte gives equal red, green and blue, hence grey; the fourth byte is
    // ignored in this format.
    std::memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, Width, Height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicates the descriptor for
    // sending, so both can be let go at once.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Destroys a proxy that was made, and forgets it.
template <typename Proxy> void Destroy(Proxy*& Made, void (*Destroyer)(Proxy*)) {
    if (Made != nullptr) {
        Destroyer(Made);
        Made = nullptr;
    }
}

} // namespace

// The C callbacks for the window's proxies. libwayland passes back the pointer given when the
// listener was added, which is the window itself. It calls through these tables without checking
// for null, so even events of no interest need an empty function when the bound version can send
// them.
struct FocusWindow::Listeners {
    static FocusWindow& Self(void* Data) { return *static_cast<FocusWindow*>(Data); }

    static void OnPing(void*, xdg_wm_base* Base, std::uint32_t Serial) {
        // A client that leaves pings unanswered may be treated as hung by the compositor.
        xdg_wm_base_pong(Base, Serial);
    }
    static void OnConfigure(void* Data, xdg_surface* Surface, std::uint32_t Serial) {
        FocusWindow& self = Self(Data);
        xdg_surface_ack_configure(Surface, Serial);
        // The picture may be attached only after the first configure has been acknowledged;
        // attaching it earlier is a protocol error. Later configures keep the same buffer, as the
        // window ignores suggested sizes.
        if (!self.configured_) {
            self.configured_ = true;
            wl_surface_attach(self.surface_, self.buffer_, 0, 0);
            wl_surface_damage(self.surface_, 0, 0, self.look_.Width, self.look_.Height);
        }
        // The acknowledgement takes effect with a commit, so one follows each configure, even when
        // no new content is attached.
        wl_surface_commit(self.surface_);
    }
    static void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
    static void OnToplevelClose(void*, xdg_toplevel*) {}

    static void OnCapabilities(void* Data, wl_seat*, std::uint32_t Capabilities) {
        Self(Data).Devices(Capabilities);
    }
    static void OnSeatName(void*, wl_seat*, const char*) {}

    static void OnKeymap(void* Data, wl_keyboard*, std::uint32_t Format, std::int32_t Fd,
                         std::uint32_t Size) {
        FocusWindow& self = Self(Data);
        // Other formats leave the current keymap and state as they are.
        if (Format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && self.context_) {
            void* text = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
            if (text != MAP_FAILED) {
                self.keymap_.reset(xkb_keymap_new_from_string(
                    self.context_.get(), static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                    XKB_KEYMAP_COMPILE_NO_FLAGS));
                munmap(text, Size);
                // The state belongs to the new keymap, so it is rebuilt with no modifiers set
                // until the next modifiers event. When the text does not compile, the state
                // becomes null and Locks reports nothing.
                self.state_.reset(self.keymap_ ? xkb_state_new(self.keymap_.get()) : nullptr);
            }
        }
        // The descriptor is the client's to close on every path; otherwise each keymap event would
        // leak one.
        close(Fd);
    }
    // The locks come in a modifiers event; mutter 43 sends it just before the enter, others
    // just after.
    static void OnEnter(void* Data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
        Self(Data).Focus(true);
    }
    static void OnLeave(void* Data, wl_keyboard*, std::uint32_t, wl_surface*) {
        Self(Data).Focus(false);
    }
    static void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t) {}
    static void OnModifiers(void* Data, wl_keyboard*, std::uint32_t, std::uint32_t Depressed,
                            std::uint32_t Latched, std::uint32_t Locked, std::uint32_t Group) {
        FocusWindow& self = Self(Data);
        // Without a usable keymap there is nothing to update, but the callback below still tells
        // that an event came.
        if (self.state_) {
            // The compositor sends the masks ready-made, so key events need no tracking. The two
            // zeros are the depressed and latched layouts; the group goes in as the locked layout.
            xkb_state_update_mask(self.state_.get(), Depressed, Latched, Locked, 0, 0, Group);
        }
        // The callback runs after the update, so a call to Locks from inside it sees the new
        // state.
        if (self.events_.Modifiers) {
            self.events_.Modifiers();
        }
    }
    static void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static void OnPointerEnter(void* Data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t X,
                               wl_fixed_t Y) {
        if (const auto& entered = Self(Data).events_.PointerEntered) {
            // Coordinates come as fixed-point numbers with 8 fractional bits; the conversion drops
            // the fraction, so 2688, which is 10.5, becomes 10.
            entered(wl_fixed_to_int(X), wl_fixed_to_int(Y));
        }
    }
    static void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
    static void OnPointerMotion(void* Data, wl_pointer*, std::uint32_t, wl_fixed_t X,
                                wl_fixed_t Y) {
        if (const auto& moved = Self(Data).events_.PointerMoved) {
            moved(wl_fixed_to_int(X), wl_fixed_to_int(Y));
        }
    }
    static void OnPointerButton(void* Data, wl_pointer*, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t State) {
        // Releases arrive through the same event and are skipped, so one click counts once,
        // whichever button it was.
        if (const auto& pressed = Self(Data).events_.ButtonPressed;
            pressed && State == WL_POINTER_BUTTON_STATE_PRESSED) {
            pressed();
        }
    }
    static void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void OnPointerFrame(void*, wl_pointer*) {}
    static void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static constexpr xdg_wm_base_listener WmBase{.ping = OnPing};
    static constexpr xdg_surface_listener XdgSurface{.configure = OnConfigure};
    // xdg_wm_base is bound at version 1: no bounds or capabilities are sent.
    static constexpr xdg_toplevel_listener Toplevel{.configure = OnToplevelConfigure,
                                                    .close = OnToplevelClose,
                                                    .configure_bounds = nullptr,
                                                    .wm_capabilities = nullptr};
    static constexpr wl_seat_listener Seat{.capabilities = OnCapabilities, .name = OnSeatName};
    static constexpr wl_keyboard_listener Keyboard{.keymap = OnKeymap,
                                                   .enter = OnEnter,
                                                   .leave = OnLeave,
                                                   .key = OnKey,
                                                   .modifiers = OnModifiers,
                                                   .repeat_info = OnRepeatInfo};
    // The seat is bound at version 5, so the events of later versions never come and their
    // members stay empty. Newer libwayland versions add such members (axis_relative_direction in
    // 1.23): set one by one rather than by designated initializers, the listener builds against
    // each of them without a warning for the members it leaves out.
    static constexpr wl_pointer_listener Pointer = [] {
        wl_pointer_listener listener{};
        listener.enter = OnPointerEnter;
        listener.leave = OnPointerLeave;
        listener.motion = OnPointerMotion;
        listener.button = OnPointerButton;
        listener.axis = OnPointerAxis;
        listener.frame = OnPointerFrame;
        listener.axis_source = OnPointerAxisSource;
        listener.axis_stop = OnPointerAxisStop;
        listener.axis_discrete = OnPointerAxisDiscrete;
        return listener;
    }();
};

// Binds the globals, makes the picture and asks for a window; the window appears later, when the
// caller dispatches events and the first configure arrives. The listeners hold this object's
// address, so it must stay in place while events are dispatched. The connection must outlive it,
// because Release still uses proxies of that display.
FocusWindow::FocusWindow(const Connection& Connection, const WindowLook& Look, WindowEvents Events)
    : look_(Look), events_(std::move(Events)), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    try {
        compositor_ = Connection.Require<wl_compositor>(wl_compositor_interface, 4);
        shm_ = Connection.Require<wl_shm>(wl_shm_interface, 1);
        wmBase_ = Connection.Require<xdg_wm_base>(xdg_wm_base_interface, 1);
        // Version 5 is needed for wl_seat_release, which Release calls.
        seat_ = Connection.Require<wl_seat>(wl_seat_interface, 5);
        buffer_ = MakeBuffer(shm_, look_.Width, look_.Height);
        if (buffer_ == nullptr || !context_) {
            throw std::runtime_error("cannot make the window's picture or keymap");
        }
    } catch (...) {
        // The destructor does not run when the constructor throws; Release skips the proxies that
        // were not yet made.
        Release();
        throw;
    }
    // Nothing has been dispatched since the binds, so the seat's first capabilities event cannot
    // have been missed.
    xdg_wm_base_add_listener(wmBase_, &Listeners::WmBase, this);
    wl_seat_add_listener(seat_, &Listeners::Seat, this);
    surface_ = wl_compositor_create_surface(compositor_);
    xdgSurface_ = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
    xdg_surface_add_listener(xdgSurface_, &Listeners::XdgSurface, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &Listeners::Toplevel, this);
    xdg_toplevel_set_title(toplevel_, look_.Title.c_str());
    if (!look_.AppId.empty()) {
        xdg_toplevel_set_app_id(toplevel_, look_.AppId.c_str());
    }
    // This first commit carries no buffer; it asks the compositor for the initial configure, which
    // OnConfigure answers with the picture.
    wl_surface_commit(surface_);
}

FocusWindow::~FocusWindow() {
    Release();
}

// Destroys in dependency order: input devices before their seat, the toplevel before its
// xdg_surface, that before the wl_surface, and xdg_wm_base after the surfaces made from it. The
// shell protocol treats the wrong order as an error. Each pointer is cleared, so a second call
// does nothing.
void FocusWindow::Release() {
    Destroy(keyboard_, wl_keyboard_release);
    Destroy(pointer_, wl_pointer_release);
    Destroy(toplevel_, xdg_toplevel_destroy);
    Destroy(xdgSurface_, xdg_surface_destroy);
    Destroy(surface_, wl_surface_destroy);
    Destroy(buffer_, wl_buffer_destroy);
    Destroy(seat_, wl_seat_release);
    Destroy(wmBase_, xdg_wm_base_destroy);
    Destroy(shm_, wl_shm_destroy);
    Destroy(compositor_, wl_compositor_destroy);
}

void FocusWindow::Focus(bool Focused) {
    // The flag is stored before the callback runs, so code called from there already finds the new
    // value.
    focused_ = Focused;
    if (events_.Focus) {
        events_.Focus(Focused);
    }
}

// Each capabilities event carries the full current set, so devices are both made and released
// here. With pointer as 1 and keyboard as 2, a change from 3 to 1 releases the keyboard and keeps
// the pointer.
void FocusWindow::Devices(std::uint32_t Capabilities) {
    const bool keyboard = (Capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (Capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (events_.Devices) {
        events_.Devices(keyboard, pointer);
    }
    // The null check keeps a repeated event from making a second keyboard, which would deliver
    // each event twice.
    if (keyboard && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &Listeners::Keyboard, this);
    } else if (!keyboard && keyboard_ != nullptr) {
        wl_keyboard_release(keyboard_);
        keyboard_ = nullptr;
    }
    // A pointer is requested only when a callback would use it; otherwise the window leaves
    // pointer events alone.
    const bool wanted = events_.PointerEntered || events_.PointerMoved || events_.ButtonPressed;
    if (wanted && pointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &Listeners::Pointer, this);
    } else if (!pointer && pointer_ != nullptr) {
        wl_pointer_release(pointer_);
        pointer_ = nullptr;
    }
}

// Reads the locks from the state that OnKeymap creates and OnModifiers updates. The result is
// empty until a usable keymap has arrived; before the first modifiers event after it, all locks
// read as off.
std::optional<LockLights> FocusWindow::Locks() const {
    if (!state_) {
        return std::nullopt;
    }
    const auto locked = [this](const char* Name) {
        // The call returns 1 for active, 0 for inactive and -1 for a name the keymap lacks;
        // comparing with 0 turns the last into off.
        return xkb_state_mod_name_is_active(state_.get(), Name, XKB_STATE_MODS_LOCKED) > 0;
    };
    // Num and Caps Lock are read as locked modifiers, so merely holding the key does not count.
    // Scroll Lock has no standard modifier name, so its indicator is asked for instead, and a
    // keymap without that indicator reads as off.
    return LockLights{locked(XKB_MOD_NAME_NUM), locked(XKB_MOD_NAME_CAPS),
                      xkb_state_led_name_is_active(state_.get(), XKB_LED_NAME_SCROLL) > 0};
}

} // namespace glowdance::wayland_test
