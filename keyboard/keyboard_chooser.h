// SPDX-License-Identifier: MIT
/// @file
/// The start-up choice among the keyboard backends built into the library.
#pragma once

#include "keyboard_backend.h"
#include "keyboard_export.h"
#include "keyboard_session.h"

#include <memory>
#include <span>
#include <string>

namespace glowdance {

/// A real keyboard backend built into the library: its name and its factory.
struct KeyboardBackendEntry {
    /// The backend's name: "X11", "Win32", ...
    const char* Name;
    /// Creates the backend for a session; null for a session it cannot serve.
    std::unique_ptr<KeyboardBackend> (*Create)(const KeyboardSession&);
    /// The sessions whose keyboard it reaches, in words: "an X11 session", ...
    const char* Sessions;
};

/// @return the real backends of this build, in the order in which they are asked.
[[nodiscard]] GLOWDANCE_KEYBOARD_EXPORT std::span<const KeyboardBackendEntry>
BuiltInKeyboardBackends();

/// The first built-in backend that serves the session.
/// @param Session the session to serve.
/// @return the backend, or null when none does.
[[nodiscard]] GLOWDANCE_KEYBOARD_EXPORT std::unique_ptr<KeyboardBackend>
CreateNativeKeyboardBackend(const KeyboardSession& Session);

/// Start-up: installs the backend that serves the session, or the unavailable one when none
/// does.
/// @param Session the session to serve, such as `KeyboardSessionFromEnvironment()`.
/// @return the installed backend.
GLOWDANCE_KEYBOARD_EXPORT KeyboardBackend&
InstallNativeKeyboardBackend(const KeyboardSession& Session);

/// The sessions whose keyboard this build reaches, in words for a program's help: those of its
/// real backends, in the chooser's order ("an X11 session or a Wayland desktop ...").
/// @return the words, or "no session at all" for a build without a real backend.
[[nodiscard]] GLOWDANCE_KEYBOARD_EXPORT std::string DescribeKeyboardSessions();

/// Names the keyboard access a session gets, for a program's --version.
/// @param Session the session to describe.
/// @return "Keyboard access: X11 display :0", or "Keyboard access: none (...)" with the reason.
[[nodiscard]] GLOWDANCE_KEYBOARD_EXPORT std::string
DescribeKeyboardAccess(const KeyboardSession& Session);

} // namespace glowdance
