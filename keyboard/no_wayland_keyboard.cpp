// SPDX-License-Identifier: MIT
// Built where the Wayland backend's libraries were not found.
#include "keyboard/wayland_keyboard.h"

namespace glowdance {

std::unique_ptr<KeyboardBackend> CreateWaylandKeyboardBackend(const KeyboardSession&) {
    return nullptr;
}

} // namespace glowdance
