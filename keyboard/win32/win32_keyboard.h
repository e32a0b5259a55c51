// SPDX-License-Identifier: MIT
/// @file
/// The keyboard of Windows, through the services of user32 and kernel32.
#pragma once

#include "keyboard_backend.h"
#include "keyboard_export.h"
#include "keyboard_session.h"

#include <memory>

namespace glowdance {

/// Windows always has a key-state table for the calling thread, so this serves every session.
/// @param Session the session to serve.
/// @return the backend.
GLOWDANCE_KEYBOARD_EXPORT std::unique_ptr<KeyboardBackend>
CreateWin32KeyboardBackend(const KeyboardSession& Session);

} // namespace glowdance
