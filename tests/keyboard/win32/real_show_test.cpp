// SPDX-License-Identifier: MIT
// One whole light show against the real keyboard services: real pauses, real key events, and the
// system's own account of the lock states afterwards.
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "real_keyboard_fixture.h"
#include "system_keyboard.h"
#include "window/lock_light_show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace glowdance::wintest {
namespace {

constexpr std::array<std::int32_t, 3> Locks = {VK_NUMLOCK, VK_CAPITAL, VK_SCROLL};
constexpr std::size_t EventsPerShow = 148;

struct StartState {
    const char* Name;
    std::array<bool, 3> On; // Num, Caps, Scroll

    friend void PrintTo(const StartState& State, std::ostream* Out) { *Out << State.Name; }
};

bool IsLock(std::uint32_t Key) {
    return std::ranges::find(Locks, static_cast<std::int32_t>(Key)) != Locks.end();
}

std::array<bool, 3> LockStates(KeyboardIO& KeyIO) {
    return {KeyIO.KeyPressed(VK_NUMLOCK), KeyIO.KeyPressed(VK_CAPITAL),
            KeyIO.KeyPressed(VK_SCROLL)};
}

std::array<bool, 3> SystemLockStates() {
    return {SystemToggled(VK_NUMLOCK), SystemToggled(VK_CAPITAL), SystemToggled(VK_SCROLL)};
}

std::size_t LockMessageCount() {
    const auto& messages = FocusWindow::Instance().Messages();
    return static_cast<std::size_t>(std::ranges::count_if(
        messages, [](const KeyMessage& message) { return IsLock(message.VirtualKey); }));
}

class RealShowTest : public RealKeyboardTest, public ::testing::WithParamInterface<StartState> {
protected:
    void SetUp() override {
        RealKeyboardTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        found_ = SystemLockStates();
    }

    void TearDown() override {
        // Puts the locks back as this test found them, so that the next one starts from the
        // same keyboard.
        EXPECT_TRUE(SetLocks(found_));
        RealKeyboardTest::TearDown();
    }

    // Toggles with the system's own calls every lock that differs, and waits for it to count.
    static bool SetLocks(const std::array<bool, 3>& Wanted) {
        Window().ClearMessages();
        std::size_t sent = 0;
        for (std::size_t i = 0; i < Locks.size(); ++i) {
            if (SystemToggled(Locks[i]) != Wanted[i]) {
                SystemPressAndRelease(Locks[i]);
                sent += 2;
            }
        }
        return WaitUntil([&] { return LockMessageCount() >= sent; }) &&
               SystemLockStates() == Wanted;
    }

private:
    std::array<bool, 3> found_{};
};

TEST_P(RealShowTest, EndsWithEveryLockAsItBegan) {
    const StartState& start = GetParam();
    ASSERT_TRUE(SetLocks(start.On));
    ASSERT_EQ(LockStates(KeyIO), start.On);

    Window().ClearMessages();
    InputRecorder recorder;
    std::size_t keyIOUses = 0;
    std::size_t pumps = 0;
    LockLightShow show(
        [&]() -> KeyboardIO& {
            ++keyIOUses;
            return KeyIO;
        },
        [&] {
            ++pumps;
            PumpMessages();
        });
    show.Run();
    EXPECT_EQ(pumps, 1u);
    EXPECT_EQ(keyIOUses, 3 + EventsPerShow);

    // The window's thread took no messages during the show; the system delivers them now.
    ASSERT_TRUE(WaitUntil([] { return LockMessageCount() >= EventsPerShow; }))
        << "only " << LockMessageCount() << " lock key messages arrived";
    EXPECT_EQ(LockMessageCount(), EventsPerShow);
    EXPECT_EQ(LockStates(KeyIO), start.On);
    EXPECT_EQ(SystemLockStates(), start.On);

    // What entered the input stream: press/release pairs of lock keys, exactly as the show sends
    // them, and each lock toggled an even number of times.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events().size() >= EventsPerShow; }));
    const std::vector<InputEvent> events = recorder.Events();
    ASSERT_EQ(events.size(), EventsPerShow);
    std::map<std::uint32_t, std::size_t> presses;
    for (std::size_t i = 0; i < events.size(); i += 2) {
        const InputEvent& press = events[i];
        const InputEvent& release = events[i + 1];
        EXPECT_TRUE(IsLock(press.VirtualKey)) << "event " << i;
        EXPECT_EQ(press, (InputEvent{press.VirtualKey, 0, false, false, true, 0})) << "event " << i;
        EXPECT_EQ(release, (InputEvent{press.VirtualKey, 0, true, false, true, 0}))
            << "event " << i + 1;
        ++presses[press.VirtualKey];
    }
    for (const std::int32_t key : Locks) {
        EXPECT_EQ(presses[static_cast<std::uint32_t>(key)] % 2, 0u) << "lock " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(StartStates, RealShowTest,
                         ::testing::Values(StartState{"AllOff", {false, false, false}},
                                           StartState{"OnlyCapsOn", {false, true, false}},
                                           StartState{"AllOn", {true, true, true}}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace glowdance::wintest
