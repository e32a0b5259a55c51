// SPDX-License-Identifier: MIT
// What the frontend tells the keyboard layer about the desktop session it runs in.
#pragma once

#include <functional>
#include <string>

namespace glowdance {

struct KeyboardSession {
    /// The toolkit's platform: "xcb", "wayland", "windows", "offscreen", ...
    std::string Platform;
    /// The toolkit's wl_display* on Wayland, else null.
    void* WaylandDisplay = nullptr;
    /// The toolkit's wl_seat* on Wayland, else null.
    void* WaylandSeat = nullptr;
    /// Called again and again, on the frontend's thread, while a backend waits for something
    /// outside the program that may take long (a person answering the desktop's question), so
    /// that the frontend's windows keep answering the desktop meanwhile. It must not handle the
    /// user's input. May be empty.
    std::function<void()> WhileWaiting;
};

} // namespace glowdance
