// SPDX-License-Identifier: MIT
#include "window/win32/form_layout.h"

namespace glowdance {
namespace {

// Scales a layout kept in twips to a monitor's DPI, and derives the window's outer size and
// message font for it. Each measure is rounded alone, so Left plus Width can miss the scaled right
// edge by a pixel.
ControlRect RectOf(int Left, int Top, int Width, int Height, UINT Dpi) {
    return {Pixels(Left, Dpi), Pixels(Top, Dpi), Pixels(Width, Dpi), Pixels(Height, Dpi)};
}

} // namespace

int Pixels(int Twips, UINT Dpi) {
    // MulDiv rounds to the nearest: 375 twips give 25 pixels at 96 DPI, and 31.25, so 31, at 120.
    return MulDiv(Twips, static_cast<int>(Dpi), 1440);
}

FormLayout LayoutForDpi(UINT Dpi) {
    return {
        Pixels(4380, Dpi),
        Pixels(1170, Dpi),
        // Aligned to the top edge: the client's full width, 615 twips high.
        {0, 0, Pixels(4380, Dpi), Pixels(615, Dpi)},
        RectOf(120, 720, 3495, 375, Dpi),
        RectOf(3840, 600, 480, 480, Dpi),
    };
}

SIZE FrameSize(const FormLayout& Layout, UINT Dpi) {
    RECT frame{0, 0, Layout.ClientWidth, Layout.ClientHeight};
    AdjustWindowRectExForDpi(&frame, FrameStyle, FALSE, FrameExStyle, Dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

UniqueFont MessageFont(UINT Dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, Dpi)) {
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
            return nullptr; // the push button keeps the system font
        }
        // These metrics are for the system's DPI: a height of -12 at 96 becomes -18 at 144.
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(Dpi),
                   static_cast<int>(GetDpiForSystem()));
    }
    return UniqueFont(CreateFontIndirectW(&metrics.lfMessageFont));
}

void MoveControl(HWND Control, const ControlRect& Place) {
    // Keeping the z-order leaves the banner above the icon it overlaps.
    SetWindowPos(Control, nullptr, Place.Left, Place.Top, Place.Width, Place.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace glowdance
