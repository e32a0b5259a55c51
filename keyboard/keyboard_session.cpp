// SPDX-License-Identifier: MIT
#include "keyboard/keyboard_session.h"

#include <cstdlib>
#include <string_view>

namespace glowdance {
namespace {

[[maybe_unused]] std::string_view Variable(const char* Name) {
    const char* value = std::getenv(Name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

} // namespace

KeyboardSession KeyboardSessionFromEnvironment() {
#if defined(_WIN32)
    return {"windows"};
#else
    // QT_QPA_PLATFORM may list several platforms ("wayland;xcb") and give a platform arguments
    // after a colon; the first one is the one asked for.
    if (const std::string_view asked = Variable("QT_QPA_PLATFORM"); !asked.empty()) {
        return {std::string(asked.substr(0, asked.find_first_of(";:")))};
    }
    // Where there is a Wayland display the frontend asks Qt for Wayland first (an X server
    // beside it is Xwayland, whose lock state is not the session's), and X11 wherever else
    // there is a display.
    if (!Variable("WAYLAND_DISPLAY").empty()) {
        return {"wayland"};
    }
    const bool x11 = !Variable("DISPLAY").empty();
    if (x11) {
        return {"xcb"};
    }
    return {};
#endif
}

} // namespace glowdance
