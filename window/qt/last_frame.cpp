// SPDX-License-Identifier: MIT
#include "window/qt/last_frame.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace glowdance {
namespace {

// Far above a frame's answer (a few milliseconds), so that only a window the compositor no
// longer shows waits this long.
constexpr int AnswerWaitMs = 1000;

} // namespace

LastFrameAnswered::LastFrameAnswered(QWidget& Window) {
    QWindow* window = Window.windowHandle();
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        window == nullptr || !window->isVisible()) {
        return;
    }
    widget_ = &Window;
    window_ = window;
    widget_->installEventFilter(this);
    window_->installEventFilter(this);
    // On Wayland a requested update comes only once the compositor has answered the frame
    // before, and with it Qt's frame thread has let go of that frame's callback.
    window_->requestUpdate();
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(AnswerWaitMs);
    loop_ = &loop;
    if (!answered_) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    loop_ = nullptr;
    // The answer is told from inside the frame thread's handler, which still holds the lock it
    // shares with the window; asking for an update takes that lock, and so returns only once
    // the handler is past every use of the window, which may go right after.
    if (answered_) {
        window_->requestUpdate();
    }
}

LastFrameAnswered::~LastFrameAnswered() {
    if (widget_ != nullptr) {
        widget_->removeEventFilter(this);
    }
    if (window_ != nullptr) {
        window_->removeEventFilter(this);
    }
}

bool LastFrameAnswered::eventFilter(QObject* Watched, QEvent* Event) {
    // The update that tells the answer, and any later one, draws nothing: the window is about
    // to go, and a frame drawn now would be the next one to race for.
    if (Event->type() == QEvent::UpdateRequest && (Watched == window_ || Watched == widget_)) {
        if (Watched == window_ && !answered_) {
            answered_ = true;
            if (loop_ != nullptr) {
                loop_->quit();
            }
        }
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

} // namespace glowdance
