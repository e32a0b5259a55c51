// SPDX-License-Identifier: MIT
#include "window/application.h"

#include "glowdance/version.h"
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "window/main_window.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <qpa/qplatformnativeinterface.h>

#include <cstdio>
#include <string_view>

namespace glowdance {

// Runs the Qt program from its command line to its exit status, with one path for errors that
// escape an event handler. RunApplication answers the informational options first, then chooses
// the platform, creates the application, installs the keyboard backend and shows the window. While
// events are delivered, notify catches what a handler throws and passes it to
// ReportUnhandledError, which shows a box for the first error and asks the event loop to end with
// the error status. The file's flag marks that an end is under way, and ApplicationIsEnding lets
// other code ask for it.
Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral(GLOWDANCE_TITLE));
    setApplicationVersion(QStringLiteral(GLOWDANCE_VERSION_TEXT));
    setDesktopFileName(QStringLiteral(GLOWDANCE_APP_ID));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUnhandledError(std::current_exception());
    }
    // After an error the event counts as not handled.
    return false;
}

QString Application::ErrorReport(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError& appError) {
        return tr("Error %1: %2")
            .arg(appError.Number())
            .arg(QString::fromStdString(appError.Description()));
    } catch (const std::exception& other) {
        return tr("Unexpected error: %1").arg(QString::fromLocal8Bit(other.what()));
    } catch (...) {
        return tr("Unexpected error of an unknown kind.");
    }
}

namespace {
bool ending = false;
} // namespace

bool ApplicationIsEnding() {
    return ending;
}

void ReportUnhandledError(const std::exception_ptr& error) {
    if (!ending) {
        // Set before the box opens, because box.exec() runs a nested event loop in which another
        // handler may throw. That second error skips this block and opens no second box; it only
        // asks for the exit again.
        ending = true;
        QObject::connect(
            qApp, &QCoreApplication::aboutToQuit, qApp, [] { ending = false; },
            Qt::SingleShotConnection);
        QMessageBox box(QMessageBox::Critical, QStringLiteral(GLOWDANCE_TITLE),
                        Application::ErrorReport(error), QMessageBox::Ok);
        // A description may contain characters such as < that Qt's automatic format could take for
        // markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    QCoreApplication::exit(Application::ErrorExitStatus);
}

std::string CommandLineAnswer(int argc, const char* const* argv) {
    // Starts after the program's name. Arguments other than these two are passed over, which
    // leaves Qt's own options to QApplication; of the two, the one that stands first is answered.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            return std::string(GLOWDANCE_TITLE " " GLOWDANCE_VERSION_TEXT "\n" //
                               GLOWDANCE_FILE_DESCRIPTION "\n");
        }
        if (argument == "--help") {
            return "Usage: glowdance [--version | --help]\n"
                   "\n"
                   "Opens a small window. Its push button plays a light show of about 6.4 seconds\n"
                   "on the keyboard's Num Lock, Caps Lock and Scroll Lock lights by pressing the\n"
                   "lock keys, then puts every light back as it was. A click on the banner shows\n"
                   "the about box. Real lights need an X11 session (or Windows); elsewhere a show\n"
                   "reports that the key states could not be read.\n";
        }
    }
    // Empty means that nothing was asked, and RunApplication goes on to open the window.
    return {};
}

void PreferWaylandInWaylandSessions() {
    // A platform that the user has chosen stays. Otherwise Qt tries the listed platforms in order,
    // so xcb is used when wayland cannot start. This must run before the application object
    // exists, since Qt reads the variable while constructing it.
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

namespace {

// The backend may hold objects of the toolkit's display connection, which ends with the
// application object: it goes first.
struct KeyboardBackendScope {
    // Needs a living application object, because the session is described from its platform name
    // and native handles.
    KeyboardBackendScope() { InstallNativeKeyboardBackend(ToolkitKeyboardSession()); }
    ~KeyboardBackendScope() { InstallKeyboardBackend(nullptr); }
    // A copy's destructor would remove the backend while the first scope still relies on it.
    KeyboardBackendScope(const KeyboardBackendScope&) = delete;
    KeyboardBackendScope& operator=(const KeyboardBackendScope&) = delete;
};

} // namespace

int RunApplication(int argc, char** argv) {
    if (const std::string answer = CommandLineAnswer(argc, argv); !answer.empty()) {
        std::fputs(answer.c_str(), stdout);
        return 0;
    }
    PreferWaylandInWaylandSessions();
    Application application(argc, argv);
    // The order of these locals matters: they are destroyed in reverse, so the window goes first,
    // then the backend, then the application.
    const KeyboardBackendScope keyboard;
    frmKeys window;
    window.show();
    return Application::exec();
}

} // namespace glowdance
