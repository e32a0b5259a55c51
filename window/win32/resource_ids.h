// SPDX-License-Identifier: MIT
// Numbers of the window's resources, shared by the resource script and the code.
#pragma once

// The first icon of the executable is the one the desktop shows for the file.
#define GLOWDANCE_IDI_KEYBOARD 1
#define GLOWDANCE_IDI_INFO_BALLOON 2
#define GLOWDANCE_IDR_BANNER 3
