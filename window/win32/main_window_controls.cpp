// SPDX-License-Identifier: MIT
// The window's frame and controls: made once, then laid out, lettered and pictured anew for each
// DPI and each change of the system's colours or fonts.
#include "window/win32/main_window.h"

#include "window/win32/resource_ids.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace glowdance {
namespace {

constexpr const wchar_t* ClassName = L"GlowdanceKeys";

// The hot spot of the information-balloon pointer: the balloon's tail, at its upper left.
constexpr POINT PointerHotSpot{0, 0};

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

} // namespace

void frmKeys::CreateFrame() {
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
}

void frmKeys::CreateShownParts() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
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
    const int bannerId =
        darkBanner
            ? (twice ? GLOWDANCE_IDR_BANNER_DARK_2X_PIXELS : GLOWDANCE_IDR_BANNER_DARK_PIXELS)
            : (twice ? GLOWDANCE_IDR_BANNER_2X_PIXELS : GLOWDANCE_IDR_BANNER_PIXELS);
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

} // namespace glowdance
