// SPDX-License-Identifier: MIT
// The keyboard of Windows, through the services of user32 and kernel32.
#pragma once

#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_session.h"

#include <memory>

namespace glowdance {

/// Windows always has a key-state table for the calling thread, so this serves every session.
std::unique_ptr<KeyboardBackend> CreateWin32KeyboardBackend(const KeyboardSession& Session);

} // namespace glowdance
