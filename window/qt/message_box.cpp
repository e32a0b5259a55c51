// SPDX-License-Identifier: MIT
#include "window/qt/message_box.h"

#include "window/qt/last_frame.h"
#include "window/qt/title_bar.h"

namespace glowdance {

ProgramMessageBox::ProgramMessageBox(Icon Kind, const QString& Title, const QString& Text,
                                     StandardButtons Buttons, QWidget* Parent)
    : QMessageBox(Kind, Title, Text, Buttons, Parent) {
    if (ToolkitWouldDrawFrame()) {
        FrameWindowItself(*this);
    }
}

void ProgramMessageBox::done(int Result) {
    const LastFrameAnswered answered(*this);
    QMessageBox::done(Result); // hides the box while no frame can be drawn
}

} // namespace glowdance
