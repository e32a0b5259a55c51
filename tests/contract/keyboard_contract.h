// SPDX-License-Identifier: MIT
// The contract every keyboard backend keeps, as one value-parameterised suite. A backend takes
// part by giving a KeyboardUnderTest (how to reach its keyboard from outside: set the lights,
// see them, press a key as a user would) and one INSTANTIATE_TEST_SUITE_P line.
#pragma once

#include "keyboard/keyboard_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace glowdance::contract {

using Table = std::array<std::uint8_t, 256>;
/// Num Lock, Caps Lock, Scroll Lock.
using Lights = std::array<bool, 3>;

inline constexpr std::array<std::uint8_t, 3> LockKeys{144, 20, 145};

/// One backend's keyboard, with the means to act on it and look at it from outside.
class KeyboardUnderTest {
public:
    KeyboardUnderTest() = default;
    KeyboardUnderTest(const KeyboardUnderTest&) = delete;
    KeyboardUnderTest& operator=(const KeyboardUnderTest&) = delete;
    virtual ~KeyboardUnderTest() = default;

    /// The backend under test.
    virtual KeyboardBackend& Backend() = 0;

    /// Puts the lights in this state the way a user would, and returns once they show it.
    virtual void SetLightsFromOutside(const Lights& Wanted) = 0;
    /// The lights as they show outside the backend.
    virtual Lights LightsFromOutside() = 0;
    /// A real press or release of a key, made outside the backend (by a user, another program).
    virtual void PressFromOutside(std::uint8_t VirtualKey) = 0;
    virtual void ReleaseFromOutside(std::uint8_t VirtualKey) = 0;

    /// Gives input under way the chance to arrive before the next look (a short pause, or the
    /// thread's messages handled): the contract calls it while it waits for a condition.
    virtual void LetInputArrive() {}

    /// What an entry that SetKeyboardState stored reads back as: a platform may keep fewer bits
    /// than it was given.
    [[nodiscard]] virtual std::uint8_t KeptOf(std::uint8_t Stored) const { return Stored; }

    /// Whether the lights can be seen apart from the calling thread's own table; where they can
    /// not, the contract cannot tell that SetKeyboardState leaves them alone.
    [[nodiscard]] virtual bool LightsSeenApartFromTheTable() const { return true; }

    /// The lights that a press of their key switches on this platform. A light that is not one
    /// of them stays off: its key reads as held while it is down, and toggles nothing.
    [[nodiscard]] virtual Lights Switchable() const { return {true, true, true}; }
};

/// A backend as the suite's parameter: its name (in the test names) and how to make a fresh
/// keyboard for one test.
struct ContractBackend {
    std::string Name;
    std::function<std::unique_ptr<KeyboardUnderTest>()> Make;

    friend void PrintTo(const ContractBackend& Backend, std::ostream* Out) { *Out << Backend.Name; }
};

/// Names each instance by its backend.
std::string BackendName(const ::testing::TestParamInfo<ContractBackend>& Info);

class KeyboardContract : public ::testing::TestWithParam<ContractBackend> {
protected:
    void SetUp() override;
    void TearDown() override { keyboard_.reset(); }

    KeyboardUnderTest& Keyboard() { return *keyboard_; }
    KeyboardBackend& Backend() { return keyboard_->Backend(); }

    Table Read();
    /// The real table, as a thread that has stored none of its own reads it.
    Table ReadOnAnotherThread();
    /// The platform handles input on its own schedule: reads until the condition holds or
    /// ten seconds have passed, and returns the last read.
    Table ReadUntil(const std::function<bool(const Table&)>& Done);
    Lights LightsUntil(const Lights& Wanted);
    /// A press and a release through the backend.
    void Tap(std::uint8_t Key);
    void TapFromOutside(std::uint8_t Key);

private:
    std::unique_ptr<KeyboardUnderTest> keyboard_;
};

} // namespace glowdance::contract
