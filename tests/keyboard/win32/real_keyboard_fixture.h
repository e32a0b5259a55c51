// SPDX-License-Identifier: MIT
// Runs a test against the real keyboard services: the native backend installed as at start-up,
// the test window holding the focus, and the thread's table put back afterwards.
#pragma once

#include "keyboard/keyboard_chooser.h"
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "system_keyboard.h"

#include <gtest/gtest.h>

#include <memory>

namespace glowdance::wintest {

class RealKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ =
            InstallKeyboardBackend(CreateNativeKeyboardBackend(KeyboardSessionFromEnvironment()));
        ASSERT_TRUE(Window().TakeFocus()) << "the test window could not take the keyboard focus";
        PumpMessages();
        saved_ = SystemTable();
        Window().ClearMessages();
    }

    void TearDown() override {
        // Tests that toggle a lock toggle it back, so the table found at the start still
        // matches the keyboard; writing it back undoes whatever a test wrote into it.
        SetSystemTable(saved_);
        InstallKeyboardBackend(previous_);
    }

    static FocusWindow& Window() { return FocusWindow::Instance(); }
    [[nodiscard]] const Table& Saved() const { return saved_; }

    KeyboardIO KeyIO;

private:
    std::shared_ptr<KeyboardBackend> previous_;
    Table saved_{};
};

} // namespace glowdance::wintest
