// SPDX-License-Identifier: MIT
#include "window/qt/answering_pause.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace glowdance {

void AnsweringPause::Wait(std::uint32_t Milliseconds) {
    const QDeadlineTimer deadline(static_cast<qint64>(Milliseconds), Qt::PreciseTimer);
    interrupted_ = false;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A timer fires a little late; the last millisecond is slept exactly instead, so that the
    // pause is as long as the keyboard layer's own.
    timer.start(static_cast<int>(Milliseconds > 1 ? Milliseconds - 1 : 0));
    loop_ = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    loop_ = nullptr;
    // The loop also ends when the application is told to quit, and then every later loop would
    // end at once: the pause still keeps its length, blocked as the show once was.
    if (!interrupted_) {
        const qint64 left = deadline.remainingTimeNSecs();
        if (left > 0) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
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
