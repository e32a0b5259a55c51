// SPDX-License-Identifier: MIT
#include "keyboard/keyboard_io.h"

#include "tests/support/error_of.h"

#include "tests/support/simulated_keyboard_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace glowdance {
namespace {

// Drives KeyboardIO against a simulated keyboard and compares the outcome with a 256-entry key
// table, the log of sent events and the counts of table reads and writes. A test seeds the table
// or arms a failure first, then calls KeyboardIO, then looks at the simulation. Key states travel
// as a text of 255 digits, one for each code from 0 to 254. Failures are checked by number: 380
// for a wrong text length, 13 for a missing or non-digit character, 5 for a negative key, 6 for
// overflow and 12345 when the keyboard call fails.
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

using Table = std::array<std::uint8_t, 256>;

// A text of `Length` characters, "0" but for a "1" at each given code.
std::string Text(std::size_t Length, std::initializer_list<std::size_t> Ones = {}) {
    std::string text(Length, '0');
    // at() throws for a code outside the text, so a mistyped code fails the test. Text(5, {1, 3})
    // gives "01010".
    for (std::size_t code : Ones) {
        text.at(code) = '1';
    }
    return text;
}

using test::ErrorOf;

// GoogleTest builds a new fixture object for each test, and the tests that compare total call
// counts rely on those counts starting at zero.
class KeyboardIOTest : public test::SimulatedKeyboardTest {
protected:
    // Seeds this thread's table with exactly these entries.
    void Seed(const Table& table) { ASSERT_NE(Keyboard().SetKeyboardState(table), 0); }

    // EXPECT is used because the ASSERT macros return without a value and compile only in
    // functions returning void.
    Table Live() {
        Table table{};
        EXPECT_NE(Keyboard().GetKeyboardState(table), 0);
        return table;
    }

    // A table that a failed write must leave alone.
    static Table Distinct() {
        Table table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Entries 1, 2, 4 and 5 hold their own index while 0, 3 and 6 hold zero. Most values
            // lie above 9, which a text of digits cannot produce, so a stray write would show.
            table[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i);
        }
        return table;
    }

    KeyboardIO io;
};

// A string literal picks the reading overload: it converts to bool before std::string.
static_assert(std::is_same_v<decltype(std::declval<KeyboardIO&>().KeyPressed(144, "0101")), bool>);

// The seeds set the high bit alone (0x80), the low bit alone (0x01), both, and other patterns, so
// testing a single bit would miss some of them.
TEST_F(KeyboardIOTest, KeysPressedGetMapsEveryNonzeroEntryToOneAndIgnoresEntry255) {
    Table table{};
    table[0] = 0x80;
    table[20] = 0x01;
    table[144] = 0x81;
    table[200] = 7;
    table[254] = 0xFF;
    table[255] = 0xFF;
    Seed(table);

    const KeyStateText text = io.KeysPressed();

    EXPECT_EQ(text, Text(255, {0, 20, 144, 200, 254}));
}

TEST_F(KeyboardIOTest, KeysPressedGetReportsAFailedRead) {
    Keyboard().FailNextGet();
    try {
        (void)io.KeysPressed();
        FAIL() << "no error raised";
    } catch (const AppError& error) {
        // A failed write carries the same number and source; only the description tells the two
        // apart.
        EXPECT_EQ(error.Number(), 12345);
        EXPECT_EQ(error.Source(), "Keyboard");
        EXPECT_EQ(error.Description(), "Could not read key states!");
    }
}

// The digit's value is stored, not its character code: '9' becomes 9, not 57. Entry 255 has no
// character and is expected to be 0.
TEST_F(KeyboardIOTest, KeysPressedSetStoresEachDigitsValue) {
    std::string text = Text(255);
    text[0] = '9';
    text[65] = '1';
    text[144] = '5';
    text[254] = '3';

    io.KeysPressed(text);

    Table expected{};
    expected[0] = 9;
    expected[65] = 1;
    expected[144] = 5;
    expected[254] = 3;
    EXPECT_EQ(Live(), expected);
}

// The round trip loses detail: 0x80 reads as '1' and comes back as 1, so a key that was held down
// ends up as toggled on.
TEST_F(KeyboardIOTest, WritingBackWhatWasReadStoresOneForEveryNonzeroEntry) {
    Table table{};
    table[16] = 0x80;
    table[20] = 0x81;
    table[145] = 0x01;
    Seed(table);

    io.KeysPressed(io.KeysPressed());

    Table expected{};
    expected[16] = expected[20] = expected[145] = 1;
    EXPECT_EQ(Live(), expected);
}

// The bad characters sit in the middle, at the end and at the start, so a check that skips either
// edge fails. '\xff' is negative where char is signed.
TEST_F(KeyboardIOTest, KeysPressedSetRejectsBadTextsAndLeavesTheTableAlone) {
    std::string withLetter = Text(255);
    withLetter[100] = 'a';
    std::string withSpace = Text(255);
    withSpace[254] = ' ';
    std::string withSign = Text(255);
    withSign[0] = '-';
    const struct {
        std::string text;
        std::int32_t error;
    } cases[] = {
        {"", 380},
        {Text(254), 380},
        {Text(256), 380},
        {withLetter, 13},
        {withSpace, 13},
        {withSign, 13},
        {std::string(255, '\xff'), 13},
    };
    Seed(Distinct());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(ErrorOf([&] { io.KeysPressed(c.text); }), c.error);
    }
    EXPECT_EQ(Keyboard().SetCalls(), 1U) << "only the seeding write reached the table";
    EXPECT_EQ(Live(), Distinct());
}

TEST_F(KeyboardIOTest, KeysPressedSetReportsAFailedWrite) {
    Keyboard().FailNextSet();
    try {
        io.KeysPressed(Text(255));
        FAIL() << "no error raised";
    } catch (const AppError& error) {
        EXPECT_EQ(error.Number(), 12345);
        EXPECT_EQ(error.Source(), "Keyboard");
        EXPECT_EQ(error.Description(), "Could not set key states!");
    }
}

// The light changes between calls, so a cached table would give a stale answer.
TEST_F(KeyboardIOTest, KeyPressedGetReadsTheLiveTableAfreshEachTime) {
    EXPECT_FALSE(io.KeyPressed(144));
    Keyboard().SetLight(144, true);
    EXPECT_TRUE(io.KeyPressed(144));
    EXPECT_FALSE(io.KeyPressed(20));
    EXPECT_EQ(Keyboard().GetCalls(), 3U);

    Keyboard().FailNextGet();
    EXPECT_EQ(ErrorOf([&] { (void)io.KeyPressed(144); }), 12345);
}

// The limits follow from Key + 1 as a position counted from one. Int32Max - 1 still fits after
// adding 1 and merely lies past the end, giving 13, while Int32Max overflows, giving 6. The length
// must be 255 even when the wanted character exists, as key 0 with 100 characters shows.
TEST_F(KeyboardIOTest, KeyPressedGetFromAKeyList) {
    std::string digits = Text(255, {144});
    digits[10] = '7';
    digits[11] = 'x';
    const struct {
        std::int32_t key;
        std::string list;
        std::optional<bool> state; // nothing: an error is expected
        std::int32_t error;
    } cases[] = {
        {144, digits, true, 0},
        {143, digits, false, 0},
        {10, digits, true, 0}, // any digit above 0 is true
        {0, Text(255, {0}), true, 0},
        {254, Text(255, {254}), true, 0},
        {11, digits, {}, 13},
        {255, digits, {}, 13}, // past the end: no character
        {Int32Max - 1, digits, {}, 13},
        {Int32Max, digits, {}, 6}, // Key + 1 leaves the range
        {-1, digits, {}, 5},
        {Int32Min, digits, {}, 5},
        {0, Text(100), {}, 380},
        {0, Text(254), {}, 380},
        {0, Text(256), {}, 380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << ", length " << c.list.size());
        if (c.state) {
            EXPECT_EQ(io.KeyPressed(c.key, c.list), *c.state);
        } else {
            EXPECT_EQ(ErrorOf([&] { (void)io.KeyPressed(c.key, c.list); }), c.error);
        }
    }
    EXPECT_EQ(Keyboard().GetCalls(), 0U) << "a given KeyList never touches the table";
}

// Three reads for three rejected keys show that the table is read even when the key is bad.
TEST_F(KeyboardIOTest, KeyPressedGetWithoutKeyListChecksTheKeyAfterReading) {
    EXPECT_EQ(ErrorOf([&] { (void)io.KeyPressed(-1); }), 5);
    EXPECT_EQ(ErrorOf([&] { (void)io.KeyPressed(255); }), 13);
    EXPECT_EQ(ErrorOf([&] { (void)io.KeyPressed(Int32Max); }), 6);
    EXPECT_EQ(Keyboard().GetCalls(), 3U);
}

// An empty list means the live table. It passes through the digit text on the way, so untouched
// entry 16 still changes from 0x80 to 1.
TEST_F(KeyboardIOTest, KeyPressedSetFromTheLiveTableChangesOnlyThatKey) {
    Table table{};
    table[16] = 0x80;
    table[144] = 0x01;
    Seed(table);

    io.KeyPressed(20, "", true);
    io.KeyPressed(144, "", false);

    Table expected{};
    expected[16] = 1;
    expected[20] = 1;
    EXPECT_EQ(Live(), expected);
}

// The new digit goes between the characters before the key and those after it, and the resulting
// length must be 255. Key 254 on 254 characters appends and passes; key 100 replaces one and stays
// at 254, giving 380. A key far past the end also just appends, so Int32Max - 2 lands on code 254.
TEST_F(KeyboardIOTest, KeyPressedSetWithAKeyListWritesTheWholeList) {
    const struct {
        std::int32_t key;
        std::size_t length;
        bool state;
        std::optional<std::size_t> changed; // the code that ends "1", or nothing for an error
        std::int32_t error;
    } cases[] = {
        {0, 255, true, 0, 0},
        {254, 255, true, 254, 0},
        {144, 255, true, 144, 0},
        {255, 255, true, {}, 380}, // the text grows to 256
        {254, 254, true, 254, 0},  // appended as the 255th character
        {255, 254, true, 254, 0},
        {Int32Max - 2, 254, true, 254, 0},
        {Int32Max - 1, 254, true, {}, 6}, // Key + 2 leaves the range
        {Int32Max, 254, true, {}, 6},
        {100, 254, true, {}, 380}, // keeps length 254
        {0, 256, true, {}, 380},
        {300, 253, true, {}, 380},
        {-1, 255, true, {}, 5},
        {Int32Min, 255, true, {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << ", length " << c.length);
        // Reseeded for each case, because a successful one overwrites the whole table.
        Seed(Distinct());
        const std::string list = Text(c.length, {1});
        if (c.changed) {
            io.KeyPressed(c.key, list, c.state);
            Table expected{};
            expected[1] = 1;
            expected[*c.changed] = 1;
            EXPECT_EQ(Live(), expected);
        } else {
            EXPECT_EQ(ErrorOf([&] { io.KeyPressed(c.key, list, c.state); }), c.error);
            EXPECT_EQ(Live(), Distinct()) << "a failed set leaves the table alone";
        }
    }
}

TEST_F(KeyboardIOTest, KeyPressedSetCanClearAKey) {
    io.KeyPressed(5, Text(255, {5, 6}), false);
    Table expected{};
    expected[6] = 1;
    EXPECT_EQ(Live(), expected);
}

// A failed read must stop the call before it writes, hence zero set calls; the second call gets
// past the read and fails at the write.
TEST_F(KeyboardIOTest, KeyPressedSetReportsAFailedReadOrWrite) {
    Keyboard().FailNextGet();
    EXPECT_EQ(ErrorOf([&] { io.KeyPressed(20, "", true); }), 12345);
    EXPECT_EQ(Keyboard().SetCalls(), 0U);
    Keyboard().FailNextSet();
    EXPECT_EQ(ErrorOf([&] { io.KeyPressed(20, "", true); }), 12345);
}

// Flag 1 marks an extended key and 2 a release, so both together give 3. The signed extra value
// keeps its bits as unsigned: -1 is sent as 0xFFFFFFFF. The last field is the time, 0 because
// nothing pauses here.
TEST_F(KeyboardIOTest, RaiseKeyEventSendsFlagsScanCodeAndExtraValue) {
    const struct {
        std::int32_t key;
        bool released;
        bool extended;
        std::int32_t range;
        std::int32_t extra;
        SimulatedKeyboard::Event sent;
    } cases[] = {
        {144, false, false, 0, 0, {144, 0, 0, 0, 0}},
        {144, true, false, 0, 0, {144, 0, 2, 0, 0}},
        {145, false, true, 70, 0, {145, 70, 1, 0, 0}},
        {20, true, true, 58, 42, {20, 58, 3, 42, 0}},
        {0, false, false, 255, -1, {0, 255, 0, 0xFFFFFFFFU, 0}},
        {255, false, false, 0, Int32Min, {255, 0, 0, 0x80000000U, 0}},
    };
    std::vector<SimulatedKeyboard::Event> expected;
    for (const auto& c : cases) {
        io.RaiseKeyEvent(c.key, c.released, c.extended, c.range, c.extra);
        expected.push_back(c.sent);
    }
    EXPECT_EQ(Keyboard().Events(), expected);
}

TEST_F(KeyboardIOTest, RaiseKeyEventDefaultsToScanZeroNoExtensionNoExtra) {
    io.RaiseKeyEvent(20, false);
    io.RaiseKeyEvent(20, true);
    const std::vector<SimulatedKeyboard::Event> expected{{20, 0, 0, 0, 0}, {20, 0, 2, 0, 0}};
    EXPECT_EQ(Keyboard().Events(), expected);
}

// 256 and -1 lie just outside the accepted range of 0 to 255, for the key and the scan code alike.
TEST_F(KeyboardIOTest, RaiseKeyEventRejectsWhatDoesNotFitAByteAndSendsNothing) {
    const struct {
        std::int32_t key;
        std::int32_t range;
    } cases[] = {{256, 0}, {-1, 0}, {Int32Max, 0}, {Int32Min, 0}, {20, 256}, {20, -1}, {300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << ", range " << c.range);
        EXPECT_EQ(ErrorOf([&] { io.RaiseKeyEvent(c.key, false, false, c.range, 0); }), 6);
    }
    EXPECT_TRUE(Keyboard().Events().empty());
}

// These errors name the application as their source, whereas failed keyboard calls name
// "Keyboard".
TEST(AppErrorTest, StandardErrorsCarryTheApplicationTitleAndADescription) {
    for (std::int32_t number : {5, 6, 13, 380}) {
        const AppError error = AppError::Standard(number);
        EXPECT_EQ(error.Number(), number);
        EXPECT_EQ(error.Source(), "Glowdance");
        EXPECT_FALSE(error.Description().empty());
        EXPECT_EQ(std::string(error.what()), error.Description());
    }
}

} // namespace
} // namespace glowdance
