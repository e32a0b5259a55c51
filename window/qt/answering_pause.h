// SPDX-License-Identifier: MIT
// The wait between two steps of the light show, during which the program keeps answering the
// desktop: the window manager's pings, repaints, and the program's own signal notices are
// handled, while clicks and keys stay queued for after the show.
#pragma once

#include <cstdint>

class QEventLoop;

namespace glowdance {

class AnsweringPause {
public:
    /// Returns after `Milliseconds`, or sooner once Interrupt() is called from an event handled
    /// meanwhile. User input is not handled while it waits.
    void Wait(std::uint32_t Milliseconds);

    /// Makes the running Wait return now; does nothing when none runs.
    void Interrupt();

    [[nodiscard]] bool Waiting() const { return loop_ != nullptr; }

private:
    QEventLoop* loop_ = nullptr;
    bool interrupted_ = false;
};

} // namespace glowdance
