// SPDX-License-Identifier: MIT
#include "window/win32/show_messages.h"

#include "window/win32/keyboard_calls.h"

namespace glowdance {

void DispatchWindowMessage(HWND Dialog, MSG& Message) {
    if (Dialog && IsDialogMessageW(Dialog, &Message)) {
        return;
    }
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

void ProcessPendingMessages(HWND Dialog, const std::function<bool()>& Stop) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        DispatchWindowMessage(Dialog, message);
        if (Stop && Stop()) {
            return;
        }
    }
}

void AnswerSystem() {
    MSG message;
    // Any look at the queue handles the messages sent to the thread's windows. Asking for posted
    // messages too, without taking them, lets the window system's driver read its own events
    // (Wine answers a window manager's ping there); input events stay where they are.
    PeekMessageW(&message, nullptr, 0, 0,
                 PM_NOREMOVE | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE | PM_QS_PAINT);
    // Each WM_PAINT validates what it paints; the bound only guards against a window that never
    // does, which would otherwise keep this loop from ever ending.
    for (int i = 0;
         i < 64 && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_QS_PAINT);
         ++i) {
        DispatchMessageW(&message);
    }
}

void PauseAnswering(std::uint32_t Milliseconds) {
    AnswerSystem();
    KeyboardSleep(Milliseconds);
    AnswerSystem();
}

} // namespace glowdance
