// SPDX-License-Identifier: MIT
// KeyboardIO and the Windows backend against the system's real key-state table and input stream,
// beyond the contract that every backend keeps (win32_contract_fixture.cpp).
#include "keyboard/keyboard_chooser.h"
#include "keyboard/keyboard_io.h"

#include "keyboard/keyboard_platform.h"
#include "real_keyboard_fixture.h"
#include "system_keyboard.h"
#include "tests/support/error_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glowdance::wintest {
namespace {

// A key that nothing reacts to, for events whose only purpose is to be seen.
constexpr std::int32_t VK_F24 = 0x87;
// The Windows headers name no constants for letter keys; their codes are the uppercase ASCII
// letters.
constexpr std::int32_t VK_A = 0x41;

// One less than the 256 entries of the Windows table: entry 255 has no character in the text.
constexpr std::size_t TextLength = 255;

using test::ErrorOf;

// Entries of all four kinds the table can hold: up, toggled, down, down and toggled.
Table MixedTable(std::size_t Shift) {
    // Shift rotates the pattern, so over shifts 0 to 3 each key takes all four values. VK_A is 65:
    // with shift 0 it gets kinds[1], 0x01, and with shift 2 kinds[3], 0x81.
    constexpr std::uint8_t kinds[] = {0x00, 0x01, 0x80, 0x81};
    Table table{};
    for (std::size_t key = 0; key < table.size(); ++key) {
        table[key] = kinds[(key + Shift) % 4];
    }
    return table;
}

// The text KeysPressed should return for a table: a key that is only toggled, 0x01, counts as much
// as one that is held, 0x80.
std::string TextOf(const Table& KeyState) {
    std::string text(TextLength, '0');
    for (std::size_t key = 0; key < TextLength; ++key) {
        text[key] = KeyState[key] != 0 ? '1' : '0';
    }
    return text;
}

using WindowsBackendTest = RealKeyboardTest;

TEST_F(WindowsBackendTest, IsTheBackendChosenAtStartUp) {
    // Takes out the backend that SetUp installed, so the names below can only come from the choice
    // made by the next call.
    auto previous = InstallKeyboardBackend(nullptr);
    EXPECT_EQ(InstallNativeKeyboardBackend(KeyboardSessionFromEnvironment()).Name(),
              "Windows user32");
    EXPECT_EQ(InstalledKeyboardBackend().Name(), "Windows user32");
    // The unavailable backend fails every read; the chosen one reads the real table.
    EXPECT_NO_THROW((void)KeyIO.KeysPressed());
    InstallKeyboardBackend(previous);
}

TEST_F(WindowsBackendTest, SleepSuspendsTheThreadWithoutProcessingItsMessages) {
    // A release without a press leaves no key held down. It must have arrived before the pause
    // starts, or an empty message list afterwards would prove nothing.
    keybd_event(VK_F24, 0, KEYEVENTF_KEYUP, 0);
    ASSERT_TRUE(KeyInputArrives());

    // Only a lower bound, with room for the clock's granularity: the pause has to happen.
    const auto start = std::chrono::steady_clock::now();
    Sleep(200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_TRUE(Window().Messages().empty());

    // The event waited in the queue all along, and is taken as soon as the thread asks.
    ASSERT_TRUE(WaitUntil([] { return !Window().Messages().empty(); }));
    EXPECT_EQ(Window().Messages().front(), (KeyMessage{VK_F24, true}));
}

using RealKeyStateTableTest = RealKeyboardTest;

TEST_F(RealKeyStateTableTest, ReadsTheSystemsTableAsZeroOrNonzero) {
    // Four shifts show every entry in every state, so an entry read from the wrong index or with
    // one bit ignored is noticed.
    for (std::size_t shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(shift);
        const Table table = MixedTable(shift);
        SetSystemTable(table);
        const KeyStateText text = KeyIO.KeysPressed();
        ASSERT_EQ(text.size(), TextLength);
        EXPECT_EQ(text, TextOf(table));
    }
}

TEST_F(RealKeyStateTableTest, WritesWhatTheSystemReadsBack) {
    std::string pattern(TextLength, '0');
    for (std::size_t key = 0; key < TextLength; ++key) {
        // Since 7 leaves remainder 1 when divided by 3, this marks keys 0, 3, 6 and so on. The
        // complement marks the others, so every entry is written both as 1 and as 0.
        pattern[key] = (key * 7) % 3 == 0 ? '1' : '0';
    }
    std::string complement = pattern;
    // The swap needs a third character: turning 1 into 0 directly would mix the new zeros with the
    // old ones.
    std::ranges::replace(complement, '1', 'x');
    std::ranges::replace(complement, '0', '1');
    std::ranges::replace(complement, 'x', '0');

    for (const std::string& text : {pattern, complement}) {
        KeyIO.KeysPressed(text);
        const Table table = SystemTable();
        for (std::size_t key = 0; key < TextLength; ++key) {
            EXPECT_EQ(table[key] != 0, text[key] == '1') << "key " << key;
        }
        EXPECT_EQ(KeyIO.KeysPressed(), text);
    }
}

TEST_F(RealKeyStateTableTest, WritingBackWhatWasReadStoresOneForEveryNonzeroEntry) {
    SetSystemTable(MixedTable(0));
    // The text keeps only zero or nonzero, so the down bit is lost on the way: entry 2 starts as
    // 0x80, reads as '1' and is stored as 1.
    KeyIO.KeysPressed(KeyIO.KeysPressed());
    const Table table = SystemTable();
    const Table mixed = MixedTable(0);
    for (std::size_t key = 0; key < TextLength; ++key) {
        EXPECT_EQ(table[key], mixed[key] != 0 ? 1 : 0) << "key " << key;
    }
}

// The system keeps two bits of an entry, the down bit 0x80 and the toggle bit 0x01; a digit
// written into the table therefore reads back as its toggle bit.
TEST_F(RealKeyStateTableTest, EachDigitReadsBackAsTheBitsTheSystemKeeps) {
    for (char digit = '0'; digit <= '9'; ++digit) {
        SCOPED_TRACE(digit);
        // Starts from the current text so that the other entries stay zero or nonzero as they
        // were.
        std::string text = KeyIO.KeysPressed();
        text[VK_A] = digit;
        KeyIO.KeysPressed(text);
        const auto value = static_cast<std::uint8_t>(digit - '0');
        // Odd digits keep bit 0x01 and even ones keep nothing: '9' reads back as 1, while '8'
        // reads back as 0 and the key counts as not pressed.
        EXPECT_EQ(SystemTable()[VK_A], value & 0x81);
        EXPECT_EQ(KeyIO.KeyPressed(VK_A), (value & 0x81) != 0);
    }
}

TEST_F(RealKeyStateTableTest, KeyPressedReadsTheLockEntriesOfTheLiveTable) {
    struct Case {
        std::uint8_t Num, Caps, Scroll;
    };
    // The three values mostly differ within a case, so mixed-up lock entries would show. 0x80 is a
    // lock key held with its light off, and it still counts as pressed.
    for (const Case& entries : {Case{0x01, 0x00, 0x80}, Case{0x00, 0x81, 0x00},
                                Case{0x80, 0x01, 0x01}, Case{0x00, 0x00, 0x00}}) {
        Table table = SystemTable();
        table[VK_NUMLOCK] = entries.Num;
        table[VK_CAPITAL] = entries.Caps;
        table[VK_SCROLL] = entries.Scroll;
        SetSystemTable(table);
        EXPECT_EQ(KeyIO.KeyPressed(VK_NUMLOCK), entries.Num != 0);
        EXPECT_EQ(KeyIO.KeyPressed(VK_CAPITAL), entries.Caps != 0);
        EXPECT_EQ(KeyIO.KeyPressed(VK_SCROLL), entries.Scroll != 0);
    }
}

TEST_F(RealKeyStateTableTest, KeyPressedSetChangesOneEntryOfTheLiveTable) {
    // 0 and 254 are the first and last keys that the text covers.
    for (const std::int32_t key : {0, VK_A, VK_NUMLOCK, 254}) {
        SCOPED_TRACE(key);
        // True comes first, so the second pass has a set entry to clear.
        for (const bool state : {true, false}) {
            const Table before = SystemTable();
            KeyIO.KeyPressed(key, {}, state);
            const Table after = SystemTable();
            for (std::size_t other = 0; other < TextLength; ++other) {
                // Only zero against nonzero is compared, as a rewritten entry may change from 0x80
                // to 1.
                const bool expected =
                    other == static_cast<std::size_t>(key) ? state : before[other] != 0;
                EXPECT_EQ(after[other] != 0, expected) << "key " << other;
            }
        }
    }
}

TEST_F(RealKeyStateTableTest, KeyPressedSetWithAListWritesTheWholeList) {
    std::string list(TextLength, '0');
    list[10] = '1';
    list[VK_CAPITAL] = '1';
    // Fills the table with values the list must replace: entry 0 holds 0x01 here and has to end as
    // 0, because the list says so.
    SetSystemTable(MixedTable(1));
    // The list has '0' for VK_A; the state argument overrides that one character, so three entries
    // end up set.
    KeyIO.KeyPressed(VK_A, list, true);
    const Table table = SystemTable();
    for (std::size_t key = 0; key < TextLength; ++key) {
        const bool expected = key == 10 || key == VK_CAPITAL || key == VK_A;
        EXPECT_EQ(table[key] != 0, expected) << "key " << key;
    }
}

TEST_F(RealKeyStateTableTest, ErrorsLeaveTheLiveTableUntouched) {
    struct Case {
        const char* Name;
        std::function<void(KeyboardIO&)> Operation;
        std::int32_t Number;
    };
    std::string letter(TextLength, '1');
    letter[100] = 'a';
    std::string lastLetter(TextLength, '0');
    // The 254 characters before this one are valid, so the whole text has to be checked before the
    // first entry is written.
    lastLetter.back() = 'Z';
    // A wrong length gives 380 whether reading or writing. Key 255 gives 380 when set with a full
    // list but 13 when read, and key -1 gives 5 both ways.
    const std::vector<Case> cases = {
        {"text of 254", [](KeyboardIO& io) { io.KeysPressed(std::string(254, '1')); }, 380},
        {"text of 256", [](KeyboardIO& io) { io.KeysPressed(std::string(256, '1')); }, 380},
        {"letter inside", [&](KeyboardIO& io) { io.KeysPressed(letter); }, 13},
        {"letter last", [&](KeyboardIO& io) { io.KeysPressed(lastLetter); }, 13},
        {"set key 255", [](KeyboardIO& io) { io.KeyPressed(255, std::string(255, '1'), true); },
         380},
        {"set key -1", [](KeyboardIO& io) { io.KeyPressed(-1, {}, true); }, 5},
        {"set short list", [](KeyboardIO& io) { io.KeyPressed(0, std::string(100, '1'), true); },
         380},
        {"get key -1", [](KeyboardIO& io) { (void)io.KeyPressed(-1); }, 5},
        {"get key 255", [](KeyboardIO& io) { (void)io.KeyPressed(255); }, 13},
        {"get short list", [](KeyboardIO& io) { (void)io.KeyPressed(0, std::string(100, '1')); },
         380},
    };
    // Values of 0x80 and 0x81 would turn into 1 if anything were written.
    const Table table = MixedTable(2);
    // Set once for all cases: as each must leave the table alone, a later case also starts from
    // it.
    SetSystemTable(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf([&] { c.Operation(KeyIO); }), c.Number);
        EXPECT_EQ(SystemTable(), table);
    }
}

using RealInputStreamTest = RealKeyboardTest;

TEST_F(RealInputStreamTest, RaiseKeyEventSendsTheEventAsGiven) {
    struct Case {
        bool IsReleased, IsExtended;
        std::int32_t Range, ExtraInfo;
        InputEvent Expected;
    };
    // The extra value is signed going in and unsigned coming out: -1 arrives as 0xFFFFFFFF. The
    // lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int
    // literal.
    const std::vector<Case> cases = {
        {false, false, 0, 0, {VK_F24, 0, false, false, true, 0}},
        {true, false, 0, 0, {VK_F24, 0, true, false, true, 0}},
        {false, true, 0x5A, 7, {VK_F24, 0x5A, false, true, true, 7}},
        {true, true, 255, -1, {VK_F24, 255, true, true, true, 0xFFFFFFFFu}},
        {false, false, 1, 0x7FFFFFFF, {VK_F24, 1, false, false, true, 0x7FFFFFFF}},
        {true, false, 0, -2147483647 - 1, {VK_F24, 0, true, false, true, 0x80000000u}},
    };
    // Must exist before the first event is sent, so that it sees them all.
    InputRecorder recorder;
    std::vector<InputEvent> expected;
    for (const Case& c : cases) {
        KeyIO.RaiseKeyEvent(VK_F24, c.IsReleased, c.IsExtended, c.Range, c.ExtraInfo);
        expected.push_back(c.Expected);
    }
    // Waits for at least the expected number; the comparison after it then fails on a surplus,
    // missing or reordered event.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events().size() >= expected.size(); }));
    EXPECT_EQ(recorder.Events(), expected);
}

TEST_F(RealInputStreamTest, RaiseKeyEventWithKeyAndReleaseAloneSendsNoScanCodeAndNoExtra) {
    InputRecorder recorder;
    // Without the optional arguments the event must equal one sent with extended false and both
    // numbers 0.
    KeyIO.RaiseKeyEvent(VK_F24, false);
    KeyIO.RaiseKeyEvent(VK_F24, true);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events().size() >= 2; }));
    const std::vector<InputEvent> expected = {{VK_F24, 0, false, false, true, 0},
                                              {VK_F24, 0, true, false, true, 0}};
    EXPECT_EQ(recorder.Events(), expected);
}

TEST_F(RealInputStreamTest, RaiseKeyEventOutOfRangeSendsNothing) {
    struct Case {
        std::int32_t Key, Range;
    };
    InputRecorder recorder;
    // Covers both sides of 0 to 255 for the key and for the range. A valid key does not excuse a
    // bad range, as with VK_CAPITAL and 300.
    for (const Case& c :
         {Case{256, 0}, Case{-1, 0}, Case{VK_F24, 256}, Case{VK_F24, -1}, Case{VK_CAPITAL, 300}}) {
        SCOPED_TRACE(c.Key);
        // Asks for releases, so even an event that did get out would leave no key held.
        EXPECT_EQ(ErrorOf([&] { KeyIO.RaiseKeyEvent(c.Key, true, false, c.Range, 0); }), 6);
    }
    // Events arrive in order, so once this one is in, any earlier one would be too.
    constexpr std::int32_t marker = 0x600D;
    KeyIO.RaiseKeyEvent(VK_F24, true, false, 0, marker);
    ASSERT_TRUE(WaitUntil([&] { return !recorder.Events().empty(); }));
    // The marker must be the sole event; any event from the rejected calls would stand before it.
    const std::vector<InputEvent> expected = {{VK_F24, 0, true, false, true, marker}};
    EXPECT_EQ(recorder.Events(), expected);
}

} // namespace
} // namespace glowdance::wintest
