// SPDX-License-Identifier: MIT
// The keyboard layer's calls that the window makes itself. They are kept apart from
// <windows.h>, whose key macros would clash with the layer's key constants.
#pragma once

#include <cstdint>

namespace glowdance {

/// The keyboard layer's Sleep: the installed keyboard's notion of a pause.
void KeyboardSleep(std::uint32_t Milliseconds);

} // namespace glowdance
