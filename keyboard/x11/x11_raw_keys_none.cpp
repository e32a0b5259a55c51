// SPDX-License-Identifier: MIT
// Built where libxcb-xinput is missing.
#include "keyboard/x11/x11_raw_keys.h"

namespace glowdance {

std::optional<X11RawKeyEvents> X11RawKeyEvents::Select(xcb_connection_t* /*Connection*/) {
    return std::nullopt;
}

std::optional<xcb_keycode_t> X11RawKeyEvents::KeyOf(const xcb_generic_event_t& /*Event*/) const {
    return std::nullopt;
}

} // namespace glowdance
