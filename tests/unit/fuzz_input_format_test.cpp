// SPDX-License-Identifier: MIT
// The fuzz target's input format: what the writer puts down for the seed corpus, the target's
// reader takes up again as the same calls and set-up steps.
#include "fuzz/input_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace glowdance::fuzz {
namespace {

// A live table's text that no fill of the format makes by itself.
std::string SomeLiveText() {
    std::string text(255, '0');
    // Sets positions 0, 3 and so on up to 252, which makes 85 ones among 255 characters.
    for (std::size_t i = 0; i < text.size(); i += 3) {
        text[i] = '1';
    }
    return text;
}

Call ReadBack(const InputWriter& Writer, const std::string& Live = SomeLiveText()) {
    const std::vector<std::uint8_t>& bytes = Writer.Bytes();
    InputReader reader(bytes.data(), bytes.size());
    // The op byte is taken off first and handed to ReadCall, because a caller must see it to tell
    // a call from a set-up step. Live has to be the text the expectation is built from, as a live
    // argument is resolved against it when reading.
    const std::uint8_t opByte = reader.Byte();
    const Call call = reader.ReadCall(opByte, Live);
    EXPECT_TRUE(reader.AtEnd()) << "the call left bytes unread";
    return call;
}

TEST(FuzzInputFormatTest, EveryKeyReadsBackAsWrittenInItsShortestForm) {
    struct Case {
        std::int32_t Key;
        std::size_t Bytes; // the tag and the value
    };
    std::vector<Case> cases;
    // An interesting value takes a byte of its own, or the index of its place in the table.
    for (const std::int32_t key : InterestingKeys) {
        cases.push_back({key, 2U});
    }
    // These keys take the general form: a tag and one byte from 0 to 255, otherwise a tag and four
    // bytes. So 200 needs 2 bytes and 300 needs 5. A key added here from outside 0 to 255 must not
    // also be in InterestingKeys, whose members are expected to take 2.
    for (const std::int32_t key : {2, 19, 143, 200, 300, -3, 65536, Int32Max - 3, Int32Min + 1}) {
        cases.push_back({key, key >= 0 && key <= 255 ? 2U : 5U});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        InputWriter writer;
        writer.Write(CallArguments{.Op = Operation::KeyPressedGet, .Key = c.Key});
        // The extra 1 is the op byte in front of the key.
        EXPECT_EQ(writer.Bytes().size(), 1 + c.Bytes);
        EXPECT_EQ(ReadBack(writer).Key, c.Key);
    }
}

TEST(FuzzInputFormatTest, TheOpByteCarriesTheOperationAndEachSwitch) {
    for (int op = 0; op < 7; ++op) {
        // Five switches give 32 combinations, one bit for each. With bits at 19, which is 1 + 2 +
        // 16, FailRead, FailWrite and Short are on and the other two are off.
        for (int bits = 0; bits < 32; ++bits) {
            const CallArguments written{.Op = static_cast<Operation>(op),
                                        .FailRead = (bits & 1) != 0,
                                        .FailWrite = (bits & 2) != 0,
                                        .Flag = (bits & 4) != 0,
                                        .Extended = (bits & 8) != 0,
                                        .Short = (bits & 16) != 0,
                                        .Key = 145,
                                        .Text = {.Tag = TextTag::Live},
                                        .Range = 70,
                                        .ExtraInfo = -5};
            SCOPED_TRACE(::testing::Message() << "operation " << op << ", switches " << bits);
            InputWriter writer;
            writer.Write(written);
            const Call read = ReadBack(writer);
            // Every argument is filled in for every operation, but only those in the operation's
            // layout are expected back. The rest must read as 0 or as empty text.
            const Layout layout = LayoutOf(written.Op);
            EXPECT_EQ(read.Op, written.Op);
            EXPECT_EQ(read.FailRead, written.FailRead);
            EXPECT_EQ(read.FailWrite, written.FailWrite);
            EXPECT_EQ(read.Flag, written.Flag);
            EXPECT_EQ(read.Extended, written.Extended);
            EXPECT_EQ(read.Short, written.Short);
            EXPECT_EQ(read.Key, layout.Key ? 145 : 0);
            EXPECT_EQ(read.Text, layout.Text ? SomeLiveText() : "");
            // Short leaves out the range and the extra info even for an operation whose layout has
            // them.
            const bool details = layout.EventDetails && !written.Short;
            EXPECT_EQ(read.Range, details ? 70 : 0);
            EXPECT_EQ(read.ExtraInfo, details ? -5 : 0);
        }
    }
}

TEST(FuzzInputFormatTest, EachTextEncodingReadsBackAsTheTextItStandsFor) {
    const std::string live = SomeLiveText();
    // Holds each byte value from 0 to 254 once, so the raw case also covers the null character and
    // bytes above 127.
    std::string ascending;
    for (int i = 0; i < 255; ++i) {
        ascending += static_cast<char>(i);
    }
    std::string digits;
    for (int i = 0; i < 255; ++i) {
        // The digits case passes the ascending bytes as its digits, and each is expected back as
        // its remainder by ten: byte 137 becomes '7'.
        digits += static_cast<char>('0' + i % 10);
    }
    struct Case {
        const char* Name;
        TextArgument Text;
        std::string Expected;
    };
    // Patches replace single characters of the text that the tag and fill produce, and need not be
    // in order of position. In the last case 20 zeros, the '7', 123 zeros, the '1' and 110 zeros
    // make 255 characters, with the '1' at 144. A live fill longer than the live text is padded
    // with '0', a shorter one is cut.
    const std::vector<Case> cases = {
        {"empty", {.Tag = TextTag::Empty}, ""},
        {"raw", {.Tag = TextTag::Raw, .Raw = ascending}, ascending},
        {"raw of one", {.Tag = TextTag::Raw, .Raw = "1"}, "1"},
        {"live", {.Tag = TextTag::Live}, live},
        {"live patched",
         {.Tag = TextTag::Live, .Patches = {{0, 'x'}, {254, '\0'}}},
         'x' + live.substr(1, 253) + '\0'},
        {"zeros of 254",
         {.Tag = TextTag::Sized, .Length = 254, .Fill = TextFill::Zeros},
         std::string(254, '0')},
        {"ones of 256",
         {.Tag = TextTag::Sized, .Length = 256, .Fill = TextFill::Ones},
         std::string(256, '1')},
        {"live of 256, filled with 0",
         {.Tag = TextTag::Sized, .Length = 256, .Fill = TextFill::Live},
         live + '0'},
        {"live of 127",
         {.Tag = TextTag::Sized, .Length = 127, .Fill = TextFill::Live},
         live.substr(0, 127)},
        {"digits",
         {.Tag = TextTag::Sized, .Length = 255, .Fill = TextFill::Digits, .Digits = ascending},
         digits},
        {"zeros patched",
         {.Tag = TextTag::Sized,
          .Length = 255,
          .Fill = TextFill::Zeros,
          .Patches = {{144, '1'}, {20, '7'}}},
         std::string(20, '0') + '7' + std::string(123, '0') + '1' + std::string(110, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        InputWriter writer;
        writer.Write(CallArguments{.Op = Operation::KeysPressedSet, .Text = c.Text});
        EXPECT_EQ(ReadBack(writer, live).Text, c.Expected);
    }
}

TEST(FuzzInputFormatTest, WhatTheFormatCannotHoldIsRefusedNotWrittenWrong) {
    // Both constants are exclusive limits: a raw text of MaxRawText characters or a list of
    // MaxPatches patches is already too long. Length 126 lies just below the 127 that the test
    // before this one reads back.
    const std::vector<TextArgument> refused = {
        {.Tag = TextTag::Raw, .Raw = std::string(MaxRawText, '1')},
        {.Tag = TextTag::Sized, .Length = 126},
        {.Tag = TextTag::Sized, .Length = 383},
        {.Tag = TextTag::Live,
         .Patches = std::vector<std::pair<std::uint16_t, char>>(MaxPatches, {0, '1'})},
    };
    for (const auto& text : refused) {
        InputWriter writer;
        EXPECT_THROW(writer.Write(CallArguments{.Op = Operation::KeysPressedSet, .Text = text}),
                     std::invalid_argument);
    }
    InputWriter writer;
    // A set-up step has its own Write overload, taking a SetUpStep, so a call that claims this
    // operation is refused.
    EXPECT_THROW(writer.Write(CallArguments{.Op = Operation::SetUp}), std::invalid_argument);
}

TEST(FuzzInputFormatTest, SetUpStepsReadBackAsWritten) {
    // The second step stores no entries, and being in the middle it shows that an empty list does
    // not disturb the steps after it. Fields a step does not name keep their defaults, and these
    // must read back too.
    const std::vector<SetUpStep> steps = {
        {.Kind = SetUpKind::Store, .Entries = {{0, 0x81}, {255, 9}}},
        {.Kind = SetUpKind::Store},
        {.Kind = SetUpKind::Press, .Key = 145},
        {.Kind = SetUpKind::Release, .Key = 20},
        {.Kind = SetUpKind::Light, .Key = 144, .On = true},
        {.Kind = SetUpKind::Light, .Key = 145, .On = false},
    };
    // All steps share one writer, so a step that reads a byte too many or too few throws off the
    // one after it.
    InputWriter writer;
    for (const auto& step : steps) {
        writer.Write(step);
    }
    const std::vector<std::uint8_t>& bytes = writer.Bytes();
    InputReader reader(bytes.data(), bytes.size());
    for (const auto& step : steps) {
        // ReadSetUp starts after the op byte. If that byte is wrong the reader has lost its place,
        // and the test stops rather than compare misaligned steps.
        ASSERT_EQ(reader.Byte(), static_cast<std::uint8_t>(Operation::SetUp));
        const SetUpStep read = reader.ReadSetUp();
        EXPECT_EQ(read.Kind, step.Kind);
        EXPECT_EQ(read.Entries, step.Entries);
        EXPECT_EQ(read.Key, step.Key);
        EXPECT_EQ(read.On, step.On);
    }
    EXPECT_TRUE(reader.AtEnd());
}

} // namespace
} // namespace glowdance::fuzz
