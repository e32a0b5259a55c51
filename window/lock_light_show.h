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
    ///
    /// A keyboard whose key events stop arriving mid-show (`KeyEventsLost`, asked after every
    /// pause) ends the show as a failed read does, with error 12345 "Could not read key
    /// states!", and nothing more is pressed into the lost access. Before that error the show
    /// reads the keyboard once more, which may have it anew: where it does, every light is put
    /// back as it was noted; where not, that read's own error ends the show.
    void Run();

    /// Asks the show to stop early, for a program that is told to end: when the pause it is in
    /// returns (a frontend's pause may return early for this), the show puts every light back
    /// to the state it noted and returns. Before it has noted the lights it returns at once and
    /// touches nothing. Called on the show's thread, from an event handled while it pauses.
    void RequestEnd() { endRequested_ = true; }
    [[nodiscard]] bool EndRequested() const { return endRequested_; }
    /// True once the show has read the lights it will put back, which its first read may take
    /// long to do (the desktop may ask the user first).
    [[nodiscard]] bool NotedLights() const { return notedLights_; }

private:
    /// Presses and releases `Key` when its light must change, and records the new state.
    void SetLockLight(std::int32_t Key, bool& Current, bool Wanted);
    /// Waits until the keyboard has handled every press sent so far.
    void AwaitKeyboard();
    /// After the keyboard was lost: puts the lights back through a keyboard had anew, then
    /// raises the error of a failed read.
    [[noreturn]] void EndAfterLoss(bool SavedNum, bool SavedCaps, bool SavedScroll);

    KeyboardAccess keyIO_;
    EventPump processPendingEvents_;
    Pause wait_;
    bool endRequested_ = false;
    bool notedLights_ = false;
};

} // namespace glowdance
