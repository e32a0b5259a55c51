// SPDX-License-Identifier: MIT
// wayland-focus-lights: a plain window, titled "Lights observer", that prints the lock state the
// compositor tells it while it has the keyboard focus, for compositors that tell it to no one
// else. One JSON line per change:
//   {"ms":1234,"focus":true,"num":true,"caps":false,"scroll":false}   (state while focused)
//   {"ms":1300,"focus":false}                                       (focus lost)
//   {"ms":1400,"pointer":"enter","x":12,"y":40} / {"ms":..,"pointer":"button"}
//   {"ms":10,"keyboard":true,"pointer":false}                         (the seat's devices)
// The window is 160 x 60 pixels unless the one argument says WIDTHxHEIGHT. Ends on SIGINT or
// SIGTERM.
#include "tests/harness/wayland_tools/wayland_tool.h"

#include "xdg-shell-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace glowdance::wayland_test {
namespace {

struct Size {
    int Width = 160;
    int Height = 60;
};

// The opening of a JSON line: {"ms":1234
std::string Start() {
    return R"({"ms":)" + std::to_string(ElapsedMs());
}

std::string Bool(bool Value) {
    return Value ? "true" : "false";
}

struct XkbContextFree {
    void operator()(xkb_context* C) const { xkb_context_unref(C); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* K) const { xkb_keymap_unref(K); }
};
struct XkbStateFree {
    void operator()(xkb_state* S) const { xkb_state_unref(S); }
};

struct Observer {
    wl_compositor* Compositor = nullptr;
    wl_shm* Shm = nullptr;
    xdg_wm_base* WmBase = nullptr;
    wl_seat* Seat = nullptr;
    wl_keyboard* Keyboard = nullptr;
    wl_pointer* Pointer = nullptr;
    wl_surface* Surface = nullptr;
    wl_buffer* Buffer = nullptr;
    Size WindowSize;
    bool Configured = false;
    bool Focused = false;
    std::string Last;

    std::unique_ptr<xkb_context, XkbContextFree> Context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    std::unique_ptr<xkb_keymap, XkbKeymapFree> Keymap;
    std::unique_ptr<xkb_state, XkbStateFree> State;

    void Report() {
        std::string line;
        if (!Focused) {
            line = Start() + R"(,"focus":false})";
        } else if (State) {
            const auto locked = [this](const char* Name) {
                return xkb_state_mod_name_is_active(State.get(), Name, XKB_STATE_MODS_LOCKED) > 0;
            };
            const bool scroll = xkb_state_led_name_is_active(State.get(), XKB_LED_NAME_SCROLL) > 0;
            line = Start() + R"(,"focus":true,"num":)" + Bool(locked(XKB_MOD_NAME_NUM)) +
                   R"(,"caps":)" + Bool(locked(XKB_MOD_NAME_CAPS)) + R"(,"scroll":)" +
                   Bool(scroll) + "}";
        } else {
            return;
        }
        // The time differs on every line; only a change of what it says is printed.
        const std::string what = line.substr(line.find(','));
        if (what != Last) {
            Last = what;
            PrintLine(line);
        }
    }
};

// The window's picture: one grey rectangle in shared memory.
wl_buffer* MakeBuffer(wl_shm* Shm, Size WindowSize) {
    const int stride = WindowSize.Width * 4;
    const int size = stride * WindowSize.Height;
    const int fd = memfd_create("lights-observer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) < 0) {
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, WindowSize.Width, WindowSize.Height,
                                                  stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void OnKeymap(void* Data, wl_keyboard*, std::uint32_t Format, int Fd, std::uint32_t Size) {
    auto& observer = *static_cast<Observer*>(Data);
    if (Format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* text = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
        if (text != MAP_FAILED) {
            observer.Keymap.reset(
                xkb_keymap_new_from_string(observer.Context.get(), static_cast<const char*>(text),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
            munmap(text, Size);
            observer.State.reset(observer.Keymap ? xkb_state_new(observer.Keymap.get()) : nullptr);
        }
    }
    close(Fd);
}

void OnEnter(void* Data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
    // The state comes in a modifiers event; mutter 43 sends it just before the enter, others
    // just after.
    auto& observer = *static_cast<Observer*>(Data);
    observer.Focused = true;
    observer.Report();
}

void OnLeave(void* Data, wl_keyboard*, std::uint32_t, wl_surface*) {
    auto& observer = *static_cast<Observer*>(Data);
    observer.Focused = false;
    observer.Report();
}

void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

void OnModifiers(void* Data, wl_keyboard*, std::uint32_t, std::uint32_t Depressed,
                 std::uint32_t Latched, std::uint32_t Locked, std::uint32_t Group) {
    auto& observer = *static_cast<Observer*>(Data);
    if (observer.State) {
        xkb_state_update_mask(observer.State.get(), Depressed, Latched, Locked, 0, 0, Group);
    }
    if (observer.Focused) {
        observer.Report();
    }
}

void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboardListener{.keymap = OnKeymap,
                                            .enter = OnEnter,
                                            .leave = OnLeave,
                                            .key = OnKey,
                                            .modifiers = OnModifiers,
                                            .repeat_info = OnRepeatInfo};

void OnPointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t X, wl_fixed_t Y) {
    PrintLine(Start() + R"(,"pointer":"enter","x":)" + std::to_string(wl_fixed_to_int(X)) +
              R"(,"y":)" + std::to_string(wl_fixed_to_int(Y)) + "}");
}
void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void OnPointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t X, wl_fixed_t Y) {
    if (std::getenv("LIGHTS_OBSERVER_MOTION") != nullptr) {
        PrintLine(Start() + R"(,"pointer":"motion","x":)" + std::to_string(wl_fixed_to_int(X)) +
                  R"(,"y":)" + std::to_string(wl_fixed_to_int(Y)) + "}");
    }
}
void OnPointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t State) {
    if (State == WL_POINTER_BUTTON_STATE_PRESSED) {
        PrintLine(Start() + R"(,"pointer":"button"})");
    }
}
void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

// The seat is bound at version 5, so the events of later versions never come and their members
// stay empty. Newer libwayland versions add such members (axis_relative_direction in 1.23): set
// one by one rather than by designated initializers, the listener builds against each of them
// without a warning for the members it leaves out.
const wl_pointer_listener pointerListener = [] {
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

void OnCapabilities(void* Data, wl_seat* Seat, std::uint32_t Capabilities) {
    auto& observer = *static_cast<Observer*>(Data);
    // Some compositors have no keyboard or pointer until an input device exists.
    PrintLine(Start() + R"(,"keyboard":)" + Bool(Capabilities & WL_SEAT_CAPABILITY_KEYBOARD) +
              R"(,"pointer":)" + Bool(Capabilities & WL_SEAT_CAPABILITY_POINTER) + "}");
    const bool keyboard = (Capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (keyboard && observer.Keyboard == nullptr) {
        observer.Keyboard = wl_seat_get_keyboard(Seat);
        wl_keyboard_add_listener(observer.Keyboard, &keyboardListener, &observer);
    } else if (!keyboard && observer.Keyboard != nullptr) {
        wl_keyboard_release(observer.Keyboard);
        observer.Keyboard = nullptr;
    }
    const bool pointer = (Capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (pointer && observer.Pointer == nullptr) {
        observer.Pointer = wl_seat_get_pointer(Seat);
        wl_pointer_add_listener(observer.Pointer, &pointerListener, &observer);
    } else if (!pointer && observer.Pointer != nullptr) {
        wl_pointer_release(observer.Pointer);
        observer.Pointer = nullptr;
    }
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener{.capabilities = OnCapabilities, .name = OnSeatName};

void OnPing(void*, xdg_wm_base* WmBase, std::uint32_t Serial) {
    xdg_wm_base_pong(WmBase, Serial);
}

const xdg_wm_base_listener wmBaseListener{.ping = OnPing};

void OnSurfaceConfigure(void* Data, xdg_surface* Surface, std::uint32_t Serial) {
    auto& observer = *static_cast<Observer*>(Data);
    xdg_surface_ack_configure(Surface, Serial);
    if (!observer.Configured) {
        observer.Configured = true;
        wl_surface_attach(observer.Surface, observer.Buffer, 0, 0);
        wl_surface_damage(observer.Surface, 0, 0, observer.WindowSize.Width,
                          observer.WindowSize.Height);
    }
    wl_surface_commit(observer.Surface);
}

const xdg_surface_listener surfaceListener{.configure = OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}

// xdg_wm_base is bound at version 1: no bounds or capabilities are sent.
const xdg_toplevel_listener toplevelListener{.configure = OnToplevelConfigure,
                                             .close = OnToplevelClose,
                                             .configure_bounds = nullptr,
                                             .wm_capabilities = nullptr};

} // namespace
} // namespace glowdance::wayland_test

int main(int argc, char** argv) {
    using namespace glowdance::wayland_test;
    Observer observer;
    if (argc > 2 ||
        (argc == 2 && std::sscanf(argv[1], "%dx%d", &observer.WindowSize.Width,
                                  &observer.WindowSize.Height) != 2) ||
        observer.WindowSize.Width < 1 || observer.WindowSize.Height < 1 ||
        observer.WindowSize.Width > 4096 || observer.WindowSize.Height > 4096) {
        std::fprintf(stderr, "usage: wayland-focus-lights [WIDTHxHEIGHT]\n");
        return 2;
    }
    StopOnSignals();
    Connection connection("wayland-focus-lights");
    observer.Compositor = static_cast<wl_compositor*>(connection.Bind(wl_compositor_interface, 4));
    observer.Shm = static_cast<wl_shm*>(connection.Bind(wl_shm_interface, 1));
    observer.WmBase = static_cast<xdg_wm_base*>(connection.Bind(xdg_wm_base_interface, 1));
    observer.Seat = static_cast<wl_seat*>(connection.Bind(wl_seat_interface, 5));
    if (!observer.Compositor || !observer.Shm || !observer.WmBase || !observer.Seat ||
        !observer.Context) {
        std::fprintf(stderr, "wayland-focus-lights: the compositor lacks a seat, shared memory "
                             "or xdg-shell\n");
        return 1;
    }
    observer.Buffer = MakeBuffer(observer.Shm, observer.WindowSize);
    if (observer.Buffer == nullptr) {
        std::fprintf(stderr, "wayland-focus-lights: cannot make the window's picture\n");
        return 1;
    }
    xdg_wm_base_add_listener(observer.WmBase, &wmBaseListener, &observer);
    wl_seat_add_listener(observer.Seat, &seatListener, &observer);
    observer.Surface = wl_compositor_create_surface(observer.Compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(observer.WmBase, observer.Surface);
    xdg_surface_add_listener(surface, &surfaceListener, &observer);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &observer);
    xdg_toplevel_set_title(toplevel, "Lights observer");
    xdg_toplevel_set_app_id(toplevel, "org.example.LightsObserver");
    wl_surface_commit(observer.Surface);
    return connection.Run();
}
