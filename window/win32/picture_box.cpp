// SPDX-License-Identifier: MIT
#include "window/win32/picture_box.h"

#include <windowsx.h>

#include <stdexcept>

namespace glowdance {
namespace {

// Wraps one child window in a C++ object that paints a picture and turns mouse and keyboard clicks
// into WM_COMMAND for the parent. Creation passes the object's address to the window, where it is
// stored as user data, so that the static window procedure can hand later messages to the object.
// That link lasts until WM_NCDESTROY, so the object must outlive its window. Setting a picture
// only stores it and asks for a repaint; the drawing happens when the system sends a paint
// message.
constexpr const wchar_t* ClassName = L"GlowdancePictureBox";

// The static local runs the registration on the first call only, so later calls ignore
// `Procedure`. A failed registration leaves zero in it, and every later call throws as well.
void RegisterOnce(WNDPROC Procedure) {
    static const ATOM atom = [Procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = ClassName;
        return RegisterClassExW(&windowClass);
    }();
    if (!atom) {
        throw std::runtime_error("registering the picture box failed");
    }
}

} // namespace

// The window starts at zero size, so the caller has to place it. WM_NCCREATE arrives inside
// CreateWindowExW and has already set `window_` by the time that call returns.
HWND PictureBox::Create(HWND Parent, int Id, const wchar_t* Name, DWORD Style) {
    RegisterOnce(WindowProc);
    window_ = CreateWindowExW(0, ClassName, Name, WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0, Parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                              GetModuleHandleW(nullptr), this);
    if (!window_) {
        throw std::runtime_error("creating the picture box failed");
    }
    return window_;
}

void PictureBox::SetPicture(const Picture* Shown, UINT Dpi) {
    picture_ = Shown;
    dpi_ = Dpi;
    if (window_) {
        InvalidateRect(window_, nullptr, TRUE);
    }
}

LRESULT CALLBACK PictureBox::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_NCCREATE) {
        auto* self =
            static_cast<PictureBox*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = Window;
    }
    // Messages outside the span from WM_NCCREATE to WM_NCDESTROY find no object here and get the
    // default handling.
    auto* self = reinterpret_cast<PictureBox*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
    if (Message == WM_NCDESTROY) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
    return self->OnMessage(Message, WParam, LParam);
}

LRESULT PictureBox::OnMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_ERASEBKGND:
        return 1; // painting covers every pixel
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC target = BeginPaint(window_, &paint);
        Paint(target);
        EndPaint(window_, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(WParam));
        return 0;
    case WM_SETCURSOR:
        if (pointer_ && LOWORD(LParam) == HTCLIENT) {
            SetCursor(pointer_);
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        pressed_ = true;
        // With the capture held, the button's release arrives here even when the pointer has left
        // the box.
        SetCapture(window_);
        return 0;
    case WM_LBUTTONUP: {
        if (!pressed_) {
            return 0;
        }
        pressed_ = false;
        // The capture is given up before the parent is told, so a window opened by its handler
        // gets the mouse normally.
        ReleaseCapture();
        RECT client;
        GetClientRect(window_, &client);
        // Captured coordinates can be negative. These macros keep the sign, where LOWORD would
        // turn -5 into 65531.
        const POINT at{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)};
        if (PtInRect(&client, at)) {
            SendMessageW(GetParent(window_), WM_COMMAND,
                         MAKEWPARAM(GetDlgCtrlID(window_), STN_CLICKED),
                         reinterpret_cast<LPARAM>(window_));
        }
        return 0;
    }
    // Losing the capture to another window drops the press, so a later release is no click.
    case WM_CAPTURECHANGED:
        pressed_ = false;
        return 0;
    case WM_GETDLGCODE:
        // Enter reaches the box itself instead of the keyboard navigation's IDOK.
        if (const auto* message = reinterpret_cast<const MSG*>(LParam);
            message && message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
            return DLGC_WANTMESSAGE;
        }
        break;
    case WM_KEYDOWN:
        // A box a keyboard user can reach answers Space and Enter as a click, as a push button
        // does; a held key repeats nothing.
        if ((WParam == VK_SPACE || WParam == VK_RETURN) && !(HIWORD(LParam) & KF_REPEAT)) {
            SendMessageW(GetParent(window_), WM_COMMAND,
                         MAKEWPARAM(GetDlgCtrlID(window_), STN_CLICKED),
                         reinterpret_cast<LPARAM>(window_));
            return 0;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
        // This only queues a repaint; the default handling below updates the focus state first,
        // and Paint then reads it.
        InvalidateRect(window_, nullptr, FALSE);
        break;
    default:
        break;
    }
    return DefWindowProcW(window_, Message, WParam, LParam);
}

void PictureBox::Paint(HDC Target) const {
    RECT client;
    GetClientRect(window_, &client);
    // The whole client area is filled because WM_ERASEBKGND leaves it untouched.
    FillRect(Target, &client, GetSysColorBrush(COLOR_WINDOW));
    if (picture_) {
        const SIZE size = picture_->SizeAt96Dpi();
        picture_->Draw(Target, 0, 0,
                       MulDiv(size.cx, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI),
                       MulDiv(size.cy, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI));
    }
    // Where the keyboard focus is, unless the system hides focus marks until the keyboard is used.
    const bool hideFocus = (SendMessageW(window_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
    if (GetFocus() == window_ && !hideFocus) {
        SetTextColor(Target, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(Target, GetSysColor(COLOR_WINDOW));
        // DrawFocusRect inverts pixels, so a second call would erase the mark; the fill above
        // gives each paint a fresh start.
        DrawFocusRect(Target, &client);
    }
}

} // namespace glowdance
