// SPDX-License-Identifier: MIT
// How the window's thread takes its messages while a light show blocks it: once, everything that
// is waiting, at the show's start; during the pauses, only what the system needs answered.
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

/// Milliseconds on some clock that only moves forward.
using MillisecondClock = std::function<std::uint64_t()>;

/// The system's steady clock.
std::uint64_t SteadyMilliseconds();

/// Waits until `Clock` has moved on by `Milliseconds`, sleeping through the keyboard layer's
/// Sleep in slices. Before each slice and at the end it answers what the system asks of the
/// thread: messages sent to its windows, paint, and the window system's own events (for example
/// a window manager's ping). Posted messages and user input (mouse, keyboard) stay queued.
void PauseAnswering(std::uint32_t Milliseconds, const MillisecondClock& Clock);

/// The longest the thread sleeps without answering during a pause.
inline constexpr std::uint32_t AnswerIntervalMs = 50;

} // namespace glowdance
