// SPDX-License-Identifier: MIT
#include "window/win32/keyboard_calls.h"

#include "keyboard/keyboard_platform.h"

namespace glowdance {

// Without <windows.h> here, Sleep resolves to the keyboard layer's own function.
void KeyboardSleep(std::uint32_t Milliseconds) {
    Sleep(Milliseconds);
}

} // namespace glowdance
