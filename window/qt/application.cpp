// SPDX-License-Identifier: MIT
#include "window/qt/application.h"

#include "glowdance/version.h"
#include "keyboard/keyboard_chooser.h"
#include "keyboard/keyboard_platform.h"
#include "window/frontend_texts.h"
#include "window/qt/main_window.h"
#include "window/qt/termination_signals.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <qpa/qplatformnativeinterface.h>

#include <cstdio>

namespace glowdance {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromUtf8(AppTitle));
    setApplicationVersion(QStringLiteral(GLOWDANCE_VERSION_TEXT));
    setDesktopFileName(QStringLiteral(GLOWDANCE_APP_ID));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUnhandledError(std::current_exception());
    }
    return false;
}

void ReportUnhandledError(const std::exception_ptr& error) {
    if (BeginEndAfterError()) {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &EventLoopEnded,
                         Qt::SingleShotConnection);
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(AppTitle),
                        QString::fromStdString(ErrorReportText(error)), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    QCoreApplication::exit(ErrorExitStatus);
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
    if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        native != nullptr && session.Platform == "wayland") {
        session.WaylandDisplay = native->nativeResourceForIntegration("wl_display");
        session.WaylandSeat = native->nativeResourceForIntegration("wl_seat");
    }
    // The desktop's own messages (repaints, a compositor's ping) go on; clicks and keys wait in
    // the queue as they do during a show.
    session.WhileWaiting = [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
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
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &window,
                     [&window](int signal) {
                         window.EndShowThen([signal] { TerminationSignals::EndProcessBy(signal); });
                     });
    window.show();
    return Application::exec();
}

} // namespace glowdance
