// SPDX-License-Identifier: MIT
// The program's one window on Windows: a banner that opens the about box, the push button that
// plays the lock-light show, and the keyboard icon.
#pragma once

#include "keyboard/keyboard_io.h"
#include "window/show_wiring.h"
#include "window/win32/form_layout.h"
#include "window/win32/picture_box.h"
#include "window/win32/pictures.h"

#include <windows.h>

#include <memory>

namespace glowdance {

class frmKeys {
public:
    /// Creates the window, hidden until Show, at the system's default place.
    frmKeys();
    ~frmKeys();
    frmKeys(const frmKeys&) = delete;
    frmKeys& operator=(const frmKeys&) = delete;

    void Show(int ShowCommand = SW_SHOWNORMAL);
    /// The top-level window; null once it has been closed.
    [[nodiscard]] HWND Handle() const { return window_; }

    /// The window's keyboard access, created on first use; it lives as long as the window.
    KeyboardIO& KeyIO();
    /// Replaces the keyboard access; null means "create a new one on next use".
    void SetKeyIO(std::unique_ptr<KeyboardIO> NewKeyIO);

    /// Plays the whole lock-light show before it returns.
    void cmdKeyLights_Click();
    /// Shows the about box and returns when it is closed.
    void picBanner_Click();

    HWND picBanner = nullptr;
    HWND cmdKeyLights = nullptr;
    HWND imgKeys = nullptr;

private:
    // The controls' identifiers in their WM_COMMAND messages.
    static constexpr int ButtonId = 101;
    static constexpr int BannerId = 102;
    static constexpr int IconId = 103;

    // The message switch (main_window.cpp).
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT OnMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    // The frame and the controls (main_window_controls.cpp).
    /// Creates the top-level window, sized for the system's DPI.
    void CreateFrame();
    void CreateControls();
    /// What the window needs only once it is shown, made after it first appears: the banner's
    /// tooltip, which is a window of its own, and the system menu's trim.
    void CreateShownParts();
    /// Lays the window and its controls out for the monitor's DPI, keeping the window's place.
    void ApplyDpi(UINT Dpi);
    void RestoreFocus();

    HWND window_ = nullptr;
    HWND tooltip_ = nullptr;
    HWND lastFocus_ = nullptr;
    PictureBox banner_;
    Picture bannerPicture_;
    UniqueIcon pointer_;
    UniqueIcon iconImage_;
    UniqueFont font_;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    ShowWiring show_;
    bool destroying_ = false;
    bool shownPartsMade_ = false;
};

} // namespace glowdance
