// SPDX-License-Identifier: MIT
// The light show behind the window's push button: note the three lock lights, switch them off,
// blink them, run one light along them, switch all on, and put each back as it was.
#pragma once

#include "keyboard/keyboard_io.h"

#include <cstdint>
#include <functional>

namespace glowdance {

class LockLightShow {
public:
    /// Returns the window's KeyboardIO, creating it on first use.
    using KeyboardAccess = std::function<KeyboardIO&()>;
    /// Lets the window toolkit process the events pending right now, once, and returns.
    using EventPump = std::function<void()>;
    /// Waits between two steps. The default is the keyboard layer's Sleep; a frontend may wait
    /// the same time while it keeps answering the desktop, as long as no user input is handled.
    using Pause = std::function<void(std::uint32_t Milliseconds)>;

    static constexpr std::uint32_t PauseMs = 200;
    static constexpr int BlinkSteps = 10;
    static constexpr int ChaseSteps = 20;

    LockLightShow(KeyboardAccess KeyIO, EventPump ProcessPendingEvents, Pause Wait = {});

    /// Plays the whole show before it returns. Errors of the keyboard pass through unhandled;
    /// lights already toggled are then not put back.
    void Run();

private:
    /// Presses and releases `Key` when its light must change, and records the new state.
    void SetLockLight(std::int32_t Key, bool& Current, bool Wanted);

    KeyboardAccess keyIO_;
    EventPump processPendingEvents_;
    Pause wait_;
};

} // namespace glowdance
