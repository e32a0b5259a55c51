// SPDX-License-Identifier: MIT
/// @file
/// The four operating-system operations the program needs, under the names and argument types of
/// the services they stand for. They live in glowdance:: so that they never clash with a
/// platform's own declarations, and forward to the backend installed at start-up.
#pragma once

#include "keyboard_backend.h"
#include "keyboard_export.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace glowdance {

/// Virtual-key code of Caps Lock.
inline constexpr std::int32_t VK_CAPITAL = 20;
/// Virtual-key code of Num Lock.
inline constexpr std::int32_t VK_NUMLOCK = 144;
/// Virtual-key code of Scroll Lock.
inline constexpr std::int32_t VK_SCROLL = 145;

/// Key-event flag: the event carries the extended-key prefix.
inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
/// Key-event flag: the event is a release; without it, a press.
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;

/// Fills the buffer with the calling thread's key-state table.
/// @param KeyState 256 entries, one per virtual-key code; nonzero where a key is down or a lock
///   is on.
/// @return nonzero on success, zero when no keyboard can be read.
GLOWDANCE_KEYBOARD_EXPORT std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState);
/// Makes later reads of the calling thread return these entries, each until its key really
/// changes. Switches no lock light.
/// @param KeyState 256 entries, one per virtual-key code.
/// @return nonzero on success, zero when no keyboard can be reached.
GLOWDANCE_KEYBOARD_EXPORT std::int32_t
SetKeyboardState(std::span<const std::uint8_t, 256> KeyState);
/// Puts one synthesized key event into the input stream, as if typed.
/// @param VirtualKey the key's virtual-key code.
/// @param ScanCode the hardware scan code.
/// @param Flags `KEYEVENTF_EXTENDEDKEY` and `KEYEVENTF_KEYUP`, or 0 for a plain press.
/// @param ExtraInfo a value delivered with the event unchanged.
GLOWDANCE_KEYBOARD_EXPORT void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode,
                                           std::uint32_t Flags, std::uint32_t ExtraInfo);
/// Suspends the calling thread for about that long.
/// @param Milliseconds how long.
GLOWDANCE_KEYBOARD_EXPORT void Sleep(std::uint32_t Milliseconds);

/// Whether the key events sent have stopped reaching the keyboard since they began to, the
/// access that carried them having ended (see `KeyboardBackend::WhyKeyEventsLost`). The light
/// show asks after each of its steps and stops when they have.
/// @return true while events go nowhere that did arrive before.
GLOWDANCE_KEYBOARD_EXPORT bool KeyEventsLost();

/// For a report of a failure: the last thing that went wrong with the keyboard (see
/// `KeyboardBackend::LastProblem`).
/// @return one line without a line break, or empty when nothing is known.
GLOWDANCE_KEYBOARD_EXPORT std::string LastKeyboardProblem();

/// Makes `Backend` serve the four operations and returns the one it replaces. Passing null
/// installs the unavailable backend. Meant for start-up and for tests, not for use mid-show.
/// @param Backend the new backend, or null.
/// @return the backend installed until now.
GLOWDANCE_KEYBOARD_EXPORT std::shared_ptr<KeyboardBackend>
InstallKeyboardBackend(std::shared_ptr<KeyboardBackend> Backend);

/// The chooser (keyboard_chooser.h) installs the real one at start-up.
/// @return the backend serving the operations now; the unavailable one until something is
///   installed.
GLOWDANCE_KEYBOARD_EXPORT KeyboardBackend& InstalledKeyboardBackend();

} // namespace glowdance
