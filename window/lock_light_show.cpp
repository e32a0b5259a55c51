// SPDX-License-Identifier: MIT
#include "window/lock_light_show.h"

#include "keyboard/keyboard_platform.h"

#include <utility>

namespace glowdance {

LockLightShow::LockLightShow(KeyboardAccess KeyIO, EventPump ProcessPendingEvents, Pause Wait)
    : keyIO_(std::move(KeyIO)), processPendingEvents_(std::move(ProcessPendingEvents)),
      wait_(Wait ? std::move(Wait)
                 : Pause([](std::uint32_t Milliseconds) { Sleep(Milliseconds); })) {}

void LockLightShow::SetLockLight(std::int32_t Key, bool& Current, bool Wanted) {
    if (Current == Wanted) {
        return;
    }
    keyIO_().RaiseKeyEvent(Key, false, false, 0, 0);
    keyIO_().RaiseKeyEvent(Key, true, false, 0, 0);
    Current = Wanted;
}

void LockLightShow::Run() {
    // Clicks queued during an earlier show are handled here, so a nested show runs whole before
    // this one reads anything. From here on nothing is processed until the show ends.
    processPendingEvents_();
    if (endRequested_) {
        return;
    }

    const bool savedNum = keyIO_().KeyPressed(VK_NUMLOCK);
    const bool savedCaps = keyIO_().KeyPressed(VK_CAPITAL);
    const bool savedScroll = keyIO_().KeyPressed(VK_SCROLL);
    notedLights_ = true;
    // An end asked for while the first read waited (for a person to answer the desktop's
    // question, say): nothing has changed yet.
    if (endRequested_) {
        return;
    }

    // Dark start: toggle every light that is on. The tracked states start false, which then
    // matches the lights.
    bool num = false;
    bool caps = false;
    bool scroll = false;
    for (const auto& [key, saved] :
         {std::pair{VK_NUMLOCK, savedNum}, {VK_CAPITAL, savedCaps}, {VK_SCROLL, savedScroll}}) {
        if (saved) {
            bool lit = true;
            SetLockLight(key, lit, false);
        }
    }

    const auto setAll = [&](bool wantNum, bool wantCaps, bool wantScroll) {
        SetLockLight(VK_NUMLOCK, num, wantNum);
        SetLockLight(VK_CAPITAL, caps, wantCaps);
        SetLockLight(VK_SCROLL, scroll, wantScroll);
    };
    // One step after its pause; false, with the step left out, when an end was asked for.
    const auto step = [&](bool wantNum, bool wantCaps, bool wantScroll) {
        wait_(PauseMs);
        if (endRequested_) {
            return false;
        }
        if (KeyEventsLost()) {
            EndAfterLoss(savedNum, savedCaps, savedScroll);
        }
        setAll(wantNum, wantCaps, wantScroll);
        return true;
    };
    const auto playSteps = [&] {
        for (int i = 1; i <= BlinkSteps; ++i) {
            const bool on = i % 2 == 1;
            if (!step(on, on, on)) {
                return false;
            }
        }
        for (int i = 1; i <= ChaseSteps; ++i) {
            if (!step((i + 2) % 3 == 0, (i + 1) % 3 == 0, i % 3 == 0)) {
                return false;
            }
        }
        return step(true, true, true);
    };

    // The restore comes after its own pause, or at once when the show is asked to end.
    if (playSteps()) {
        wait_(PauseMs);
    }
    if (KeyEventsLost()) {
        EndAfterLoss(savedNum, savedCaps, savedScroll);
    }
    setAll(savedNum, savedCaps, savedScroll);
    if (endRequested_) {
        AwaitKeyboard();
    }
}

void LockLightShow::EndAfterLoss(bool SavedNum, bool SavedCaps, bool SavedScroll) {
    // The lights stand where the lost presses left them. A read may have the keyboard anew (a
    // desktop that grants a new session); it raises the read's error where it cannot.
    bool num = keyIO_().KeyPressed(VK_NUMLOCK);
    bool caps = keyIO_().KeyPressed(VK_CAPITAL);
    bool scroll = keyIO_().KeyPressed(VK_SCROLL);
    SetLockLight(VK_NUMLOCK, num, SavedNum);
    SetLockLight(VK_CAPITAL, caps, SavedCaps);
    SetLockLight(VK_SCROLL, scroll, SavedScroll);
    AwaitKeyboard();
    // The show itself was cut short, which is reported as the failed read it is.
    throw AppError(ErrorNumber::KeyboardFailure, "Keyboard", "Could not read key states!");
}

void LockLightShow::AwaitKeyboard() {
    // A show is ended early when the program is about to end. A display server may drop what
    // a client sent just before it went away, the presses that put the lights back among it:
    // reading the states once waits until the keyboard has handled every one of them. The read
    // only waits; a keyboard that cannot be read leaves nothing to wait for.
    try {
        static_cast<void>(keyIO_().KeysPressed());
    } catch (const AppError&) {
    }
}

} // namespace glowdance
