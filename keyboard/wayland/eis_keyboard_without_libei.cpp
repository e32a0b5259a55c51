// SPDX-License-Identifier: MIT
// A build without libei (Debian 12 has none) speaks no EI: every session presses its keys
// through the portal's D-Bus calls.
#include "keyboard/wayland/eis_keyboard.h"

#include <unistd.h>

namespace glowdance {

bool EisKeyboard::Available() {
    return false;
}

std::unique_ptr<EisKeyboard> EisKeyboard::Connect(int Fd, std::string& Why,
                                                  std::chrono::milliseconds) {
    if (Fd >= 0) {
        close(Fd);
    }
    Why = "this build has no libei";
    return nullptr;
}

} // namespace glowdance
