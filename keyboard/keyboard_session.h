// SPDX-License-Identifier: MIT
// What a frontend knows about the session it runs in, and so what the keyboard chooser needs.
#pragma once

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
};

/// The session as the environment describes it, for answers given before any window exists
/// (such as --version): the platform that a Qt program started now would most likely get.
[[nodiscard]] KeyboardSession KeyboardSessionFromEnvironment();

} // namespace glowdance
