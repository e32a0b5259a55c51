// SPDX-License-Identifier: MIT
// The application frame: start-up, the report of an error that escapes a handler, and the end.
#pragma once

#include "keyboard/keyboard_session.h"
#include "window/application_end.h"

#include <QApplication>

#include <exception>
#include <utility>

namespace glowdance {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    /// Goes after everything made after it, and settles the toolkit's display before the
    /// toolkit goes (see display_reads.h).
    ~Application() override;

    /// The last net for an exception that escapes an event handler not wrapped by Guarded.
    bool notify(QObject* receiver, QEvent* event) override;

    /// Runs the event loop, as QApplication::exec does; once it has ended, so has the ending
    /// that an error report began, and a later loop starts afresh.
    static int exec();
};

/// Shows the report of an error that escaped a handler in a message box titled with the
/// application's title and belonging to the program's window, writes why it came to the
/// standard error stream in one line where the keyboard knows, then makes the event loop end
/// with ErrorExitStatus.
void ReportUnhandledError(const std::exception_ptr& error);

/// The program's window (the shown frmKeys; the active one where several are shown), or null.
QWidget* ProgramWindow();

/// Wraps an event handler so that an error escaping it reaches ReportUnhandledError.
template <typename Handler> auto Guarded(Handler handler) {
    return [handler = std::move(handler)]() { RunReportingErrors(handler, ReportUnhandledError); };
}

/// In a Wayland session, makes Qt open its windows on Wayland unless the user chose a platform:
/// under Xwayland neither the window's focus nor the lock state would be the session's. Called
/// before the application object exists.
void PreferWaylandInWaylandSessions();

/// What the keyboard layer needs to know of the running toolkit: its platform and, on Wayland,
/// its display and seat, and a way to keep the window answering while a backend waits.
KeyboardSession ToolkitKeyboardSession();

/// The whole program: answers its command line, or installs the keyboard, shows the window and
/// runs until it is closed.
int RunApplication(int argc, char** argv);

} // namespace glowdance
