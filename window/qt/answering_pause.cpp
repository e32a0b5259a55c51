// SPDX-License-Identifier: MIT
#include "window/qt/answering_pause.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace glowdance {

void AnsweringPause::Wait(std::uint32_t Milliseconds) {
    const QDeadlineTimer deadline(static_cast<qint64>(Milliseconds), Qt::PreciseTimer);
    interrupted_ = false;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(Milliseconds));
    loop_ = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    loop_ = nullptr;
    // The loop also ends when the application is told to quit, and then every later loop would
    // end at once: the pause still keeps its length, blocked as the show once was.
    if (!interrupted_) {
        const qint64 left = deadline.remainingTime();
        if (left > 0) {
            QThread::msleep(static_cast<unsigned long>(left));
        }
    }
}

void AnsweringPause::Interrupt() {
    if (loop_ != nullptr) {
        interrupted_ = true;
        loop_->quit();
    }
}

} // namespace glowdance
