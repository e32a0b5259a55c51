// SPDX-License-Identifier: MIT
#include "window/win32/main_window.h"

#include "window/frontend_texts.h"
#include "window/win32/application.h"
#include "window/win32/resource_ids.h"
#include "window/win32/show_messages.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace glowdance {
namespace {

constexpr const wchar_t* ClassName = L"GlowdanceKeys";
constexpr int ButtonId = 101;
constexpr int BannerId = 102;
constexpr int IconId = 103;

// A fixed single border with a caption and a close button, but no minimize or maximize button.
constexpr DWORD FrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FrameExStyle = 0;

// The hot spot of the information-balloon pointer: the balloon's tail, at its upper left.
constexpr POINT PointerHotSpot{0, 0};

// The layout is kept in twips, 1440 to an inch.
int Pixels(int Twips, UINT Dpi) {
    return MulDiv(Twips, static_cast<int>(Dpi), 1440);
}

ControlRect RectOf(int Left, int Top, int Width, int Height, UINT Dpi) {
    return {Pixels(Left, Dpi), Pixels(Top, Dpi), Pixels(Width, Dpi), Pixels(Height, Dpi)};
}

// The pictures are drawn at their size at 96 dpi and at twice that; a larger one is made from
// the larger drawing, which gives it sharper edges than one made from the smaller.
bool FromTwiceTheSize(int Size, int SizeAt96Dpi) {
    return Size > SizeAt96Dpi;
}

int KeyboardIconId(bool Dark, int Size) {
    const bool twice = FromTwiceTheSize(Size, 32);
    if (Dark) {
        return twice ? GLOWDANCE_IDI_KEYBOARD_DARK_2X : GLOWDANCE_IDI_KEYBOARD_DARK;
    }
    return twice ? GLOWDANCE_IDI_KEYBOARD_2X : GLOWDANCE_IDI_KEYBOARD;
}

// Lightness as in HSL: the mean of the largest and the smallest component.
int Lightness(COLORREF Colour) {
    const int red = GetRValue(Colour);
    const int green = GetGValue(Colour);
    const int blue = GetBValue(Colour);
    return (std::max({red, green, blue}) + std::min({red, green, blue})) / 2;
}

// The pictures in dark ink are drawn for a light background; a background darker than its text
// (a high-contrast theme, say) gets their variants in light ink.
bool DarkerThanItsText(int Background, int Text) {
    return Lightness(GetSysColor(Background)) < Lightness(GetSysColor(Text));
}

void RegisterFrameOnce(WNDPROC Procedure) {
    static const ATOM atom = [Procedure] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = instance;
        // Shared icons belong to the system, which keeps them as long as the class needs them.
        const auto keyboard = [instance](int Size) {
            return static_cast<HICON>(LoadImageW(instance,
                                                 MAKEINTRESOURCEW(KeyboardIconId(false, Size)),
                                                 IMAGE_ICON, Size, Size, LR_SHARED));
        };
        windowClass.hIcon = keyboard(GetSystemMetrics(SM_CXICON));
        windowClass.hIconSm = keyboard(GetSystemMetrics(SM_CXSMICON));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = ClassName;
        return RegisterClassExW(&windowClass);
    }();
    if (!atom) {
        throw std::runtime_error("registering the window class failed");
    }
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
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(Dpi),
                   static_cast<int>(GetDpiForSystem()));
    }
    return UniqueFont(CreateFontIndirectW(&metrics.lfMessageFont));
}

void MoveControl(HWND Control, const ControlRect& Place) {
    SetWindowPos(Control, nullptr, Place.Left, Place.Top, Place.Width, Place.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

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
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFrameOnce(WindowProc);

    // Sized for the system's DPI first; ApplyDpi corrects it once the monitor is known.
    const UINT systemDpi = GetDpiForSystem();
    const SIZE frame = FrameSize(LayoutForDpi(systemDpi), systemDpi);
    const std::wstring caption = L"Keyboard";
    if (!CreateWindowExW(FrameExStyle, ClassName, caption.c_str(), FrameStyle, CW_USEDEFAULT,
                         CW_USEDEFAULT, frame.cx, frame.cy, nullptr, nullptr,
                         GetModuleHandleW(nullptr), this)) {
        throw std::runtime_error("creating the window failed");
    }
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

void frmKeys::CreateControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // The order of creation is the tab order: the push button first, then the banner; the icon
    // takes no focus. Siblings clip each other, so the banner's last row covers the icon's first.
    cmdKeyLights = CreateWindowExW(
        0, WC_BUTTONW, L"Glowdance",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
        window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ButtonId)), instance, nullptr);
    picBanner = banner_.Create(window_, BannerId, L"About Glowdance", WS_TABSTOP | WS_CLIPSIBLINGS);
    imgKeys = CreateWindowExW(
        0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_ICON | SS_REALSIZECONTROL,
        0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IconId)), instance,
        nullptr);
    if (!cmdKeyLights || !imgKeys) {
        throw std::runtime_error("creating the window's controls failed");
    }
    SetWindowPos(picBanner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                               nullptr, instance, nullptr);
    if (tooltip_) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(picBanner);
        std::wstring tip = L"About Glowdance";
        tool.lpszText = tip.data();
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }

    // The system menu offers only what the window can do: move and close.
    if (const HMENU menu = GetSystemMenu(window_, FALSE)) {
        for (const UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
            DeleteMenu(menu, command, MF_BYCOMMAND);
        }
    }
}

void frmKeys::ApplyDpi(UINT Dpi) {
    dpi_ = Dpi;
    const FormLayout layout = LayoutForDpi(Dpi);
    SIZE frame = FrameSize(layout, Dpi);
    SetWindowPos(window_, nullptr, 0, 0, frame.cx, frame.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the system draws the frame at another DPI than the one asked for (Wine keeps the
    // system's), the client area comes out off by that much: the frame grows or shrinks by it.
    RECT client;
    GetClientRect(window_, &client);
    const int wider = layout.ClientWidth - client.right;
    const int higher = layout.ClientHeight - client.bottom;
    if (wider != 0 || higher != 0) {
        frame.cx += wider;
        frame.cy += higher;
        SetWindowPos(window_, nullptr, 0, 0, frame.cx, frame.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    MoveControl(picBanner, layout.Banner);
    MoveControl(cmdKeyLights, layout.Button);
    MoveControl(imgKeys, layout.Icon);

    UniqueFont font = MessageFont(Dpi);
    SendMessageW(cmdKeyLights, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    font_ = std::move(font);

    // The banner lies on the window colour, the icon on the frame's.
    const bool twice = FromTwiceTheSize(layout.Banner.Height, Pixels(615, USER_DEFAULT_SCREEN_DPI));
    const bool darkBanner = DarkerThanItsText(COLOR_WINDOW, COLOR_WINDOWTEXT);
    const int bannerId = darkBanner
                             ? (twice ? GLOWDANCE_IDR_BANNER_DARK_2X : GLOWDANCE_IDR_BANNER_DARK)
                             : (twice ? GLOWDANCE_IDR_BANNER_2X : GLOWDANCE_IDR_BANNER);
    bannerPicture_ = LoadPictureResource(bannerId, twice ? 2 : 1);
    banner_.SetPicture(&bannerPicture_, Dpi);

    const int pointerSize = GetSystemMetricsForDpi(SM_CXCURSOR, Dpi);
    const UniqueIcon balloon =
        LoadIconResource(FromTwiceTheSize(pointerSize, 32) ? GLOWDANCE_IDI_INFO_BALLOON_2X
                                                           : GLOWDANCE_IDI_INFO_BALLOON,
                         pointerSize);
    UniqueIcon pointer = PointerFromIcon(balloon.get(), PointerHotSpot);
    banner_.SetPointer(pointer.get());
    pointer_ = std::move(pointer);

    UniqueIcon icon = LoadIconResource(
        KeyboardIconId(DarkerThanItsText(COLOR_BTNFACE, COLOR_BTNTEXT), layout.Icon.Width),
        layout.Icon.Width);
    SendMessageW(imgKeys, STM_SETICON, reinterpret_cast<WPARAM>(icon.get()), 0);
    iconImage_ = std::move(icon);
}

void frmKeys::Show(int ShowCommand) {
    ShowWindow(window_, ShowCommand);
    UpdateWindow(window_);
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
