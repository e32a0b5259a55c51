// SPDX-License-Identifier: MIT
// Backends whose code and libraries load only when the chooser first asks them: each is a module
// of its own beside the shared library, so that a program pays for a backend's libraries only in
// the sessions that backend serves.
#pragma once

#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_session.h"

#include <memory>
#include <string>

namespace glowdance {

// The backend of the module named (its file "libglowdance-keyboard-<Module>.so" in the folder
// "glowdance-keyboard-<soversion>" beside the library itself), created for the session; null
// when it cannot serve the session. A module that cannot be loaded gives an unavailable backend
// that says why. The module, once loaded, stays for the life of the process.
std::unique_ptr<KeyboardBackend> CreateKeyboardBackendFromModule(const std::string& Module,
                                                                 const KeyboardSession& Session);

// The unavailable backend, saying why no keyboard can be reached.
std::unique_ptr<KeyboardBackend> CreateUnavailableKeyboardBackend(std::string Why);

} // namespace glowdance
