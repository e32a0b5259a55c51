// SPDX-License-Identifier: MIT
/// @file
/// What a frontend knows about the session it runs in, and so what the keyboard chooser needs.
#pragma once

#include "keyboard_export.h"

#include <functional>
#include <string>

namespace glowdance {

/// The session a program runs in, as far as the choice of a keyboard backend depends on it.
struct KeyboardSession {
    /// The toolkit's platform: "xcb", "wayland", "windows", "offscreen", ... (Qt's
    /// platformName(), or "windows"); empty when nothing is known.
    std::string Platform;
    /// The toolkit's wl_display* on Wayland, else null.
    void* WaylandDisplay = nullptr;
    /// The toolkit's wl_seat* on Wayland, else null.
    void* WaylandSeat = nullptr;
    /// Called again and again, on the frontend's thread, while a backend waits for something
    /// outside the program that may take long (a person answering the desktop's question), so
    /// that the frontend's windows keep answering the desktop meanwhile. It must not handle the
    /// user's input. May be empty.
    std::function<void()> WhileWaiting = {};
    /// The program's window on Wayland once it is shown: its toplevel's wl_surface* on the
    /// toolkit's display, or null. A question put to the user is made to belong to it. May be
    /// empty.
    std::function<void*()> WaylandWindowSurface = {};
    /// The program's application id, the name of its desktop entry without ".desktop", for
    /// desktops that name the program in their questions; may be empty.
    std::string AppId = {};
};

/// The session as the environment describes it, for answers given before any window exists
/// (such as --version), and for programs without a window toolkit.
/// @return the platform that the program's window would get if started now, without a
///   Wayland display or seat.
[[nodiscard]] GLOWDANCE_KEYBOARD_EXPORT KeyboardSession KeyboardSessionFromEnvironment();

} // namespace glowdance
