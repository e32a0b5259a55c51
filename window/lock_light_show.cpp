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
    setAll(savedNum, savedCaps, savedScroll);
}

} // namespace glowdance
