// SPDX-License-Identifier: MIT
#include "window/win32/show_messages.h"

#include "window/win32/keyboard_calls.h"

#include <algorithm>
#include <chrono>

namespace glowdance {
namespace {

// Answers what is waiting now and returns; never takes user input or posted messages.
void AnswerSystem() {
    MSG message;
    // Any look at the queue handles the messages sent to the thread's windows. Asking for posted
    // messages too, without taking them, lets the window system's driver read its own events
    // (Wine answers a window manager's ping there); input events stay where they are.
    PeekMessageW(&message, nullptr, 0, 0,
                 PM_NOREMOVE | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE | PM_QS_PAINT);
    // Each WM_PAINT validates what it paints; the bound only guards against a window that never
    // does, which would otherwise keep this loop from ever ending.
    for (int i = 0; i < 64 && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT,
                                           PM_REMOVE | PM_QS_PAINT);
         ++i) {
        DispatchMessageW(&message);
    }
}

} // namespace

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

std::uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void PauseAnswering(std::uint32_t Milliseconds, const MillisecondClock& Clock) {
    // The end is measured on the clock rather than by adding up the slices, so that a system
    // timer coarser than a slice does not stretch the pause.
    const std::uint64_t start = Clock();
    for (;;) {
        AnswerSystem();
        const std::uint64_t elapsed = Clock() - start;
        if (elapsed >= Milliseconds) {
            return;
        }
        KeyboardSleep(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(AnswerIntervalMs, Milliseconds - elapsed)));
    }
}

} // namespace glowdance
