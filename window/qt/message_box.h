// SPDX-License-Identifier: MIT
// The program's message boxes: the about box and the error report.
#pragma once

#include <QMessageBox>

namespace glowdance {

/// A QMessageBox with a frame of its own where the toolkit would draw one (see title_bar.h)
/// that, once answered, goes only after the compositor has answered its last frame (see
/// last_frame.h).
class ProgramMessageBox : public QMessageBox {
    Q_OBJECT
public:
    ProgramMessageBox(Icon Kind, const QString& Title, const QString& Text, StandardButtons Buttons,
                      QWidget* Parent = nullptr);

    void done(int Result) override;
};

} // namespace glowdance
