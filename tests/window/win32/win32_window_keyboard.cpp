// SPDX-License-Identifier: MIT
#include "win32_window_keyboard.h"

#include "keyboard/keyboard_platform.h"

namespace glowdance::wintest {

// Moves the caller's pointer on to the keyboard layer's installer and hands its result straight
// back.
std::shared_ptr<KeyboardBackend> InstallTestKeyboard(std::shared_ptr<KeyboardBackend> Backend) {
    return InstallKeyboardBackend(std::move(Backend));
}

} // namespace glowdance::wintest
