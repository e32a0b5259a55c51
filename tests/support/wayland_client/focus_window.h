// SPDX-License-Identifier: MIT
// A plain window for tests that need the keyboard focus on a Wayland compositor: an xdg-shell
// toplevel showing a grey rectangle, the seat's keyboard (and its pointer when asked for), and
// the lock state that the compositor tells the window while it has the focus.
#pragma once

#include "tests/support/wayland_client/connection.h"

#include <xkbcommon/xkbcommon.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;

namespace glowdance::wayland_test {

/// The three lock lights.
struct LockLights {
    bool Num = false;
    bool Caps = false;
    bool Scroll = false;
    bool operator==(const LockLights&) const = default;
};

/// The window's title, application id and size in pixels.
struct WindowLook {
    std::string Title{};
    std::string AppId{};
    int Width = 160;
    int Height = 60;
};

/// What the window hears of its seat, told on the thread that dispatches the connection's
/// default queue. Any of them may be empty.
struct WindowEvents {
    /// The seat's devices changed: whether it has a keyboard, a pointer.
    std::function<void(bool Keyboard, bool Pointer)> Devices{};
    /// The keyboard focus came or went.
    std::function<void(bool Focused)> Focus{};
    /// The compositor told the keyboard's modifiers and locks anew.
    std::function<void()> Modifiers{};
    /// The pointer entered the window, or moved in it, at (X, Y) in the window's pixels.
    std::function<void(int X, int Y)> PointerEntered{};
    std::function<void(int X, int Y)> PointerMoved{};
    /// A pointer button was pressed in the window.
    std::function<void()> ButtonPressed{};
};

class FocusWindow {
public:
    /// Opens the window on `Connection`, which must outlive it; with any pointer event given,
    /// it takes the seat's pointer too. Throws std::runtime_error when the compositor lacks a
    /// seat, shared memory or xdg-shell.
    FocusWindow(const Connection& Connection, const WindowLook& Look, WindowEvents Events = {});
    ~FocusWindow();
    FocusWindow(const FocusWindow&) = delete;
    FocusWindow& operator=(const FocusWindow&) = delete;

    [[nodiscard]] wl_seat* Seat() const { return seat_; }
    /// The window's toplevel surface.
    [[nodiscard]] wl_surface* Surface() const { return surface_; }
    [[nodiscard]] bool Focused() const { return focused_; }
    /// The lock lights by the compositor's keymap and the locks it told last; nothing before
    /// the keymap has come.
    [[nodiscard]] std::optional<LockLights> Locks() const;

private:
    struct Listeners;
    struct XkbFree {
        void operator()(xkb_context* Context) const { xkb_context_unref(Context); }
        void operator()(xkb_keymap* Keymap) const { xkb_keymap_unref(Keymap); }
        void operator()(xkb_state* State) const { xkb_state_unref(State); }
    };
    void Focus(bool Focused);
    void Devices(std::uint32_t Capabilities);
    /// Destroys what the window made, in the order the compositor wants it.
    void Release();

    WindowLook look_;
    WindowEvents events_;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool configured_ = false;
    bool focused_ = false;
    std::unique_ptr<xkb_context, XkbFree> context_;
    std::unique_ptr<xkb_keymap, XkbFree> keymap_;
    std::unique_ptr<xkb_state, XkbFree> state_;
};

} // namespace glowdance::wayland_test
