// SPDX-License-Identifier: MIT
// How the window's thread takes its messages while a light show blocks it: once, everything that
// is waiting, at the show's start; around each pause, only what the system needs answered.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

namespace glowdance {

/// Takes one message through the keyboard navigation of `Dialog` (Tab, Space, Enter) and on to
/// the window it is for, as the message loop does.
void DispatchWindowMessage(HWND Dialog, MSG& Message);

/// Handles every message waiting for the calling thread, as the message loop would, and returns
/// once none is left or `Stop` says so after a message. A WM_QUIT found on the way is put back
/// for the message loop.
void ProcessPendingMessages(HWND Dialog, const std::function<bool()>& Stop);

/// Answers what the system asks of the calling thread right now and returns: messages sent to
/// its windows, paint, and the window system's own events (such as a window manager's ping).
/// Posted messages and user input (mouse, keyboard) stay queued, in their order.
void AnswerSystem();

/// One pause of the show: answers the system, waits with the keyboard layer's Sleep, and
/// answers again. The system takes a window for hung only after seconds without an answer, so
/// one pause of a show never makes it look hung, and every pause is still one Sleep.
void PauseAnswering(std::uint32_t Milliseconds);

} // namespace glowdance
