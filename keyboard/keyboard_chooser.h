// SPDX-License-Identifier: MIT
// The start-up choice among the keyboard backends built into this program.
#pragma once

#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_session.h"

#include <memory>
#include <span>
#include <string>

namespace glowdance {

/// A real keyboard backend built into this program: its name and its factory, which returns
/// null for a session it cannot serve.
struct KeyboardBackendEntry {
    const char* Name;
    std::unique_ptr<KeyboardBackend> (*Create)(const KeyboardSession&);
};

/// The real backends of this build, in the order in which they are asked.
[[nodiscard]] std::span<const KeyboardBackendEntry> BuiltInKeyboardBackends();

/// The first built-in backend that serves the session, or null when none does.
[[nodiscard]] std::unique_ptr<KeyboardBackend>
CreateNativeKeyboardBackend(const KeyboardSession& Session);

/// Start-up: installs the backend that serves the session, or the unavailable one when none
/// does, and returns the installed backend.
KeyboardBackend& InstallNativeKeyboardBackend(const KeyboardSession& Session);

/// One line naming the keyboard access this session gets, for --version:
/// "Keyboard access: X11 display :0", or "Keyboard access: none (...)" with the reason.
[[nodiscard]] std::string DescribeKeyboardAccess(const KeyboardSession& Session);

} // namespace glowdance
