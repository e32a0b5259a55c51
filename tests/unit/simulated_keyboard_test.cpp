// SPDX-License-Identifier: MIT
// What the simulated keyboard offers its tests beyond the contract that every backend keeps.
#include "keyboard/simulated/simulated_keyboard.h"

#include "keyboard/keyboard_platform.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace glowdance {
namespace {

using Table = std::array<std::uint8_t, 256>;

Table Read(SimulatedKeyboard& keyboard) {
    Table table{};
    EXPECT_NE(keyboard.GetKeyboardState(table), 0);
    return table;
}

// The table, the lights and what SetKeyboardState stored are the contract's
// (tests/contract); what follows is the simulation's own.

TEST(SimulatedKeyboardTest, FailureSwitchesApplyToTheNextCallOnly) {
    SimulatedKeyboard keyboard;
    Table table{};
    table[1] = 1;
    keyboard.FailNextGet();
    keyboard.FailNextSet();
    EXPECT_EQ(keyboard.GetKeyboardState(table), 0);
    EXPECT_EQ(keyboard.SetKeyboardState(table), 0);
    EXPECT_EQ(Read(keyboard), Table{}) << "a failed set stores nothing";
    EXPECT_NE(keyboard.SetKeyboardState(table), 0);
    EXPECT_EQ(keyboard.GetCalls(), 2U);
    EXPECT_EQ(keyboard.SetCalls(), 2U);
}

// A lost keyboard: events are recorded but change nothing, reads and writes fail, and the loss is
// told through the operations that the show and the error report use; a read ends it where the
// access can be had anew.
TEST(SimulatedKeyboardTest, LostKeyEventsGoNowhereUntilAReadHasTheKeyboardAnew) {
    for (const bool regained : {false, true}) {
        SCOPED_TRACE(regained ? "had anew by a read" : "never had again");
        auto keyboard = std::make_shared<SimulatedKeyboard>();
        const auto previous = InstallKeyboardBackend(keyboard);
        EXPECT_FALSE(KeyEventsLost());
        EXPECT_EQ(LastKeyboardProblem(), "");
        keyboard->LoseKeyEvents("the session ended\nat once", regained);
        EXPECT_TRUE(KeyEventsLost());
        EXPECT_EQ(LastKeyboardProblem(), "the session ended at once") << "one line";
        keybd_event(20, 0, 0, 0);
        keybd_event(20, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_EQ(keyboard->Events().size(), 2U);
        EXPECT_EQ(keyboard->LostEvents(), 2U);
        EXPECT_FALSE(keyboard->Light(20)) << "a lost press toggles nothing";
        Table table{};
        EXPECT_EQ(keyboard->SetKeyboardState(table), 0);
        EXPECT_EQ(GetKeyboardState(table) != 0, regained);
        EXPECT_EQ(KeyEventsLost(), !regained);
        EXPECT_EQ(LastKeyboardProblem(), "the session ended at once")
            << "the last problem stays for the report";
        keybd_event(20, 0, 0, 0);
        keybd_event(20, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_EQ(keyboard->Light(20), regained);
        InstallKeyboardBackend(previous);
    }
}

TEST(SimulatedKeyboardTest, SleepAdvancesTheClockRecordsThePauseAndRunsTheHook) {
    SimulatedKeyboard keyboard;
    std::vector<std::size_t> seen;
    keyboard.OnPause([&](SimulatedKeyboard& k, std::size_t index) {
        seen.push_back(index);
        k.UserPress(145);
        k.UserRelease(145);
    });
    keyboard.Sleep(200);
    keyboard.keybd_event(20, 0, 0, 0);
    keyboard.Sleep(50);

    EXPECT_EQ(keyboard.NowMs(), 250U);
    EXPECT_EQ(keyboard.Pauses(), (std::vector<std::uint32_t>{200, 50}));
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(keyboard.Events().size(), 1U) << "the user's own presses are not logged";
    EXPECT_EQ(keyboard.Events()[0].TimeMs, 200U);
    EXPECT_FALSE(keyboard.Light(145)) << "pressed twice by the user";
}

TEST(KeyboardPlatformTest, TheOperationsForwardToTheInstalledBackend) {
    auto simulated = std::make_shared<SimulatedKeyboard>();
    auto previous = InstallKeyboardBackend(simulated);
    EXPECT_EQ(&InstalledKeyboardBackend(), simulated.get());
    keybd_event(145, 70, KEYEVENTF_EXTENDEDKEY, 7);
    Sleep(10);
    Table table{};
    EXPECT_NE(GetKeyboardState(table), 0);
    EXPECT_EQ(table[145], 0x81);

    // Null stands for "no keyboard": the table operations then fail rather than pretend.
    InstallKeyboardBackend(nullptr);
    EXPECT_EQ(GetKeyboardState(table), 0);
    EXPECT_EQ(SetKeyboardState(table), 0);
    InstallKeyboardBackend(previous);

    ASSERT_EQ(simulated->Events().size(), 1U);
    EXPECT_EQ(simulated->Events()[0], (SimulatedKeyboard::Event{145, 70, 1, 7, 0}));
    EXPECT_EQ(simulated->NowMs(), 10U);
}

} // namespace
} // namespace glowdance
