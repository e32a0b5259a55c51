// SPDX-License-Identifier: MIT
// Qt 6.4's Wayland windows crash the program now and then when they are hidden (a message box
// answered, the window closed or destroyed) just as the compositor answers their last frame:
// the hiding, on the GUI thread, destroys the frame's callback while Qt's own frame thread is
// destroying it too, in the callback's handler. A window hidden only once its last frame has
// been answered, and kept from drawing another before it goes, leaves nothing to race for.
#pragma once

#include <QObject>

class QEventLoop;
class QWidget;
class QWindow;

namespace glowdance {

/// Waits, where Qt runs on Wayland, until the compositor has answered the last frame `Window`
/// drew, and from then on keeps it from drawing another while this object lives; hide or
/// destroy the window before this object goes, without handling events in between. A
/// compositor that shows the window no more answers nothing: the wait then ends after a while.
/// Elsewhere, and for a window that is not shown, it does nothing.
class LastFrameAnswered : public QObject {
public:
    explicit LastFrameAnswered(QWidget& Window);
    ~LastFrameAnswered() override;
    LastFrameAnswered(const LastFrameAnswered&) = delete;
    LastFrameAnswered& operator=(const LastFrameAnswered&) = delete;

    /// True when the wait ended with the answer, false when it ran out (or was not needed).
    [[nodiscard]] bool Answered() const { return answered_; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* widget_ = nullptr;
    QWindow* window_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool answered_ = false;
};

} // namespace glowdance
