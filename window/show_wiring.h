// SPDX-License-Identifier: MIT
// The light show as every frontend wires it to its window: the window's keyboard access, made
// on first use, and what may happen while a show runs. Events handled in the show's first step
// may start shows of their own, which run whole inside it; a click that comes while a show
// plays is held for after it; so is a close; and a program told to end has the lights put back
// first. Each frontend gives only what its toolkit does: how it handles its events, how it
// pauses, how it clicks and closes again.
#pragma once

#include "keyboard/keyboard_io.h"
#include "window/lock_light_show.h"

#include <functional>
#include <memory>

namespace glowdance {

class ShowWiring {
public:
    /// What the window toolkit does for the show.
    struct Toolkit {
        /// Handles every event waiting right now, once, and returns: the show's first step.
        LockLightShow::EventPump ProcessPendingEvents;
        /// The wait between two steps. It may answer the desktop meanwhile, never the user.
        LockLightShow::Pause Pause;
        /// Makes a running Pause return at once; empty where a pause cannot be cut short.
        std::function<void()> InterruptPause;
        /// Clicks the push button again later, through the toolkit's queue: a click held during
        /// a show.
        std::function<void()> RepeatClick;
        /// Closes the window: a close held during a show.
        std::function<void()> Close;
    };

    explicit ShowWiring(Toolkit Toolkit);

    /// The window's keyboard access, created on first use; it lives as long as the window.
    KeyboardIO& KeyIO();
    /// Replaces the keyboard access; null means "create a new one on next use".
    void SetKeyIO(std::unique_ptr<KeyboardIO> NewKeyIO);

    /// Replaces the toolkit's wait between two steps of the show. Tests give one that keeps
    /// virtual time.
    void SetPause(LockLightShow::Pause Pause);

    /// The push button's Click: plays the whole show before it returns, and then carries out
    /// what was held meanwhile. A click while a show plays is held for after it; once an error
    /// report has ended the application, a click plays nothing.
    void Click();

    /// A show runs and has begun on the lights: it is past handling the events queued before it.
    [[nodiscard]] bool ShowIsPlaying() const;

    /// Asked when the window is to close. False while a show runs: the close is then held and
    /// carried out through Toolkit::Close when the last show has ended. A close that comes
    /// while the show's first read waits (the desktop asking the user) ends that show without a
    /// light touched: what the keyboard waits for is withdrawn, and the read's failure is no
    /// error to report, since the user left.
    [[nodiscard]] bool MayCloseNow();

    /// For a program told to end: a show that is playing puts every light back at once (after
    /// the key press it may be making) and then `End` runs; with no show playing, or one that
    /// has not yet noted the lights, `End` runs now. Only the first request counts. A show whose
    /// first read still waits withdraws what it waits for, and then `End` runs.
    void EndShowThen(std::function<void()> End);

private:
    void Play();
    /// The running show is still in its first read: it has neither handled its queued events
    /// only nor noted the lights.
    [[nodiscard]] bool ShowIsWaitingForItsFirstRead() const;
    /// Ends the show that waits for its first read, and what that read waits for.
    void WithdrawFirstRead();

    Toolkit toolkit_;
    std::unique_ptr<KeyboardIO> keyIO_;
    int showsRunning_ = 0;
    LockLightShow* currentShow_ = nullptr;
    bool handlingQueuedEvents_ = false;
    bool closeHeld_ = false;
    bool firstReadWithdrawn_ = false;
    int clicksHeld_ = 0;
    std::function<void()> endAfterShow_;
};

} // namespace glowdance
