// SPDX-License-Identifier: MIT
// The program's one window: a banner that opens the about box, the push button that plays the
// lock-light show, and the keyboard icon.
#pragma once

#include "keyboard/keyboard_io.h"
#include "window/lock_light_show.h"
#include "window/qt/answering_pause.h"
#include "window/show_wiring.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace glowdance {

/// A picture that reports a click of the left mouse button, or Space or Enter while it has the
/// keyboard focus, which it shows with the style's focus mark.
class ClickablePicture : public QLabel {
    Q_OBJECT
public:
    explicit ClickablePicture(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class frmKeys : public QWidget {
    Q_OBJECT
public:
    /// Client area in pixels at 96 dpi.
    static constexpr int ClientWidth = 292;
    static constexpr int ClientHeight = 78;

    explicit frmKeys(QWidget* parent = nullptr);
    ~frmKeys() override;

    /// The window's keyboard access, created on first use; it lives as long as the window.
    KeyboardIO& KeyIO();
    /// Replaces the keyboard access; null means "create a new one on next use".
    void SetKeyIO(std::unique_ptr<KeyboardIO> NewKeyIO);

    /// The about box's text: six lines joined by CR LF.
    static QString AboutMessage();

    /// For a program told to end: see ShowWiring::EndShowThen. A pause of the show in progress
    /// is cut short.
    void EndShowThen(std::function<void()> End);

    /// Replaces the wait between two steps of the show; by default the window keeps answering
    /// the desktop meanwhile. Tests give one that keeps virtual time.
    void SetShowPause(LockLightShow::Pause Pause);

    ClickablePicture* picBanner;
    QPushButton* cmdKeyLights;
    QLabel* imgKeys;

public slots:
    /// Plays the whole lock-light show before it returns.
    void cmdKeyLights_Click();
    /// Shows the about box and returns when it is closed.
    void picBanner_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    /// A close asked for during a show is held and carried out when the show has ended.
    void closeEvent(QCloseEvent* event) override;

private:
    /// The banner, the keyboard image, the icon and the pointer drawn for the window colour.
    void ShowPictures();

    AnsweringPause answeringPause_;
    ShowWiring show_;
};

} // namespace glowdance
