// SPDX-License-Identifier: MIT
/// @file
/// The keyboard of Windows, through the services of user32 and kernel32.
#pragma once

#include "keyboard_backend.h"
#include "keyboard_export.h"
#include "keyboard_session.h"

#include <memory>

namespace glowdance {

/// The sessions whose keyboard this backend reaches, in words for a program's help.
inline constexpr const char* Win32KeyboardSessions = "Windows";

/// Windows always has a key-state table for the calling thread, so this serves every session.
/// @param Session the session to serve.
/// @return the backend.
GLOWDANCE_KEYBOARD_EXPORT std::unique_ptr<KeyboardBackend>
CreateWin32KeyboardBackend(const KeyboardSession& Session);

} // namespace glowdance
