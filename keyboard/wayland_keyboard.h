// SPDX-License-Identifier: MIT
#pragma once

#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_session.h"

#include <memory>

namespace glowdance {

/// The keyboard of a Wayland session: the table from a wl_keyboard of the backend's own on the
/// toolkit's display, the key events through the desktop portal's remote desktop. Null when the
/// session has no Wayland display or it has no seat.
std::unique_ptr<KeyboardBackend> CreateWaylandKeyboardBackend(const KeyboardSession& Session);

} // namespace glowdance
