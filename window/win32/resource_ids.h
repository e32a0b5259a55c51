// SPDX-License-Identifier: MIT
// Numbers of the window's resources, shared by the resource script and the code. Each picture
// comes at its size at 96 dpi and at twice that, and the banner and the keyboard also in light
// ink for a dark window colour.
#pragma once

// The first icon of the executable is the one the desktop shows for the file.
#define GLOWDANCE_IDI_KEYBOARD 1
#define GLOWDANCE_IDI_KEYBOARD_2X 2
#define GLOWDANCE_IDI_KEYBOARD_DARK 3
#define GLOWDANCE_IDI_KEYBOARD_DARK_2X 4
#define GLOWDANCE_IDI_INFO_BALLOON 5
#define GLOWDANCE_IDI_INFO_BALLOON_2X 6
#define GLOWDANCE_IDR_BANNER 7
#define GLOWDANCE_IDR_BANNER_2X 8
#define GLOWDANCE_IDR_BANNER_DARK 9
#define GLOWDANCE_IDR_BANNER_DARK_2X 10
// The banners' pixels as the build decodes them from the GIFs above (pictures.h), which the
// window draws without a picture decoder of the system's.
#define GLOWDANCE_IDR_BANNER_PIXELS 11
#define GLOWDANCE_IDR_BANNER_2X_PIXELS 12
#define GLOWDANCE_IDR_BANNER_DARK_PIXELS 13
#define GLOWDANCE_IDR_BANNER_DARK_2X_PIXELS 14
