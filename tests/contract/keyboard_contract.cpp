// SPDX-License-Identifier: MIT
#include "keyboard_contract.h"

#include "keyboard/keyboard_platform.h"

#include <chrono>
#include <set>
#include <thread>

namespace glowdance::contract {

// Runs one set of checks against every backend the suite is instantiated with, covering the state
// table, synthesized events and lock lights. SetUp builds a fresh fixture object for each test;
// Backend() then reaches the code under test, while Keyboard() plays the outside world that
// presses keys and looks at the lights. Input may take effect late, so tests change something,
// poll through ReadUntil or LightsUntil, and assert on what comes back. A stored table belongs to
// the thread that stored it, which is why some checks read from a second thread.
std::string BackendName(const ::testing::TestParamInfo<ContractBackend>& Info) {
    return Info.param.Name;
}

void KeyboardContract::SetUp() {
    keyboard_ = GetParam().Make();
    // A fatal failure in SetUp keeps the test body from running, so the bodies use the keyboard
    // without a null check.
    ASSERT_NE(keyboard_, nullptr);
}

Table KeyboardContract::Read() {
    Table table{};
    EXPECT_NE(Backend().GetKeyboardState(table), 0);
    return table;
}

// Reads once before looping, so a condition that already holds costs no wait. On timeout it
// returns the last table without failing, so the caller must assert on the result.
Table KeyboardContract::ReadUntil(const std::function<bool(const Table&)>& Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Table table = Read();
    while (!Done(table) && std::chrono::steady_clock::now() < deadline) {
        Keyboard().LetInputArrive();
        table = Read();
    }
    return table;
}

// Polls like ReadUntil, but asks the fixture instead of the backend's table, so a wrong toggle bit
// cannot vouch for a wrong light.
Lights KeyboardContract::LightsUntil(const Lights& Wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Lights lights = Keyboard().LightsFromOutside();
    while (lights != Wanted && std::chrono::steady_clock::now() < deadline) {
        Keyboard().LetInputArrive();
        lights = Keyboard().LightsFromOutside();
    }
    return lights;
}

Table KeyboardContract::ReadOnAnotherThread() {
    Table table{};
    // The new thread has stored nothing, so it gets the real table. The join must come before the
    // return, as the thread writes into the local table.
    std::thread([&] { EXPECT_NE(Backend().GetKeyboardState(table), 0); }).join();
    return table;
}

void KeyboardContract::Tap(std::uint8_t Key) {
    Backend().keybd_event(Key, 0, 0, 0);
    Backend().keybd_event(Key, 0, KEYEVENTF_KEYUP, 0);
}

void KeyboardContract::TapFromOutside(std::uint8_t Key) {
    Keyboard().PressFromOutside(Key);
    Keyboard().ReleaseFromOutside(Key);
}

namespace {

using KeyStateBit::Down;
using KeyStateBit::Toggled;
constexpr std::uint8_t VK_A = 0x41;
constexpr std::uint8_t VK_B = 0x42;
constexpr std::uint8_t VK_C = 0x43;

// Returns key codes instead of a flag, so that a failed comparison prints which keys carry the
// bit.
std::set<int> KeysWith(const Table& KeyState, std::uint8_t Bit) {
    std::set<int> keys;
    for (std::size_t key = 0; key < KeyState.size(); ++key) {
        if (KeyState[key] & Bit) {
            keys.insert(static_cast<int>(key));
        }
    }
    return keys;
}

Lights LocksOf(const Table& KeyState) {
    return {(KeyState[LockKeys[0]] & Toggled) != 0, (KeyState[LockKeys[1]] & Toggled) != 0,
            (KeyState[LockKeys[2]] & Toggled) != 0};
}

TEST_P(KeyboardContract, TheToggleBitsOfTheLockKeysAreTheLights) {
    const Lights switchable = Keyboard().Switchable();
    // Counts through all eight combinations, with the highest bit for the first lock: state 5 is
    // binary 101 and gives on, off, on.
    for (int state = 0; state < 8; ++state) {
        const Lights start{(state & 4) != 0, (state & 2) != 0, (state & 1) != 0};
        // Skips a start that needs a light which cannot be switched. State 0 needs none and is
        // always tested.
        if ((start[0] && !switchable[0]) || (start[1] && !switchable[1]) ||
            (start[2] && !switchable[2])) {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "start " << start[0] << start[1] << start[2]);
        Keyboard().SetLightsFromOutside(start);
        const Table table = ReadUntil([&](const Table& t) { return LocksOf(t) == start; });
        for (std::size_t i = 0; i < LockKeys.size(); ++i) {
            // Compares the whole byte, so a stray bit beside the toggle bit fails too.
            EXPECT_EQ(table[LockKeys[i]], start[i] ? Toggled : 0) << "lock " << int(LockKeys[i]);
        }
        EXPECT_EQ(KeysWith(table, Down), std::set<int>{}) << "no key is held";
    }
}

TEST_P(KeyboardContract, APressAndReleaseTogglesEachLockLightAndItsToggleBit) {
    Keyboard().SetLightsFromOutside({});
    for (std::size_t i = 0; i < LockKeys.size(); ++i) {
        const std::uint8_t key = LockKeys[i];
        SCOPED_TRACE(::testing::Message() << "key " << int(key));
        // A light that its key does not switch stays off, and so does its toggle bit.
        const std::uint8_t toggled = Keyboard().Switchable()[i] ? Toggled : 0;
        // Only this key's entry may be set: each round leaves its light off again, so comparing
        // all three also catches a neighbour that moved.
        Lights on{};
        on[i] = toggled != 0;

        Backend().keybd_event(key, 0, 0, 0);
        EXPECT_EQ(ReadUntil([&](const Table& t) { return t[key] == (Down | toggled); })[key],
                  Down | toggled)
            << "down, and toggled on by the press";
        Backend().keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_EQ(LightsUntil(on), on) << "this light alone";
        EXPECT_EQ(ReadUntil([&](const Table& t) { return t[key] == toggled; })[key], toggled);

        // A press repeated while the key is held toggles nothing more.
        Backend().keybd_event(key, 0, 0, 0);
        // The light is on here. The first press turns it off; if this repeat counted as well, it
        // would end on and the next check would fail.
        Backend().keybd_event(key, 0, 0, 0);
        Backend().keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_EQ(LightsUntil(Lights{}), Lights{});
        EXPECT_EQ(ReadUntil([&](const Table& t) { return t[key] == 0; })[key], 0);
    }
}

TEST_P(KeyboardContract, SetKeyboardStateHoldsForThisThreadUntilTheKeyReallyChanges) {
    Keyboard().SetLightsFromOutside({});
    // Taken before anything is stored, as the baseline that other threads must still see
    // afterwards.
    const Table real = ReadOnAnotherThread();
    Table stored{};
    stored[VK_A] = 9;        // not held
    stored[VK_B] = 0x81;     // held and toggled, though it is neither
    stored[VK_C] = 0x80;     // held, though it is not
    stored[LockKeys[0]] = 1; // Num Lock, whose light is off
    stored[255] = 3;
    ASSERT_NE(Backend().SetKeyboardState(stored), 0);
    Table kept{};
    for (std::size_t key = 0; key < kept.size(); ++key) {
        // What should come back is asked of the fixture, not assumed to equal the stored byte.
        kept[key] = Keyboard().KeptOf(stored[key]);
    }
    EXPECT_EQ(Read(), kept);
    EXPECT_EQ(ReadOnAnotherThread(), real) << "another thread reads the real table";

    // A real press of A ends what was stored for A, and only for A.
    Keyboard().PressFromOutside(VK_A);
    // The 9 stored for A lacks the down bit, so seeing that bit proves the real press came
    // through.
    Table now = ReadUntil([](const Table& t) { return (t[VK_A] & Down) != 0; });
    EXPECT_NE(now[VK_A] & Down, 0);
    Keyboard().ReleaseFromOutside(VK_A);
    now = ReadUntil([](const Table& t) { return (t[VK_A] & Down) == 0; });
    // Up, with at most the toggle bit that some platforms keep for every key.
    EXPECT_EQ(now[VK_A] & ~Toggled, 0) << "the key's real state from now on";
    for (const std::size_t key :
         {std::size_t{VK_B}, std::size_t{VK_C}, std::size_t{LockKeys[0]}, std::size_t{255}}) {
        EXPECT_EQ(now[key], kept[key]) << "key " << key;
    }

    // Num Lock switched by the user, twice: the stored entry gives way to the real state, which
    // then follows the light both ways.
    Lights wanted{};
    // The first round expects the light on, which matches the stored 1; the second expects 0,
    // which that entry could not give.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        wanted[0] = !wanted[0];
        TapFromOutside(LockKeys[0]);
        EXPECT_EQ(LightsUntil(wanted), wanted);
        EXPECT_EQ(ReadUntil([&](const Table& t) {
                      return (t[LockKeys[0]] == Toggled) == wanted[0];
                  })[LockKeys[0]],
                  wanted[0] ? Toggled : 0);
    }
}

TEST_P(KeyboardContract, SetKeyboardStateNeverSwitchesALight) {
    if (!Keyboard().LightsSeenApartFromTheTable()) {
        GTEST_SKIP() << "the lights show only in the thread's own table here";
    }
    // Runs once with all lights off and once with every switchable light on.
    for (const Lights& start : {Lights{}, Keyboard().Switchable()}) {
        Keyboard().SetLightsFromOutside(start);
        Table stored{};
        for (const std::uint8_t key : LockKeys) {
            // Stores the opposite of the first light, so a backend that passed the table on to the
            // lights would visibly switch it.
            stored[key] = start[0] ? 0 : 1;
        }
        ASSERT_NE(Backend().SetKeyboardState(stored), 0);
        EXPECT_EQ(LocksOf(Read()), LocksOf(stored)) << "the stored entries are read back";
        EXPECT_EQ(Keyboard().LightsFromOutside(), start) << "no light is switched";
    }
}

TEST_P(KeyboardContract, ASynthesizedEventEndsWhatWasStoredForItsKey) {
    Table stored{};
    stored[VK_A] = 9;
    stored[VK_B] = 9;
    ASSERT_NE(Backend().SetKeyboardState(stored), 0);
    Tap(VK_A); // down and up again before the next read: only the event shows the change
    const std::uint8_t keptA = Keyboard().KeptOf(9);
    // The stored 9 has no down bit either, so waiting only for the key to be up would stop at once
    // on the stale entry.
    const Table now =
        ReadUntil([&](const Table& t) { return t[VK_A] != keptA && (t[VK_A] & Down) == 0; });
    EXPECT_NE(now[VK_A], keptA);
    EXPECT_EQ(now[VK_A] & Down, 0);
    // B was stored alike but never tapped, so it shows that the event ended the entry of its own
    // key alone.
    EXPECT_EQ(now[VK_B], Keyboard().KeptOf(9));
}

} // namespace
} // namespace glowdance::contract
