// SPDX-License-Identifier: MIT
// The window's life and its messages: the show wired to the push button, the about box behind
// the banner, the focus, the close, and the switch that hands each message to its handler.
#include "window/win32/main_window.h"

#include "window/frontend_texts.h"
#include "window/win32/application.h"
#include "window/win32/show_messages.h"

#include <utility>

namespace glowdance {

frmKeys::frmKeys()
    : show_(
          {.ProcessPendingEvents = [this] { ProcessPendingMessages(window_, ApplicationIsEnding); },
           .Pause = PauseAnswering,
           .InterruptPause = {},
           .RepeatClick =
               [this] {
                   PostMessageW(window_, WM_COMMAND, MAKEWPARAM(ButtonId, BN_CLICKED),
                                reinterpret_cast<LPARAM>(cmdKeyLights));
               },
           .Close =
               [this] {
                   if (window_) {
                       PostMessageW(window_, WM_CLOSE, 0, 0);
                   }
               }}) {
    CreateFrame();
    try {
        CreateControls();
        ApplyDpi(GetDpiForWindow(window_));
    } catch (...) {
        destroying_ = true;
        DestroyWindow(window_);
        throw;
    }
}

frmKeys::~frmKeys() {
    if (window_) {
        destroying_ = true;
        DestroyWindow(window_);
    }
}

void frmKeys::Show(int ShowCommand) {
    ShowWindow(window_, ShowCommand);
    UpdateWindow(window_);
    // Made once the window has appeared, so that it appears no later for them.
    if (!shownPartsMade_) {
        shownPartsMade_ = true;
        CreateShownParts();
    }
}

KeyboardIO& frmKeys::KeyIO() {
    return show_.KeyIO();
}

void frmKeys::SetKeyIO(std::unique_ptr<KeyboardIO> NewKeyIO) {
    show_.SetKeyIO(std::move(NewKeyIO));
}

void frmKeys::cmdKeyLights_Click() {
    show_.Click();
}

void frmKeys::picBanner_Click() {
    if (ApplicationIsEnding()) {
        return;
    }
    MessageBoxW(window_, Widen(AboutText()).c_str(), Widen(AppTitle).c_str(), MB_OK);
}

void frmKeys::RestoreFocus() {
    SetFocus(lastFocus_ && IsWindow(lastFocus_) && IsChild(window_, lastFocus_) ? lastFocus_
                                                                                : cmdKeyLights);
}

LRESULT CALLBACK frmKeys::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_NCCREATE) {
        auto* self =
            static_cast<frmKeys*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = Window;
    }
    auto* self = reinterpret_cast<frmKeys*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
    if (Message == WM_NCDESTROY) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        self->picBanner = self->cmdKeyLights = self->imgKeys = nullptr;
        self->tooltip_ = nullptr;
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
    // No exception may unwind through the system's frames: every one ends here, reported.
    LRESULT result = 0;
    RunReportingErrors(
        [&] { result = self->OnMessage(Message, WParam, LParam); },
        [Window](const std::exception_ptr& Error) { ReportUnhandledError(Window, Error); });
    return result;
}

LRESULT frmKeys::OnMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_COMMAND: {
        const auto from = reinterpret_cast<HWND>(LParam);
        const int id = LOWORD(WParam);
        const bool buttonClick =
            from && from == cmdKeyLights && id == ButtonId && HIWORD(WParam) == BN_CLICKED;
        const bool bannerClick =
            from && from == picBanner && id == BannerId && HIWORD(WParam) == STN_CLICKED;
        if (!buttonClick && !bannerClick) {
            // Escape, or Enter where no control takes it, comes as IDCANCEL or IDOK from the
            // keyboard navigation; the window has no such commands.
            return 0;
        }
        if (show_.ShowIsPlaying()) {
            // Sent during a pause (by an accessibility tool, say): it waits in the queue like
            // a click, so that shows never interleave.
            PostMessageW(window_, WM_COMMAND, WParam, LParam);
            return 0;
        }
        if (buttonClick) {
            cmdKeyLights_Click();
        } else {
            picBanner_Click();
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(WParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(window_, focus)) {
                lastFocus_ = focus;
            }
        } else if (!HIWORD(WParam)) {
            RestoreFocus();
        }
        return 0;
    case WM_SETFOCUS:
        RestoreFocus();
        return 0;
    case WM_CLOSE:
        // During a show the close is held: the show runs to its end and puts the lights back;
        // the window closes after it.
        if (!show_.MayCloseNow()) {
            return 0;
        }
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        if (!destroying_) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(LParam);
        ApplyDpi(HIWORD(WParam));
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETTINGCHANGE:
        if (WParam == SPI_SETNONCLIENTMETRICS) {
            ApplyDpi(dpi_);
        }
        break;
    case WM_SYSCOLORCHANGE:
        // The pictures for the new colours.
        ApplyDpi(dpi_);
        break;
    default:
        break;
    }
    return DefWindowProcW(window_, Message, WParam, LParam);
}

} // namespace glowdance
