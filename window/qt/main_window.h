// SPDX-License-Identifier: MIT
// The program's one window: a banner that opens the about box, the push button that plays the
// lock-light show, and the keyboard icon.
#pragma once

#include "keyboard/keyboard_io.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <memory>

namespace glowdance {

/// A picture that reports a click of the left mouse button.
class ClickablePicture : public QLabel {
    Q_OBJECT
public:
    explicit ClickablePicture(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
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

private:
    /// The banner, the keyboard image, the icon and the pointer drawn for the window colour.
    void ShowPictures();

    std::unique_ptr<KeyboardIO> keyIO_;
};

} // namespace glowdance
