// SPDX-License-Identifier: MIT
// The window's layout, kept in twips as it was drawn, in pixels for a monitor's DPI; the frame
// around it and the message font at that DPI.
#pragma once

#include "window/win32/pictures.h"

#include <windows.h>

namespace glowdance {

/// A control's place in its parent's client area, in pixels.
struct ControlRect {
    int Left;
    int Top;
    int Width;
    int Height;
    bool operator==(const ControlRect&) const = default;
};

/// The window's layout, kept in twips, in pixels for a monitor of `Dpi` pixels per inch.
struct FormLayout {
    int ClientWidth;
    int ClientHeight;
    ControlRect Banner;
    ControlRect Button;
    ControlRect Icon;
    bool operator==(const FormLayout&) const = default;
};
FormLayout LayoutForDpi(UINT Dpi);

/// Twips, 1440 to an inch, in pixels at `Dpi`.
int Pixels(int Twips, UINT Dpi);

/// A fixed single border with a caption and a close button, but no minimize or maximize button.
inline constexpr DWORD FrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
inline constexpr DWORD FrameExStyle = 0;

/// The window's outer size around the client area of `Layout`, at `Dpi`.
SIZE FrameSize(const FormLayout& Layout, UINT Dpi);

/// The system's message font at `Dpi`; null when the system does not tell it, and the push
/// button then keeps the system font.
UniqueFont MessageFont(UINT Dpi);

/// Puts `Control` at `Place`.
void MoveControl(HWND Control, const ControlRect& Place);

} // namespace glowdance
