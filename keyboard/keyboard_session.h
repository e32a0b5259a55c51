// SPDX-License-Identifier: MIT
// What a frontend knows about the session it runs in, and so what the keyboard chooser needs.
#pragma once

#include <functional>
#include <string>

namespace glowdance {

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
};

/// The session as the environment describes it, for answers given before any window exists
/// (such as --version): the platform that the program's window would get if started now.
[[nodiscard]] KeyboardSession KeyboardSessionFromEnvironment();

} // namespace glowdance
