// SPDX-License-Identifier: MIT
// Built where the program has no real keyboard backend for its platform.
#include "keyboard/keyboard_backend.h"

namespace glowdance {

std::unique_ptr<KeyboardBackend> CreateNativeKeyboardBackend() {
    return nullptr;
}

} // namespace glowdance
