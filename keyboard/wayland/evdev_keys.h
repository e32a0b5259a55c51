// SPDX-License-Identifier: MIT
// Virtual-key codes of Windows beside the key codes of Linux's input layer (evdev), which is what
// Wayland compositors and the desktop portal speak. The table follows the keys' positions on a
// US keyboard, as the virtual-key codes of a US layout do.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace glowdance {

/// The evdev key code that a press of `VirtualKey` sends, if the key has one. A code that stands
/// for both sides of a modifier (Shift, Control, Alt) presses its left key.
std::optional<std::uint16_t> EvdevCodeOfVirtualKey(std::uint8_t VirtualKey);

/// The virtual-key codes that a held evdev key sets in the key-state table: its own and, for a
/// modifier, the one that stands for both sides. Empty for keys without one.
std::vector<std::uint8_t> VirtualKeysOfEvdevCode(std::uint32_t EvdevCode);

} // namespace glowdance
