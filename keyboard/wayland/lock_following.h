// SPDX-License-Identifier: MIT
// Whether the compositor follows the lock presses sent through the portal: a portal that still
// answers may have a session that no longer reaches the compositor.
#pragma once

#include <chrono>

namespace glowdance {

// A lock pressed through the portal that the compositor has not shown toggled after this long
// has not reached it: the portal still answers, but its session no longer serves. Far above
// the few milliseconds a press takes, even on a loaded machine.
constexpr auto LockFollowBound = std::chrono::seconds(2);

// Which presses of a lock key still wait for the compositor to show the lock toggled.
class LockFollowing {
public:
    using Clock = std::chrono::steady_clock;

    // A press was sent that toggles the lock in the keymap.
    void Pressed(Clock::time_point Now) {
        if (pending_++ == 0) {
            deadline_ = Now + LockFollowBound;
        }
    }
    // The compositor showed the lock toggled, by that press or by anyone's.
    void Toggled(Clock::time_point Now) {
        if (pending_ > 0 && --pending_ > 0) {
            deadline_ = Now + LockFollowBound;
        }
    }
    // Without the focus the compositor tells nothing; what was awaited cannot be told.
    void Forget() { pending_ = 0; }
    [[nodiscard]] bool Overdue(Clock::time_point Now) const {
        return pending_ > 0 && Now > deadline_;
    }
    [[nodiscard]] bool Awaiting() const { return pending_ > 0; }

private:
    int pending_ = 0;
    Clock::time_point deadline_;
};

// The presses awaited for Num Lock and Caps Lock, the locks a keymap ties to a modifier.
class LockFollowers {
public:
    // A key event was sent that toggles these locks in the keymap.
    void Pressed(bool Num, bool Caps) {
        const auto now = LockFollowing::Clock::now();
        if (Num) {
            num_.Pressed(now);
        }
        if (Caps) {
            caps_.Pressed(now);
        }
    }
    // The compositor showed these locks toggled.
    void Toggled(bool Num, bool Caps) {
        const auto now = LockFollowing::Clock::now();
        if (Num) {
            num_.Toggled(now);
        }
        if (Caps) {
            caps_.Toggled(now);
        }
    }
    void Forget() {
        num_.Forget();
        caps_.Forget();
    }
    [[nodiscard]] bool Overdue() const {
        const auto now = LockFollowing::Clock::now();
        return num_.Overdue(now) || caps_.Overdue(now);
    }
    // Some press has not yet been shown toggled.
    [[nodiscard]] bool Awaiting() const { return num_.Awaiting() || caps_.Awaiting(); }

private:
    LockFollowing num_;
    LockFollowing caps_;
};

} // namespace glowdance
