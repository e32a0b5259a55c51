// SPDX-License-Identifier: MIT
// The program's message boxes: the about box and the error report.
#pragma once

#include <QMessageBox>

namespace glowdance {

/// A QMessageBox that, once answered, goes only after the compositor has answered its last frame
/// (see last_frame.h).
class ProgramMessageBox : public QMessageBox {
    Q_OBJECT
public:
    using QMessageBox::QMessageBox;

    void done(int Result) override;
};

} // namespace glowdance
