// SPDX-License-Identifier: MIT
// The application frame on Windows: the command line, start-up, the message loop, the report of
// an error that escapes a handler, and the end.
#pragma once

#include "window/application_end.h"

#include <windows.h>

#include <exception>
#include <string>
#include <string_view>

namespace glowdance {

/// Shows the report of an error that escaped a handler in a message box titled with the
/// application's title, owned by `Owner` (may be null), then makes the message loop end with
/// ErrorExitStatus. Only the first error is reported.
void ReportUnhandledError(HWND Owner, const std::exception_ptr& Error);

/// Runs the message loop of `Window` until it is closed (status 0) or an error has been reported
/// (ErrorExitStatus); returns that status.
int RunMessageLoop(HWND Window);

/// Writes `Text` (lines ending in LF) to the standard output or error stream the program was
/// given, or else to the console of the process that started it. Tells whether it was written.
bool WriteToStartingConsole(std::string_view Text, bool ToErrorStream);

/// UTF-16 for the system's wide calls.
std::wstring Widen(std::string_view Text);

/// The whole program: answers the command line, or installs the keyboard, shows the window and
/// runs until it is closed.
int RunApplication(int argc, char** argv);

} // namespace glowdance
