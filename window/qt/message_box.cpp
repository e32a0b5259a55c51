// SPDX-License-Identifier: MIT
#include "window/qt/message_box.h"

#include "window/qt/last_frame.h"

namespace glowdance {

void ProgramMessageBox::done(int Result) {
    const LastFrameAnswered answered(*this);
    QMessageBox::done(Result); // hides the box while no frame can be drawn
}

} // namespace glowdance
