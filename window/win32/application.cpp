// SPDX-License-Identifier: MIT
#include "window/win32/application.h"

#include "keyboard/keyboard_chooser.h"
#include "window/frontend_texts.h"
#include "window/win32/main_window.h"
#include "window/win32/show_messages.h"

namespace glowdance {

std::wstring Widen(std::string_view Text) {
    if (Text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), wide.data(),
                        length);
    return wide;
}

void ReportUnhandledError(HWND Owner, const std::exception_ptr& Error) {
    if (BeginEndAfterError()) {
        MessageBoxW(Owner && IsWindow(Owner) ? Owner : nullptr,
                    Widen(ErrorReportText(Error)).c_str(), Widen(AppTitle).c_str(),
                    MB_OK | MB_ICONERROR);
    }
    // Ends any modal loop still running (an about box a nested show ran in, for example).
    PostQuitMessage(ErrorExitStatus);
}

int RunMessageLoop(HWND Window) {
    int status = 0;
    MSG message;
    for (;;) {
        if (ApplicationIsEnding()) {
            status = ErrorExitStatus;
            break;
        }
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) {
            status = ErrorExitStatus;
            break;
        }
        DispatchWindowMessage(Window, message);
    }
    // A quit left by an error report must not end the next loop of this thread at once.
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (ApplicationIsEnding()) {
        status = ErrorExitStatus;
        EventLoopEnded();
    }
    return status;
}

bool WriteToStartingConsole(std::string_view Text, bool ToErrorStream) {
    // A program of the window subsystem gets standard streams only when the caller redirected
    // them; otherwise it borrows the console of the process that started it, if any.
    HANDLE out = GetStdHandle(ToErrorStream ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (!out || out == INVALID_HANDLE_VALUE) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
            return false;
        }
        opened =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        out = opened;
        if (out == INVALID_HANDLE_VALUE) {
            return false;
        }
    }
    std::string lines;
    for (const char c : Text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    bool written = false;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = Widen(lines);
        DWORD count = 0;
        written =
            WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &count, nullptr) &&
            count == wide.size();
    } else {
        DWORD count = 0;
        written = WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &count, nullptr) &&
                  count == lines.size();
    }
    if (opened != INVALID_HANDLE_VALUE) {
        CloseHandle(opened);
    }
    return written;
}

int RunApplication(int argc, char** argv) {
    // The session a window of this program gets; Windows has only the one.
    const KeyboardSession session{"windows"};
    const auto keyboardAccess = [&session] { return DescribeKeyboardAccess(session); };
    if (const CommandLineAnswer answer = AnswerCommandLine(argc, argv, keyboardAccess);
        answer.Request != CommandLineRequest::RunWindow) {
        WriteToStartingConsole(answer.Text, answer.Stream == AnswerStream::StandardError);
        return answer.ExitStatus;
    }
    try {
        InstallNativeKeyboardBackend(session);
        frmKeys window;
        window.Show(SW_SHOWDEFAULT);
        return RunMessageLoop(window.Handle());
    } catch (...) {
        // Start-up failed before the loop could run: the window could not be made.
        ReportUnhandledError(nullptr, std::current_exception());
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        return ErrorExitStatus;
    }
}

} // namespace glowdance
