// SPDX-License-Identifier: MIT
#include "keyboard/simulated/simulated_keyboard.h"

#include "keyboard/keyboard_platform.h"

#include <algorithm>
#include <utility>

namespace glowdance {
namespace {

using KeyStateBit::Down;
using KeyStateBit::Toggled;

// Out-of-range codes land on the nearest end, -5 on 0 and 300 on 255, so the result can always
// index the 256-entry table.
std::uint8_t KeyIndex(std::int32_t VirtualKey) {
    return static_cast<std::uint8_t>(std::clamp(VirtualKey, 0, 255));
}

} // namespace

std::int32_t SimulatedKeyboard::GetKeyboardState(std::span<std::uint8_t, 256> KeyState) {
    std::lock_guard lock(mutex_);
    ++getCalls_;
    // Reading the flag also clears it, so one request fails one call. Returning here leaves a
    // pending loss untouched for the next read.
    if (std::exchange(failNextGet_, false)) {
        return 0;
    }
    // A nonempty reason is what marks a loss. A read that regains access clears it and goes on to
    // succeed, while lastProblem_ keeps the text.
    if (!lost_.empty()) {
        if (!regainedByRead_) {
            return 0;
        }
        lost_.clear();
    }
    return stored_.GetKeyboardState(KeyState, real_);
}

std::int32_t SimulatedKeyboard::SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) {
    std::lock_guard lock(mutex_);
    ++setCalls_;
    // The exchange comes first, so a requested failure is used up even during a loss. A write
    // never ends the loss.
    if (std::exchange(failNextSet_, false) || !lost_.empty()) {
        return 0;
    }
    return stored_.SetKeyboardState(KeyState, real_);
}

void SimulatedKeyboard::keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode,
                                    std::uint32_t Flags, std::uint32_t ExtraInfo) {
    std::lock_guard lock(mutex_);
    // Recorded before the loss check, so lost events appear in the log too.
    events_.push_back({VirtualKey, ScanCode, Flags, ExtraInfo, nowMs_});
    if (!lost_.empty()) {
        ++lostEvents_;
        return;
    }
    if (Flags & KEYEVENTF_KEYUP) {
        Release(VirtualKey);
    } else {
        Press(VirtualKey);
    }
}

void SimulatedKeyboard::Sleep(std::uint32_t Milliseconds) {
    PauseHook hook;
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        nowMs_ += Milliseconds;
        index = pauses_.size();
        pauses_.push_back(Milliseconds);
        // Copied under the lock, so the hook may install another one while it runs.
        hook = pauseHook_;
    }
    // Outside the lock: the hook usually presses keys on this very keyboard.
    if (hook) {
        hook(*this, index);
    }
}

// The caller holds mutex_. From 0x00, a press gives 0x81, a release 0x01, and the next press 0x80.
void SimulatedKeyboard::Press(std::uint8_t Key) {
    // Auto-repeat of a key already down does not toggle again, as on real hardware.
    if (!(real_[Key] & Down)) {
        real_[Key] ^= Toggled;
    }
    real_[Key] |= Down;
    stored_.Forget(Key);
}

void SimulatedKeyboard::Release(std::uint8_t Key) {
    real_[Key] &= static_cast<std::uint8_t>(~Down);
    stored_.Forget(Key);
}

// An empty reason counts as no loss, and the count of lost events starts over.
void SimulatedKeyboard::LoseKeyEvents(std::string Why, bool RegainedByRead) {
    std::lock_guard lock(mutex_);
    lost_ = std::move(Why);
    lastProblem_ = lost_;
    regainedByRead_ = RegainedByRead;
    lostEvents_ = 0;
}

std::string SimulatedKeyboard::WhyKeyEventsLost() {
    std::lock_guard lock(mutex_);
    return lost_;
}

std::string SimulatedKeyboard::LastProblem() {
    std::lock_guard lock(mutex_);
    return lastProblem_;
}

std::size_t SimulatedKeyboard::LostEvents() const {
    std::lock_guard lock(mutex_);
    return lostEvents_;
}

bool SimulatedKeyboard::Light(std::int32_t VirtualKey) const {
    std::lock_guard lock(mutex_);
    return (real_[KeyIndex(VirtualKey)] & Toggled) != 0;
}

void SimulatedKeyboard::SetLight(std::int32_t VirtualKey, bool On) {
    std::lock_guard lock(mutex_);
    const std::uint8_t key = KeyIndex(VirtualKey);
    // Only the toggle bit changes: a held key at 0x80 becomes 0x81 when switched on.
    real_[key] = static_cast<std::uint8_t>((real_[key] & ~Toggled) | (On ? Toggled : 0));
    stored_.Forget(key);
}

// Takes effect even during a loss, which stops only synthesized events.
void SimulatedKeyboard::UserPress(std::int32_t VirtualKey) {
    std::lock_guard lock(mutex_);
    Press(KeyIndex(VirtualKey));
}

void SimulatedKeyboard::UserRelease(std::int32_t VirtualKey) {
    std::lock_guard lock(mutex_);
    Release(KeyIndex(VirtualKey));
}

} // namespace glowdance
