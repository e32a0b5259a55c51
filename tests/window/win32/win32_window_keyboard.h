// SPDX-License-Identifier: MIT
// Installs keyboards for the window tests. Kept apart from <windows.h>, whose key macros would
// clash with the keyboard layer's constants.
#pragma once

#include "keyboard/keyboard_backend.h"

#include <memory>

namespace glowdance::wintest {

/// Makes `Backend` serve the keyboard operations; returns the backend it replaces.
std::shared_ptr<KeyboardBackend> InstallTestKeyboard(std::shared_ptr<KeyboardBackend> Backend);

} // namespace glowdance::wintest
