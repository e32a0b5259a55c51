// SPDX-License-Identifier: MIT
#include "keyboard/keyboard_chooser.h"

#include "glowdance/built_in_keyboard_backends.h"
#include "keyboard/keyboard_platform.h"

#include <cstdlib>

namespace glowdance {
namespace {

// Chooses a keyboard backend by offering the session to each built-in entry in turn, and puts the
// choice into words for diagnostics. CreateNativeKeyboardBackend alone makes the choice:
// InstallNativeKeyboardBackend installs what it returns, while DescribeKeyboardAccess creates a
// backend just to question it and then drops it. An environment variable set to empty text counts
// as not set.
bool Set(const char* Variable) {
    const char* value = std::getenv(Variable);
    return value != nullptr && *value != '\0';
}

// The missing display is named first, as the more basic cause; on "windows" those variables do not
// matter.
std::string WhyNoBackend(const KeyboardSession& Session) {
    if (Session.Platform != "windows" && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        return "no X11 or Wayland display";
    }
    if (Session.Platform.empty()) {
        return "no keyboard backend of this build serves this session";
    }
    return "no keyboard backend of this build serves the \"" + Session.Platform + "\" platform";
}

} // namespace

std::span<const KeyboardBackendEntry> BuiltInKeyboardBackends() {
    return BuiltInKeyboardBackendTable;
}

// Table order is priority order: the first entry that returns a backend wins and later ones are
// not tried. Null means that every entry declined.
std::unique_ptr<KeyboardBackend> CreateNativeKeyboardBackend(const KeyboardSession& Session) {
    for (const KeyboardBackendEntry& entry : BuiltInKeyboardBackends()) {
        if (std::unique_ptr<KeyboardBackend> backend = entry.Create(Session)) {
            return backend;
        }
    }
    return nullptr;
}

KeyboardBackend& InstallNativeKeyboardBackend(const KeyboardSession& Session) {
    InstallKeyboardBackend(CreateNativeKeyboardBackend(Session));
    return InstalledKeyboardBackend();
}

std::string DescribeKeyboardSessions() {
    const std::span<const KeyboardBackendEntry> backends = BuiltInKeyboardBackends();
    std::string words;
    for (std::size_t i = 0; i < backends.size(); ++i) {
        // Joins as "A", "A or B" or "A, B or C": the last separator is the word.
        if (i > 0) {
            words += i + 1 == backends.size() ? " or " : ", ";
        }
        words += backends[i].Sessions;
    }
    return words.empty() ? "no session at all" : words;
}

std::string DescribeKeyboardAccess(const KeyboardSession& Session) {
    const std::string prefix = "Keyboard access: ";
    const std::unique_ptr<KeyboardBackend> backend = CreateNativeKeyboardBackend(Session);
    if (!backend) {
        return prefix + "none (" + WhyNoBackend(Session) + ")";
    }
    // A backend can exist and still not reach a keyboard. Asking may make it connect, so this is
    // more than a lookup.
    if (const std::string why = backend->WhyUnreachable(); !why.empty()) {
        return prefix + "none (" + why + ")";
    }
    return prefix + backend->Name();
}

} // namespace glowdance
