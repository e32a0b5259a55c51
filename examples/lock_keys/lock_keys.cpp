// SPDX-License-Identifier: MIT
// Prints whether Num Lock, Caps Lock and Scroll Lock are on, as the keyboard of this session
// shows them. Where no keyboard can be reached it reports the error and ends with status 1.
#include <glowdance/keyboard_chooser.h>
#include <glowdance/keyboard_io.h>
#include <glowdance/keyboard_platform.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

struct LockKey {
    std::int32_t Code;
    const char* Name;
};

constexpr std::array<LockKey, 3> LockKeys{{
    {glowdance::VK_NUMLOCK, "Num Lock"},
    {glowdance::VK_CAPITAL, "Caps Lock"},
    {glowdance::VK_SCROLL, "Scroll Lock"},
}};

} // namespace

int main() {
    // The real keyboard when this session has one (an X11 display, or Windows); otherwise a
    // stand-in whose reads fail, so the first read below raises error 12345. A program with a
    // window toolkit describes its session itself (its platform, its Wayland display).
    glowdance::InstallNativeKeyboardBackend(glowdance::KeyboardSessionFromEnvironment());

    glowdance::KeyboardIO keyboard;
    try {
        // One read of the whole table, so that the three lights are of the same moment.
        const glowdance::KeyStateText keys = keyboard.KeysPressed();
        for (const LockKey& key : LockKeys) {
            std::cout << key.Name << ": " << (keyboard.KeyPressed(key.Code, keys) ? "on" : "off")
                      << '\n';
        }
    } catch (const glowdance::AppError& error) {
        // Every failure of KeyboardIO is an AppError: its number, where it came from, and what
        // went wrong.
        std::cerr << "Error " << error.Number() << ": " << error.Description() << " ("
                  << error.Source() << ")\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
