// SPDX-License-Identifier: MIT
// The Win32 window in the running test program, on the simulated keyboard: its layout, texts,
// focus, the about box and the error report, and how a show takes the messages that come while
// it plays. Clicks and keys are real input, sent with SendInput.
#include "window/win32/main_window.h"

#include "forwarding_keyboard.h"
#include "keyboard/simulated/simulated_keyboard.h"
#include "win32_window_keyboard.h"
#include "window/frontend_texts.h"
#include "window/win32/application.h"
#include "window/win32/resource_ids.h"
#include "window/win32/show_messages.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace glowdance {

// How the test's messages show a place and a layout.
void PrintTo(const ControlRect& Rect, std::ostream* Out) {
    *Out << "(" << Rect.Left << ", " << Rect.Top << ", " << Rect.Width << " x " << Rect.Height
         << ")";
}

void PrintTo(const FormLayout& Layout, std::ostream* Out) {
    *Out << "client " << Layout.ClientWidth << " x " << Layout.ClientHeight << ", banner ";
    PrintTo(Layout.Banner, Out);
    *Out << ", button ";
    PrintTo(Layout.Button, Out);
    *Out << ", icon ";
    PrintTo(Layout.Icon, Out);
}

namespace {

using Microsoft::WRL::ComPtr;
using namespace std::chrono_literals;

std::string Narrow(const std::wstring& Text) {
    if (Text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

std::wstring TextOf(HWND Window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND Window) {
    wchar_t name[64] = {};
    GetClassNameW(Window, name, 64);
    return name;
}

/// A control's place in its parent's client area.
ControlRect PlaceOf(HWND Control) {
    RECT rect;
    GetWindowRect(Control, &rect);
    MapWindowPoints(nullptr, GetParent(Control), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

/// Runs the thread's messages, as the message loop does, until `Condition` holds or the time is
/// up; tells whether it held.
bool PumpUntil(HWND Dialog, const std::function<bool()>& Condition,
               std::chrono::milliseconds Timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        ProcessPendingMessages(Dialog, nullptr);
        if (Condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

/// Waits, without taking any message, until input of the kinds in `Kinds` (QS_...) is waiting in
/// the calling thread's queue.
bool InputWaits(UINT Kinds, std::chrono::milliseconds Timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while ((HIWORD(GetQueueStatus(Kinds)) & Kinds) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, Kinds);
    }
    return true;
}

void Send(std::vector<INPUT> Inputs) {
    const UINT sent = SendInput(static_cast<UINT>(Inputs.size()), Inputs.data(), sizeof(INPUT));
    if (sent != Inputs.size()) {
        throw std::runtime_error("SendInput sent " + std::to_string(sent) + " of " +
                                 std::to_string(Inputs.size()) + " events");
    }
}

/// A click of the left mouse button at the middle of `Control`, as the user makes it.
void ClickOn(HWND Control) {
    RECT rect;
    GetWindowRect(Control, &rect);
    const int x = (rect.left + rect.right) / 2;
    const int y = (rect.top + rect.bottom) / 2;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = MulDiv(x, 65536, width) + 1;
    move.mi.dy = MulDiv(y, 65536, height) + 1;
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    INPUT down{};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    INPUT up = down;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    Send({move, down, up});
}

/// A press and release of a key, as the user makes them.
void TypeKey(WORD VirtualKey, bool WithShift = false) {
    std::vector<INPUT> inputs;
    const auto key = [&](WORD Key, bool Up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = Key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(Key, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = Up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (WithShift) {
        key(VK_SHIFT, false);
    }
    key(VirtualKey, false);
    key(VirtualKey, true);
    if (WithShift) {
        key(VK_SHIFT, true);
    }
    Send(inputs);
}

/// What a message box showed before it was closed.
struct MessageBoxSeen {
    std::wstring Title;
    std::wstring Text;
    std::vector<int> Buttons;
    bool Icon = false;
    bool OwnerEnabled = true;
};

/// While it lives, reads every message box of this thread as it opens and presses its OK button.
/// It polls from a thread timer, which also fires inside the box's own modal loop.
class MessageBoxCloser {
public:
    explicit MessageBoxCloser(HWND Owner) : owner_(Owner) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 10, &Tick);
    }
    ~MessageBoxCloser() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    MessageBoxCloser(const MessageBoxCloser&) = delete;
    MessageBoxCloser& operator=(const MessageBoxCloser&) = delete;

    [[nodiscard]] const std::vector<MessageBoxSeen>& Seen() const { return seen_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_) {
            EnumThreadWindows(GetCurrentThreadId(), &Found, 0);
        }
    }

    static BOOL CALLBACK Found(HWND Box, LPARAM) {
        MessageBoxCloser& self = *current_;
        if (ClassOf(Box) != L"#32770" || !IsWindowVisible(Box) || self.closed_.contains(Box)) {
            return TRUE;
        }
        self.closed_.insert(Box);
        MessageBoxSeen seen;
        seen.Title = TextOf(Box);
        seen.OwnerEnabled = self.owner_ && IsWindowEnabled(self.owner_);
        for (HWND child = GetWindow(Box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child)) {
                continue;
            }
            const std::wstring kind = ClassOf(child);
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            if (kind == L"Button") {
                seen.Buttons.push_back(GetDlgCtrlID(child));
            } else if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
                seen.Icon = seen.Icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
            } else if (kind == L"Static" && seen.Text.empty()) {
                seen.Text = TextOf(child);
            }
        }
        self.seen_.push_back(seen);
        PostMessageW(Box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(Box, IDOK)));
        return TRUE;
    }

    static inline MessageBoxCloser* current_ = nullptr;
    HWND owner_;
    UINT_PTR timer_ = 0;
    std::set<HWND> closed_;
    std::vector<MessageBoxSeen> seen_;
};

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = wintest::InstallTestKeyboard(keyboard_);
        window_ = std::make_unique<frmKeys>();
        window_->Show(SW_SHOWNORMAL);
        SetForegroundWindow(Frame());
        ASSERT_TRUE(PumpUntil(Frame(), [&] {
            return GetForegroundWindow() == Frame() && GetFocus() == window_->cmdKeyLights;
        })) << "the window did not come to the foreground with the push button focused";
    }

    void TearDown() override {
        window_.reset();
        // Whatever the test left queued (a quit, input for windows now gone) stays out of the
        // next test.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        wintest::InstallTestKeyboard(previous_);
    }

    frmKeys& Window() { return *window_; }
    HWND Frame() { return window_->Handle(); }
    SimulatedKeyboard& Keyboard() { return *keyboard_; }

    bool LightsAre(bool Num, bool Caps, bool Scroll) {
        return Keyboard().Light(VK_NUMLOCK) == Num && Keyboard().Light(VK_CAPITAL) == Caps &&
               Keyboard().Light(VK_SCROLL) == Scroll;
    }

    /// Runs messages until `Shows` whole shows have sent their events and made their pauses.
    bool PumpUntilShows(std::size_t Shows) {
        return PumpUntil(Frame(), [&] {
            return Keyboard().Events().size() >= 148 * Shows &&
                   Keyboard().Pauses().size() >= 32 * Shows;
        });
    }

private:
    std::shared_ptr<SimulatedKeyboard> keyboard_ = std::make_shared<SimulatedKeyboard>();
    std::shared_ptr<KeyboardBackend> previous_;
    std::unique_ptr<frmKeys> window_;
};

TEST_F(Win32WindowTest, EveryControlHasItsPlaceInPixelsAt96Dpi) {
    ASSERT_EQ(GetDpiForWindow(Frame()), 96u) << "the geometry below is the one at 96 dpi";
    RECT client;
    GetClientRect(Frame(), &client);
    EXPECT_EQ(client.right - client.left, 292);
    EXPECT_EQ(client.bottom - client.top, 78);
    EXPECT_EQ(PlaceOf(Window().picBanner), (ControlRect{0, 0, 292, 41}));
    EXPECT_EQ(PlaceOf(Window().cmdKeyLights), (ControlRect{8, 48, 233, 25}));
    EXPECT_EQ(PlaceOf(Window().imgKeys), (ControlRect{256, 40, 32, 32}));
    EXPECT_EQ(LayoutForDpi(96),
              (FormLayout{292, 78, {0, 0, 292, 41}, {8, 48, 233, 25}, {256, 40, 32, 32}}));
}

TEST_F(Win32WindowTest, TheLayoutFollowsTheMonitorsDpi) {
    struct Case {
        UINT Dpi;
        FormLayout Expected;
    };
    const Case cases[] = {
        {120, {365, 98, {0, 0, 365, 51}, {10, 60, 291, 31}, {320, 50, 40, 40}}},
        {144, {438, 117, {0, 0, 438, 62}, {12, 72, 350, 38}, {384, 60, 48, 48}}},
        {192, {584, 156, {0, 0, 584, 82}, {16, 96, 466, 50}, {512, 80, 64, 64}}},
        {96, {292, 78, {0, 0, 292, 41}, {8, 48, 233, 25}, {256, 40, 32, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dpi);
        EXPECT_EQ(LayoutForDpi(c.Dpi), c.Expected);
        // What the system sends when the window moves to a monitor of that DPI.
        RECT suggested;
        GetWindowRect(Frame(), &suggested);
        SendMessageW(Frame(), WM_DPICHANGED, MAKEWPARAM(c.Dpi, c.Dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        RECT client;
        GetClientRect(Frame(), &client);
        EXPECT_EQ(client.right, c.Expected.ClientWidth);
        EXPECT_EQ(client.bottom, c.Expected.ClientHeight);
        EXPECT_EQ(PlaceOf(Window().picBanner), c.Expected.Banner);
        EXPECT_EQ(PlaceOf(Window().cmdKeyLights), c.Expected.Button);
        EXPECT_EQ(PlaceOf(Window().imgKeys), c.Expected.Icon);
    }
}

// The tooltip is made once the window is shown; it names what a click on the banner does.
TEST_F(Win32WindowTest, TheBannerHasATooltip) {
    struct Found {
        HWND Owner;
        std::vector<HWND> Tips;
    } found{Frame(), {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND Window, LPARAM Data) -> BOOL {
            auto& found = *reinterpret_cast<Found*>(Data);
            if (ClassOf(Window) == TOOLTIPS_CLASSW && GetWindow(Window, GW_OWNER) == found.Owner) {
                found.Tips.push_back(Window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    ASSERT_EQ(found.Tips.size(), 1U);
    EXPECT_EQ(SendMessageW(found.Tips[0], TTM_GETTOOLCOUNT, 0, 0), 1);
    wchar_t text[80] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = Frame();
    tool.uId = reinterpret_cast<UINT_PTR>(Window().picBanner);
    tool.lpszText = text;
    SendMessageW(found.Tips[0], TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(std::wstring(text), L"About Glowdance");
}

TEST_F(Win32WindowTest, CaptionFrameAndTexts) {
    EXPECT_EQ(TextOf(Frame()), L"Keyboard");
    EXPECT_EQ(TextOf(Window().cmdKeyLights), L"Glowdance");
    EXPECT_EQ(ClassOf(Window().cmdKeyLights), L"Button");

    const LONG style = GetWindowLongW(Frame(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU) << "the close button";
    EXPECT_FALSE(style & WS_THICKFRAME) << "not resizable";
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    const HMENU menu = GetSystemMenu(Frame(), FALSE);
    ASSERT_NE(menu, nullptr);
    for (const UINT absent : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) {
        EXPECT_EQ(GetMenuState(menu, absent, MF_BYCOMMAND), static_cast<UINT>(-1)) << absent;
    }
    EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));

    // The window's icon, for the caption and the taskbar, and the same picture in imgKeys.
    EXPECT_NE(GetClassLongPtrW(Frame(), GCLP_HICON), 0);
    EXPECT_NE(GetClassLongPtrW(Frame(), GCLP_HICONSM), 0);
    const auto icon = reinterpret_cast<HICON>(SendMessageW(Window().imgKeys, STM_GETICON, 0, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof(mask), &mask);
    DeleteObject(info.hbmMask);
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    EXPECT_EQ(mask.bmWidth, 32);
}

TEST_F(Win32WindowTest, AScreenReaderNamesTheControlsAsTheLinuxWindowDoes) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto nameOf = [](HWND Control) {
        ComPtr<IAccessible> accessible;
        const HRESULT found = AccessibleObjectFromWindow(
            Control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
            reinterpret_cast<void**>(accessible.GetAddressOf()));
        if (FAILED(found)) {
            ADD_FAILURE() << "no accessible object: " << std::hex << found;
            return std::wstring();
        }
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        std::wstring result;
        if (accessible->get_accName(self, &name) == S_OK && name) {
            result = name;
            SysFreeString(name);
        }
        return result;
    };
    // The spoken name of the push button is its caption, so that voice control finds it by it.
    EXPECT_EQ(nameOf(Window().cmdKeyLights), L"Glowdance");
    EXPECT_EQ(nameOf(Window().picBanner), L"About Glowdance");
    CoUninitialize();
}

// The banner as the picture box paints it, read back through WM_PRINTCLIENT.
std::vector<std::uint32_t> PaintedPixels(HWND Control, int Width, int Height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = Width;
    info.bmiHeader.biHeight = -Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HDC target = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    const HBITMAP bitmap = CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(target, bitmap);
    SendMessageW(Control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(target), PRF_CLIENT);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> pixels(first, first + static_cast<std::size_t>(Width) * Height);
    SelectObject(target, previous);
    DeleteObject(bitmap);
    DeleteDC(target);
    for (std::uint32_t& pixel : pixels) {
        pixel &= 0x00FFFFFF;
    }
    return pixels;
}

// A banner picture of the program's resources (RCDATA `Id`), decoded here on its own and laid
// over `Under` (0x00RRGGBB) wherever it is transparent.
std::vector<std::uint32_t> BannerOver(int Id, std::uint32_t Under, UINT& Width, UINT& Height) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(10));
    if (!found) {
        throw std::runtime_error("no banner resource " + std::to_string(Id));
    }
    auto* bytes = static_cast<BYTE*>(LockResource(LoadResource(instance, found)));
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(bytes, SizeofResource(instance, found))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                                &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) ||
        FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&Width, &Height))) {
        throw std::runtime_error("the banner could not be decoded");
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
    if (FAILED(converter->CopyPixels(nullptr, Width * 4, Width * Height * 4,
                                     reinterpret_cast<BYTE*>(pixels.data())))) {
        throw std::runtime_error("the banner's pixels could not be read");
    }
    for (std::uint32_t& pixel : pixels) {
        // A GIF's pixels are either opaque or transparent.
        pixel = (pixel >> 24) == 0 ? Under : (pixel & 0x00FFFFFF);
    }
    return pixels;
}

std::uint32_t Rgb(COLORREF Colour) {
    return (GetRValue(Colour) << 16) | (GetGValue(Colour) << 8) | GetBValue(Colour);
}

// Dark system colours while it lives (as a high-contrast theme has them), the old ones after.
class DarkSystemColours {
public:
    DarkSystemColours() {
        for (int i = 0; i < 4; ++i) {
            old_[i] = GetSysColor(elements_[i]);
        }
        const COLORREF dark[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(32, 32, 32),
                                 RGB(255, 255, 255)};
        SetSysColors(4, elements_, dark);
    }
    ~DarkSystemColours() { SetSysColors(4, elements_, old_); }
    DarkSystemColours(const DarkSystemColours&) = delete;
    DarkSystemColours& operator=(const DarkSystemColours&) = delete;

private:
    const int elements_[4] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNTEXT};
    COLORREF old_[4] = {};
};

// The banner's picture at the top left of its box, unscaled, on the window colour; the rest of
// the box (a strip at the right, a row at the bottom) in that colour. On a screen of twice the
// density it is the picture drawn at twice the size; on a dark window colour the one in light
// ink. The pointer over it is the balloon, its hot spot at the tail, top left.
TEST_F(Win32WindowTest, TheBannerShowsItsPictureUnscaledOnTheWindowColourUnderTheBalloon) {
    struct Case {
        UINT Dpi;
        bool Dark;
        int Picture;
        int PictureWidth;
        int PictureHeight;
    };
    const Case cases[] = {
        {96, false, GLOWDANCE_IDR_BANNER, 260, 40},
        {192, false, GLOWDANCE_IDR_BANNER_2X, 520, 80},
        {192, true, GLOWDANCE_IDR_BANNER_DARK_2X, 520, 80},
        {96, true, GLOWDANCE_IDR_BANNER_DARK, 260, 40},
    };
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Dpi) + (c.Dark ? " dpi, dark" : " dpi, light"));
        std::optional<DarkSystemColours> dark;
        if (c.Dark) {
            dark.emplace();
        }
        RECT suggested;
        GetWindowRect(Frame(), &suggested);
        SendMessageW(Frame(), WM_DPICHANGED, MAKEWPARAM(c.Dpi, c.Dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        const ControlRect box = PlaceOf(Window().picBanner);
        const std::uint32_t background = Rgb(GetSysColor(COLOR_WINDOW));
        UINT width = 0;
        UINT height = 0;
        const std::vector<std::uint32_t> picture = BannerOver(c.Picture, background, width, height);
        ASSERT_EQ(width, static_cast<UINT>(c.PictureWidth));
        ASSERT_EQ(height, static_cast<UINT>(c.PictureHeight));
        ASSERT_GT(box.Width, c.PictureWidth);
        ASSERT_GT(box.Height, c.PictureHeight);

        std::vector<std::uint32_t> expected(static_cast<std::size_t>(box.Width) * box.Height,
                                            background);
        for (int y = 0; y < c.PictureHeight; ++y) {
            for (int x = 0; x < c.PictureWidth; ++x) {
                expected[static_cast<std::size_t>(y) * box.Width + x] =
                    picture[static_cast<std::size_t>(y) * c.PictureWidth + x];
            }
        }
        // The colours' change reaches the window as a message of the system's.
        std::vector<std::uint32_t> shown;
        EXPECT_TRUE(PumpUntil(
            Frame(),
            [&] {
                shown = PaintedPixels(Window().picBanner, box.Width, box.Height);
                return shown == expected;
            },
            10s));
        int wrong = 0;
        for (std::size_t i = 0; i < shown.size() && wrong < 5; ++i) {
            if (shown[i] != expected[i]) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << i % box.Width << ", " << i / box.Width << ") is "
                              << std::hex << shown[i] << ", not " << expected[i];
            }
        }

        SendMessageW(Window().picBanner, WM_SETCURSOR, reinterpret_cast<WPARAM>(Window().picBanner),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        const HCURSOR pointer = GetCursor();
        ASSERT_NE(pointer, nullptr);
        EXPECT_NE(pointer, LoadCursorW(nullptr, IDC_ARROW));
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(pointer, &info));
        BITMAP mask{};
        GetObjectW(info.hbmMask, sizeof(mask), &mask);
        DeleteObject(info.hbmMask);
        if (info.hbmColor) {
            DeleteObject(info.hbmColor);
        }
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, 0u);
        EXPECT_EQ(info.yHotspot, 0u);
        EXPECT_EQ(mask.bmWidth, GetSystemMetricsForDpi(SM_CXCURSOR, c.Dpi));
    }
    CoUninitialize();
}

TEST_F(Win32WindowTest, TabMovesBetweenThePushButtonAndTheBannerOnly) {
    EXPECT_EQ(GetFocus(), Window().cmdKeyLights) << "focused at start";
    EXPECT_EQ(GetNextDlgTabItem(Frame(), Window().cmdKeyLights, FALSE), Window().picBanner);
    EXPECT_EQ(GetNextDlgTabItem(Frame(), Window().picBanner, FALSE), Window().cmdKeyLights);
    EXPECT_FALSE(GetWindowLongW(Window().imgKeys, GWL_STYLE) & WS_TABSTOP);

    TypeKey(VK_TAB);
    EXPECT_TRUE(PumpUntil(Frame(), [&] { return GetFocus() == Window().picBanner; }));
    TypeKey(VK_TAB);
    EXPECT_TRUE(PumpUntil(Frame(), [&] { return GetFocus() == Window().cmdKeyLights; }));
    TypeKey(VK_TAB, true);
    EXPECT_TRUE(PumpUntil(Frame(), [&] { return GetFocus() == Window().picBanner; }));
    EXPECT_TRUE(Keyboard().Events().empty());
}

TEST_F(Win32WindowTest, AClickSpaceOrEnterOnThePushButtonPlaysTheWholeShow) {
    Keyboard().SetLight(VK_CAPITAL, true);
    const std::function<void()> activations[] = {
        [&] { ClickOn(Window().cmdKeyLights); },
        [&] { TypeKey(VK_SPACE); },
        [&] { TypeKey(VK_RETURN); },
    };
    std::size_t shows = 0;
    for (const auto& activate : activations) {
        SCOPED_TRACE(shows);
        activate();
        ++shows;
        ASSERT_TRUE(PumpUntilShows(shows));
        EXPECT_TRUE(PumpUntil(Frame(), [] { return GetQueueStatus(QS_ALLINPUT) == 0; }, 2s));
        EXPECT_EQ(Keyboard().Events().size(), 148 * shows);
        EXPECT_EQ(Keyboard().Pauses(), std::vector<std::uint32_t>(32 * shows, 200));
        EXPECT_TRUE(LightsAre(false, true, false));
        EXPECT_EQ(GetFocus(), Window().cmdKeyLights);
    }
}

TEST_F(Win32WindowTest, TheBannerOpensTheAboutBoxOnAClickAndOnSpaceOrEnter) {
    MessageBoxCloser closer(Frame());
    const std::function<void()> activations[] = {
        [&] { ClickOn(Window().picBanner); },
        [&] {
            SetFocus(Window().picBanner);
            TypeKey(VK_SPACE);
        },
        [&] {
            SetFocus(Window().picBanner);
            TypeKey(VK_RETURN);
        },
    };
    std::size_t boxes = 0;
    for (const auto& activate : activations) {
        SCOPED_TRACE(boxes);
        activate();
        ++boxes;
        ASSERT_TRUE(PumpUntil(Frame(), [&] { return closer.Seen().size() >= boxes; }));
        const MessageBoxSeen& box = closer.Seen().back();
        EXPECT_EQ(box.Title, L"Glowdance");
        EXPECT_EQ(Narrow(box.Text), AboutText()) << "six lines joined by CR LF";
        EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
        EXPECT_FALSE(box.Icon);
        EXPECT_FALSE(box.OwnerEnabled) << "modal: the window waits for OK";
    }
    EXPECT_TRUE(PumpUntil(Frame(), [&] { return IsWindowEnabled(Frame()) != FALSE; }, 5s));
    EXPECT_EQ(closer.Seen().size(), 3u);
    EXPECT_TRUE(Keyboard().Events().empty());
}

TEST_F(Win32WindowTest, AnErrorFromTheShowIsReportedAndEndsTheProgramWithStatusOne) {
    Keyboard().SetLight(VK_NUMLOCK, true);
    Keyboard().FailNextGet();
    MessageBoxCloser closer(Frame());

    ClickOn(Window().cmdKeyLights);
    const int status = RunMessageLoop(Frame());

    EXPECT_EQ(status, 1);
    ASSERT_EQ(closer.Seen().size(), 1u);
    EXPECT_EQ(closer.Seen()[0].Title, L"Glowdance");
    EXPECT_EQ(Narrow(closer.Seen()[0].Text), "Error 12345: Could not read key states!");
    EXPECT_EQ(closer.Seen()[0].Buttons, std::vector<int>{IDOK});
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(LightsAre(true, false, false)) << "the lights as they were";
    EXPECT_FALSE(ApplicationIsEnding()) << "the loop's end clears the state for the next one";
}

// The second click waits in the queue and is taken by the first show's start: it plays a whole
// show of its own there, after which the first show reads the lights and plays. The failing
// read is the nested show's, so the first show stops before it reads or toggles anything.
TEST_F(Win32WindowTest, AFailingQueuedShowIsReportedOnceAndTheOuterShowStops) {
    Keyboard().SetLight(VK_SCROLL, true);
    Keyboard().FailNextGet();
    MessageBoxCloser closer(Frame());

    ClickOn(Window().cmdKeyLights);
    ClickOn(Window().cmdKeyLights);
    ASSERT_TRUE(InputWaits(QS_MOUSEBUTTON));
    const int status = RunMessageLoop(Frame());

    EXPECT_EQ(status, 1);
    EXPECT_EQ(closer.Seen().size(), 1u);
    EXPECT_EQ(Keyboard().GetCalls(), 1u) << "only the nested show's failed read";
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(LightsAre(false, false, true));
}

// The events of one show from a given start, with their times counted from the show's start.
std::vector<SimulatedKeyboard::Event> OneShow(bool Num, bool Caps, bool Scroll) {
    auto keyboard = std::make_shared<SimulatedKeyboard>();
    keyboard->SetLight(VK_NUMLOCK, Num);
    keyboard->SetLight(VK_CAPITAL, Caps);
    keyboard->SetLight(VK_SCROLL, Scroll);
    const auto previous = wintest::InstallTestKeyboard(keyboard);
    {
        frmKeys window;
        window.cmdKeyLights_Click();
    }
    wintest::InstallTestKeyboard(previous);
    return keyboard->Events();
}

TEST_F(Win32WindowTest, AClickQueuedBeforeAShowPlaysASecondWholeShow) {
    Keyboard().SetLight(VK_CAPITAL, true);
    const std::vector<SimulatedKeyboard::Event> one = OneShow(false, true, false);
    ASSERT_EQ(one.size(), 148u);

    ClickOn(Window().cmdKeyLights);
    ClickOn(Window().cmdKeyLights);
    ASSERT_TRUE(PumpUntilShows(2));

    const auto& events = Keyboard().Events();
    ASSERT_EQ(events.size(), 296u);
    EXPECT_EQ(Keyboard().Pauses(), std::vector<std::uint32_t>(64, 200));
    EXPECT_EQ(Keyboard().GetCalls(), 6u) << "three reads by each show";
    for (std::size_t i = 0; i < 148; ++i) {
        SCOPED_TRACE(i);
        // Each show whole, one after the other: the second starts where the first ended.
        auto first = events[i];
        auto second = events[148 + i];
        second.TimeMs -= 6400;
        EXPECT_EQ(first, one[i]);
        EXPECT_EQ(second, one[i]);
    }
    EXPECT_TRUE(LightsAre(false, true, false));
}

// What happens to the messages that come while a show pauses: paint and messages sent by other
// threads are handled at once; the user's clicks and keys wait until the show has ended, and
// then each plays a show of its own. A click sent by another program (as an accessibility tool
// does) waits the same way.
TEST_F(Win32WindowTest, DuringAShowOnlyThePaintAndTheSystemAreAnsweredAndInputWaits) {
    struct Seen {
        bool BannerPaintedInThePause = false;
        bool SentMessagesAnsweredInThePauses = false;
        bool InputWaitedThroughTheShow = true;
        std::size_t ReadsDuringTheFirstShow = 0;
    } seen;
    std::future<LRESULT> sender;
    const HWND frame = Frame();
    const HWND banner = Window().picBanner;
    const HWND button = Window().cmdKeyLights;
    Keyboard().OnPause([&](SimulatedKeyboard& keyboard, std::size_t pause) {
        if (pause >= 32) {
            return; // the shows played by what waited
        }
        if (pause == 4) {
            ClickOn(button);
            TypeKey(VK_SPACE);
            InvalidateRect(banner, nullptr, FALSE);
            // The second message is sent once the first has been answered.
            sender = std::async(std::launch::async, [frame, button] {
                const LRESULT length = SendMessageW(frame, WM_GETTEXTLENGTH, 0, 0);
                SendMessageW(button, BM_CLICK, 0, 0);
                return length;
            });
            // All of it arrives before this pause ends.
            EXPECT_TRUE(InputWaits(QS_MOUSEBUTTON | QS_KEY));
            EXPECT_TRUE(InputWaits(QS_SENDMESSAGE));
        }
        if (pause == 5) {
            RECT dirty;
            seen.BannerPaintedInThePause = !GetUpdateRect(banner, &dirty, FALSE);
            // The sent click has come by now: answered before this pause began, or waiting
            // for its end.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (sender.wait_for(0s) != std::future_status::ready &&
                   (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
        }
        if (pause == 6) {
            seen.SentMessagesAnsweredInThePauses =
                sender.wait_for(10s) == std::future_status::ready && sender.get() == 8;
        }
        if (pause > 4) {
            seen.InputWaitedThroughTheShow =
                seen.InputWaitedThroughTheShow &&
                (HIWORD(GetQueueStatus(QS_MOUSEBUTTON | QS_KEY)) & (QS_MOUSEBUTTON | QS_KEY)) != 0;
        }
        seen.ReadsDuringTheFirstShow = keyboard.GetCalls();
    });

    ClickOn(button);
    ASSERT_TRUE(PumpUntilShows(4));

    EXPECT_TRUE(seen.BannerPaintedInThePause);
    EXPECT_TRUE(seen.SentMessagesAnsweredInThePauses);
    EXPECT_TRUE(seen.InputWaitedThroughTheShow);
    EXPECT_EQ(seen.ReadsDuringTheFirstShow, 3u) << "no other show began inside the first";
    EXPECT_EQ(Keyboard().Events().size(), 4 * 148u)
        << "the click, Space and the sent click each played a show";
    EXPECT_TRUE(LightsAre(false, false, false));
}

// A close during a show, from the caption's button (a posted SC_CLOSE, like every close made
// with the mouse or Alt+F4) or sent by another program, lets the show end and then closes.
TEST_F(Win32WindowTest, ACloseDuringAShowWaitsForItsEnd) {
    Keyboard().SetLight(VK_NUMLOCK, true);
    const HWND frame = Frame();
    std::future<LRESULT> closer;
    bool openAtTheLastPause = false;
    Keyboard().OnPause([&](SimulatedKeyboard&, std::size_t pause) {
        if (pause == 3) {
            PostMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
            closer = std::async(std::launch::async,
                                [frame] { return SendMessageW(frame, WM_CLOSE, 0, 0); });
            // It arrives before this pause ends, and is answered when it does.
            EXPECT_TRUE(InputWaits(QS_SENDMESSAGE));
        }
        if (pause == 31) {
            openAtTheLastPause = IsWindow(frame) && IsWindowVisible(frame);
        }
    });

    ClickOn(Window().cmdKeyLights);
    const int status = RunMessageLoop(frame);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(openAtTheLastPause);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(Window().Handle(), nullptr);
    ASSERT_EQ(closer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(Keyboard().Events().size(), 148u);
    EXPECT_TRUE(LightsAre(true, false, false)) << "put back before the window closed";
}

TEST_F(Win32WindowTest, ClosingTheIdleWindowEndsTheLoopWithStatusZero) {
    PostMessageW(Frame(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(RunMessageLoop(Frame()), 0);
    EXPECT_EQ(Window().Handle(), nullptr);
    EXPECT_TRUE(Keyboard().Events().empty());
}

TEST_F(Win32WindowTest, KeyIOIsCreatedOnceAndCanBeReplaced) {
    KeyboardIO& first = Window().KeyIO();
    EXPECT_EQ(&Window().KeyIO(), &first);
    Window().cmdKeyLights_Click();
    EXPECT_EQ(&Window().KeyIO(), &first) << "the show uses the same instance";
    auto replacement = std::make_unique<KeyboardIO>();
    KeyboardIO* const expected = replacement.get();
    Window().SetKeyIO(std::move(replacement));
    EXPECT_EQ(&Window().KeyIO(), expected);
}

// A keyboard whose pauses take real time, so that the system's own notion of a hung window can
// be put to the test.
class RealTimeKeyboard final : public test::ForwardingKeyboard<SimulatedKeyboard> {
public:
    RealTimeKeyboard() : ForwardingKeyboard(std::make_shared<SimulatedKeyboard>()) {}
    void Sleep(std::uint32_t Milliseconds) override {
        ForwardingKeyboard::Sleep(Milliseconds);
        ::Sleep(Milliseconds);
    }
    [[nodiscard]] std::string Name() const override { return "simulated keyboard in real time"; }
    [[nodiscard]] std::size_t Pauses() const { return Forwarded().Pauses().size(); }
};

TEST(Win32WindowRealTimeTest, AWindowInAShowIsNeverTakenForHung) {
    auto keyboard = std::make_shared<RealTimeKeyboard>();
    const auto previous = wintest::InstallTestKeyboard(keyboard);
    {
        frmKeys window;
        window.Show(SW_SHOWNORMAL);
        const HWND frame = window.Handle();
        ProcessPendingMessages(frame, nullptr);

        // Another thread asks the way the desktop does, all through the show.
        std::atomic<bool> showEnded = false;
        auto watcher = std::async(std::launch::async, [&] {
            int hung = 0;
            int unanswered = 0;
            int asked = 0;
            while (!showEnded) {
                DWORD_PTR result = 0;
                if (IsHungAppWindow(frame)) {
                    ++hung;
                }
                if (!SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result)) {
                    ++unanswered;
                }
                ++asked;
                std::this_thread::sleep_for(100ms);
            }
            return std::tuple{hung, unanswered, asked};
        });
        const auto start = std::chrono::steady_clock::now();
        window.cmdKeyLights_Click();
        const auto took = std::chrono::steady_clock::now() - start;
        showEnded = true;
        // The watcher's last question may still wait for an answer.
        ASSERT_TRUE(
            PumpUntil(frame, [&] { return watcher.wait_for(0s) == std::future_status::ready; }));
        const auto [hung, unanswered, asked] = watcher.get();

        EXPECT_EQ(keyboard->Pauses(), 32u);
        EXPECT_GE(took, 6400ms) << "the pauses took their time";
        EXPECT_GT(asked, 20);
        EXPECT_EQ(hung, 0);
        EXPECT_EQ(unanswered, 0) << "every question answered within a second";
    }
    wintest::InstallTestKeyboard(previous);
}

} // namespace
} // namespace glowdance
