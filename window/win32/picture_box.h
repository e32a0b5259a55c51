// SPDX-License-Identifier: MIT
// A picture box: a child window that shows a picture at its top-left corner on the system's
// window colour, at the picture's own size at 96 dpi and in proportion at other DPIs. It shows
// its own mouse pointer, can hold the keyboard focus and tells its parent of a click (or of Space
// or Enter while it has the focus) with WM_COMMAND / STN_CLICKED.
#pragma once

#include "window/win32/pictures.h"

#include <windows.h>

namespace glowdance {

class PictureBox {
public:
    PictureBox() = default;
    PictureBox(const PictureBox&) = delete;
    PictureBox& operator=(const PictureBox&) = delete;

    /// Creates the control; `Name` is its window text, which is also its accessible name.
    HWND Create(HWND Parent, int Id, const wchar_t* Name, DWORD Style);

    /// The picture and the pointer stay owned by the caller and must outlive the control.
    void SetPicture(const Picture* Shown, UINT Dpi);
    void SetPointer(HCURSOR Pointer) { pointer_ = Pointer; }

    [[nodiscard]] HWND Handle() const { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT OnMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    void Paint(HDC Target) const;

    HWND window_ = nullptr;
    const Picture* picture_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HCURSOR pointer_ = nullptr;
    bool pressed_ = false;
};

} // namespace glowdance
