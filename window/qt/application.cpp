// SPDX-License-Identifier: MIT
#include "window/qt/application.h"

#include "glowdance/version.h"
#include "keyboard/keyboard_chooser.h"
#include "keyboard/keyboard_platform.h"
#include "window/frontend_texts.h"
#include "window/qt/display_reads.h"
#include "window/qt/last_frame.h"
#include "window/qt/main_window.h"
#include "window/qt/message_box.h"
#include "window/qt/termination_signals.h"
#include "window/qt/title_bar.h"
#include "window/qt/toolkit_wayland.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

#include <cstdio>

namespace glowdance {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromUtf8(AppTitle));
    setApplicationVersion(QStringLiteral(GLOWDANCE_VERSION_TEXT));
    setDesktopFileName(QStringLiteral(GLOWDANCE_APP_ID));
}

Application::~Application() {
    SettleToolkitDisplayReads();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUnhandledError(std::current_exception());
    }
    return false;
}

QWidget* ProgramWindow() {
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<frmKeys*>(widget) != nullptr && widget->isVisible()) {
            // The active one where a test shows several.
            if (found == nullptr || widget->isActiveWindow()) {
                found = widget;
            }
        }
    }
    return found;
}

void ReportUnhandledError(const std::exception_ptr& error) {
    if (BeginEndAfterError()) {
        // The box keeps the system's words; why they came goes to the standard error stream.
        if (const std::string line = ErrorReasonLine(error, LastKeyboardProblem()); !line.empty()) {
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }
        // Belonging to the window, the box stands over it wherever the desktop places boxes
        // by their window.
        ProgramMessageBox box(QMessageBox::Critical, QString::fromUtf8(AppTitle),
                              QString::fromStdString(ErrorReportText(error)), QMessageBox::Ok,
                              ProgramWindow());
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    QCoreApplication::exit(ErrorExitStatus);
}

int Application::exec() {
    const int status = QApplication::exec();
    // Not at aboutToQuit: Qt 6.8 sends it as soon as the loop is told to end, while the
    // handlers that the report has to stop are still running.
    EventLoopEnded();
    return status;
}

namespace {

int Print(const CommandLineAnswer& answer) {
    std::fputs(answer.Text.c_str(), answer.Stream == AnswerStream::StandardError ? stderr : stdout);
    return answer.ExitStatus;
}

// The backend may hold objects of the toolkit's display connection, which ends with the
// application object: it goes first.
struct KeyboardBackendScope {
    KeyboardBackendScope() { InstallNativeKeyboardBackend(ToolkitKeyboardSession()); }
    ~KeyboardBackendScope() { InstallKeyboardBackend(nullptr); }
    KeyboardBackendScope(const KeyboardBackendScope&) = delete;
    KeyboardBackendScope& operator=(const KeyboardBackendScope&) = delete;
};

} // namespace

void PreferWaylandInWaylandSessions() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    }
}

KeyboardSession ToolkitKeyboardSession() {
    KeyboardSession session;
    const QString platform = QGuiApplication::platformName();
    // Every flavour of Qt's Wayland platform ("wayland-egl", ...) shares the one display.
    session.Platform =
        platform.startsWith(QLatin1String("wayland")) ? "wayland" : platform.toStdString();
    if (session.Platform == "wayland") {
        const ToolkitWayland wayland = ToolkitWaylandConnection();
        session.WaylandDisplay = wayland.Display;
        session.WaylandSeat = wayland.Seat;
    }
    // The desktop's own messages (repaints, a compositor's ping) go on; clicks and keys wait in
    // the queue as they do during a show. A close asked by the compositor is queued as user
    // input since Qt 6.7 (it used to close the window at once): delivered as it comes, it
    // still withdraws the question. A click that comes with it is held by the show.
    session.WhileWaiting = [] {
        struct AsItComes {
            AsItComes() { QWindowSystemInterface::setSynchronousWindowSystemEvents(true); }
            ~AsItComes() { QWindowSystemInterface::setSynchronousWindowSystemEvents(false); }
        } closeAsItComes;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // The desktop's question belongs to the window that asked, once it is shown.
    session.WaylandWindowSurface = []() -> void* {
        QWidget* window = ProgramWindow();
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (window == nullptr || native == nullptr || window->windowHandle() == nullptr ||
            !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            return nullptr;
        }
        return native->nativeResourceForWindow("surface", window->windowHandle());
    };
    session.AppId = GLOWDANCE_APP_ID;
    return session;
}

int RunApplication(int argc, char** argv) {
    // --version and --help answer before Qt starts, so that they need no display. Any other
    // argument may be one of Qt's own (-platform, -style, ...), which it takes out of argv.
    const auto keyboardAccess = [] {
        return DescribeKeyboardAccess(KeyboardSessionFromEnvironment());
    };
    if (const CommandLineAnswer answer = AnswerCommandLine(argc, argv, keyboardAccess);
        answer.Request == CommandLineRequest::Version ||
        answer.Request == CommandLineRequest::Help) {
        return Print(answer);
    }
    PreferWaylandInWaylandSessions();
    Application application(argc, argv);
    if (const CommandLineAnswer answer = AnswerCommandLine(argc, argv);
        answer.Request != CommandLineRequest::RunWindow) {
        return Print(answer);
    }
    const KeyboardBackendScope keyboard;
    // Ended by a signal during a show, the program first puts the lights back.
    TerminationSignals terminationSignals;
    frmKeys window;
    if (ToolkitWouldDrawFrame()) {
        FrameWindowItself(window);
    }
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &window,
                     [&window](int signal) {
                         window.EndShowThen([signal] { TerminationSignals::EndProcessBy(signal); });
                     });
    window.show();
    const int status = Application::exec();
    // Ended after an error report, the window is still shown; it goes once its last frame has
    // been answered (see last_frame.h).
    if (window.isVisible()) {
        const LastFrameAnswered answered(window);
        window.hide();
    }
    return status;
}

} // namespace glowdance
