// SPDX-License-Identifier: MIT
/// @file
/// The keyboard of an X11 display, through XCB with XTEST and XKB.
#pragma once

#include "keyboard_backend.h"
#include "keyboard_export.h"
#include "keyboard_session.h"

#include <memory>

namespace glowdance {

/// The sessions whose keyboard this backend reaches, in words for a program's help.
inline constexpr const char* X11KeyboardSessions = "an X11 session";

/// The keyboard of the X display named by DISPLAY, for any session but a Wayland or Windows one
/// (whose own keyboard an X server beside it does not reach); null without DISPLAY. The backend
/// connects at its first use: a display that cannot be reached, or that is Xwayland (whose lock
/// state is its own, not the Wayland session's), then fails the table operations, and
/// WhyUnreachable says why.
/// @param Session the session to serve.
/// @return the backend, or null for a session it cannot serve.
GLOWDANCE_KEYBOARD_EXPORT std::unique_ptr<KeyboardBackend>
CreateX11KeyboardBackend(const KeyboardSession& Session);

} // namespace glowdance
