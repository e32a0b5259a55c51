// SPDX-License-Identifier: MIT
// The four operating-system operations the program needs, under the names and argument types of
// the services they stand for. They live in glowdance:: so that they never clash with a
// platform's own declarations, and forward to the backend installed at start-up.
#pragma once

#include "keyboard/keyboard_backend.h"

#include <cstdint>
#include <memory>
#include <span>

namespace glowdance {

inline constexpr std::int32_t VK_CAPITAL = 20;
inline constexpr std::int32_t VK_NUMLOCK = 144;
inline constexpr std::int32_t VK_SCROLL = 145;

inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;

std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState);
std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState);
void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                 std::uint32_t ExtraInfo);
void Sleep(std::uint32_t Milliseconds);

/// Makes `Backend` serve the four operations and returns the one it replaces. Passing null
/// installs the unavailable backend. Meant for start-up and for tests, not for use mid-show.
std::shared_ptr<KeyboardBackend> InstallKeyboardBackend(std::shared_ptr<KeyboardBackend> Backend);

/// The backend serving the operations now; the unavailable one until something is installed.
/// The chooser (keyboard_chooser.h) installs the real one at start-up.
KeyboardBackend& InstalledKeyboardBackend();

} // namespace glowdance
