// SPDX-License-Identifier: MIT
#include "test_keyboard.h"

#include "keyboard/keyboard_platform.h"

namespace glowdance::wintest {

// Hands the given backend over to InstallKeyboardBackend and returns that call's result, so a test
// can reinstall it afterwards.
std::shared_ptr<KeyboardBackend> InstallTestKeyboard(std::shared_ptr<KeyboardBackend> Backend) {
    return InstallKeyboardBackend(std::move(Backend));
}

} // namespace glowdance::wintest
