// SPDX-License-Identifier: MIT
/// @file
/// The keyboard of a Wayland session: the table from the compositor, the key presses through the
/// desktop portal's remote desktop.
#pragma once

#include "keyboard_backend.h"
#include "keyboard_export.h"
#include "keyboard_session.h"

#include <memory>

namespace glowdance {

/// The keyboard of the Wayland session that the toolkit runs on (a "wayland" platform): the
/// table from a wl_keyboard of the backend's own on the toolkit's display (Session's
/// WaylandDisplay) and its first seat, which is the one the toolkit takes too; the key events
/// through the desktop portal's remote desktop session, asked for at the first read and kept.
/// Without the toolkit's display the backend connects to WAYLAND_DISPLAY itself, which is enough
/// to tell whether the window would get a keyboard, not to read one. Null for any other platform,
/// or when the compositor cannot be reached or has no seat.
/// @param Session the session to serve.
/// @return the backend, or null for a session it cannot serve.
GLOWDANCE_KEYBOARD_EXPORT std::unique_ptr<KeyboardBackend>
CreateWaylandKeyboardBackend(const KeyboardSession& Session);

/// The sessions whose keyboard this backend reaches, in words for a program's help.
inline constexpr const char* WaylandKeyboardSessions =
    "a Wayland desktop whose desktop portal offers remote desktop (GNOME and KDE Plasma do)";

} // namespace glowdance
