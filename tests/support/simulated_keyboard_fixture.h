// SPDX-License-Identifier: MIT
// Installs a fresh simulated keyboard for one test and puts the previous backend back after.
#pragma once

#include "keyboard/keyboard_platform.h"
#include "keyboard/simulated/simulated_keyboard.h"

#include <gtest/gtest.h>

#include <memory>

namespace glowdance::test {

class SimulatedKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = InstallKeyboardBackend(keyboard_); }
    void TearDown() override { InstallKeyboardBackend(previous_); }

    SimulatedKeyboard& Keyboard() { return *keyboard_; }
    /// The same keyboard, for a backend that wraps it.
    [[nodiscard]] const std::shared_ptr<SimulatedKeyboard>& SharedKeyboard() const {
        return keyboard_;
    }

private:
    std::shared_ptr<SimulatedKeyboard> keyboard_ = std::make_shared<SimulatedKeyboard>();
    std::shared_ptr<KeyboardBackend> previous_;
};

} // namespace glowdance::test
