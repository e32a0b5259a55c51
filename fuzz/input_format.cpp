// SPDX-License-Identifier: MIT
#include "fuzz/input_format.h"

#include <algorithm>
#include <stdexcept>

namespace glowdance::fuzz {
namespace {

// The enums passed in have std::uint8_t as their underlying type, so the cast loses nothing.
template <typename Enum> std::uint8_t Value(Enum E) {
    return static_cast<std::uint8_t>(E);
}

// The operation needs no shift, as its values 0 to 7 fill exactly the low three bits.
// KeyPressedSet with FailRead and Flag gives 2 + 8 + 32 = 0x2A. ReadCall tests the same masks.
std::uint8_t OpByte(const CallArguments& A) {
    return static_cast<std::uint8_t>(
        Value(A.Op) | (A.FailRead ? OpBit::FailRead : 0) | (A.FailWrite ? OpBit::FailWrite : 0) |
        (A.Flag ? OpBit::Flag : 0) | (A.Extended ? OpBit::Extended : 0) |
        (A.Short ? OpBit::Short : 0));
}

} // namespace

std::uint16_t InputReader::Word() {
    // Read in a statement of its own, because the operands of | have no fixed order of evaluation
    // and the low byte has to come first.
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
}

// Collects the bits in an unsigned value, so that shifting into bit 31 is well defined. The bytes
// FE FF FF FF give -2.
std::int32_t InputReader::Int32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= std::uint32_t{Byte()} << shift;
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t InputReader::Key() {
    switch (static_cast<KeyTag>(Byte() % 4)) {
    case KeyTag::Byte:
        return Byte();
    case KeyTag::Interesting:
        // The modulo makes every byte a valid index: with 16 values, both 4 and 20 choose 144.
        return InterestingKeys[Byte() % InterestingKeys.size()];
    case KeyTag::Raw:
        return Int32();
    case KeyTag::NearInteresting:
        break;
    }
    // Held in 64 bits so that adding the delta cannot overflow. Int32Max with delta 1 becomes
    // 2147483648 and wraps to Int32Min.
    const std::int64_t base = InterestingKeys[Byte() % InterestingKeys.size()];
    const auto delta = static_cast<std::int8_t>(Byte());
    // Wraps at the ends of the range, which reaches both ends from either side.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base + delta));
}

// Empty and Raw return at once; Sized and Live go on to the patches. InputWriter::Text has to
// branch the same way, or the bytes that follow are read out of step.
std::string InputReader::Text(const std::string& LiveText) {
    const std::uint8_t tag = Byte();
    std::string text;
    switch (static_cast<TextTag>(tag % 4)) {
    case TextTag::Empty:
        return text;
    case TextTag::Raw: {
        const std::size_t length = Word() % MaxRawText;
        for (std::size_t i = 0; i < length; ++i) {
            text += static_cast<char>(Byte());
        }
        return text;
    }
    case TextTag::Sized: {
        // The signed byte gives lengths from 255 - 128 = 127 to 255 + 127 = 382.
        const auto delta = static_cast<std::int8_t>(Byte());
        const auto length = static_cast<std::size_t>(std::max(0, 255 + delta));
        // The fill sits above the two tag bits: tag 14 is Sized (14 % 4 = 2) with Digits (14 >> 2
        // = 3).
        switch (static_cast<TextFill>((tag >> 2) % 4)) {
        case TextFill::Live:
            text = LiveText;
            text.resize(length, '0');
            break;
        case TextFill::Zeros:
            text.assign(length, '0');
            break;
        case TextFill::Ones:
            text.assign(length, '1');
            break;
        case TextFill::Digits:
            for (std::size_t i = 0; i < length; ++i) {
                // The byte's value counts, not its character: the character '9' is byte 57 and
                // yields '7'.
                text += static_cast<char>('0' + Byte() % 10);
            }
            break;
        }
        break;
    }
    case TextTag::Live:
        text = LiveText;
        break;
    }
    const int patches = Byte() % MaxPatches;
    // The test for an empty text keeps the modulo below from dividing by zero.
    for (int i = 0; i < patches && !text.empty(); ++i) {
        const std::size_t position = Word() % text.size();
        text[position] = static_cast<char>(Byte());
    }
    return text;
}

// Flags are taken over for every operation, while arguments outside the operation's layout keep
// the defaults of Call and use up no input.
Call InputReader::ReadCall(std::uint8_t OpByte, const std::string& LiveText) {
    Call c;
    c.Op = static_cast<Operation>(OpByte & OpBit::Operation);
    c.FailRead = (OpByte & OpBit::FailRead) != 0;
    c.FailWrite = (OpByte & OpBit::FailWrite) != 0;
    c.Flag = (OpByte & OpBit::Flag) != 0;
    c.Extended = (OpByte & OpBit::Extended) != 0;
    c.Short = (OpByte & OpBit::Short) != 0;
    const Layout layout = LayoutOf(c.Op);
    if (layout.Key) {
        c.Key = Key();
    }
    if (layout.Text) {
        c.Text = Text(LiveText);
    }
    // Bit 7 drops bytes only for RaiseKeyEvent; elsewhere it is just passed on in Short.
    if (layout.EventDetails && !c.Short) {
        c.Range = Key();
        c.ExtraInfo = Int32();
    }
    return c;
}

SetUpStep InputReader::ReadSetUp() {
    SetUpStep step;
    step.Kind = static_cast<SetUpKind>(Byte() % 4);
    if (step.Kind == SetUpKind::Store) {
        const int count = Byte();
        for (int i = 0; i < count; ++i) {
            // Read before the value in its own statement, since function arguments have no fixed
            // order of evaluation. Once the input has ended, the remaining pairs are (0, 0).
            const std::uint8_t entry = Byte();
            step.Entries.emplace_back(entry, Byte());
        }
        return step;
    }
    step.Key = Byte();
    if (step.Kind == SetUpKind::Light) {
        step.On = Byte() % 2 != 0;
    }
    return step;
}

// Mirrors ReadCall field by field. A throw from Text leaves the op-byte and any key already
// written, so the writer's bytes are then not a whole step.
InputWriter& InputWriter::Write(const CallArguments& Arguments) {
    if (Arguments.Op == Operation::SetUp) {
        throw std::invalid_argument("a set-up step is written as a SetUpStep");
    }
    Byte(OpByte(Arguments));
    const Layout layout = LayoutOf(Arguments.Op);
    if (layout.Key) {
        Key(Arguments.Key);
    }
    if (layout.Text) {
        Text(Arguments.Text);
    }
    if (layout.EventDetails && !Arguments.Short) {
        Key(Arguments.Range);
        Int32(Arguments.ExtraInfo);
    }
    return *this;
}

InputWriter& InputWriter::Write(const SetUpStep& Step) {
    Byte(Value(Operation::SetUp));
    Byte(Value(Step.Kind));
    if (Step.Kind == SetUpKind::Store) {
        // The count is one byte; 256 entries would be written as 0 and their pairs read as further
        // steps.
        if (Step.Entries.size() > 255) {
            throw std::invalid_argument("a set-up step stores at most 255 entries");
        }
        Byte(static_cast<std::uint8_t>(Step.Entries.size()));
        for (const auto& [entry, value] : Step.Entries) {
            Byte(entry);
            Byte(value);
        }
        return *this;
    }
    Byte(Step.Key);
    if (Step.Kind == SetUpKind::Light) {
        Byte(Step.On ? 1 : 0);
    }
    return *this;
}

InputWriter& InputWriter::Key(std::int32_t Value) {
    // Comes before the search, so 144 is written as 0, 144 although it is also an interesting
    // value. NearInteresting is not produced here.
    if (Value >= 0 && Value <= 255) {
        // Qualified because the parameter Value hides the function template of the same name.
        Byte(fuzz::Value(KeyTag::Byte));
        Byte(static_cast<std::uint8_t>(Value));
    } else if (const auto* found = std::find(InterestingKeys.begin(), InterestingKeys.end(), Value);
               found != InterestingKeys.end()) {
        Byte(fuzz::Value(KeyTag::Interesting));
        Byte(static_cast<std::uint8_t>(found - InterestingKeys.begin()));
    } else {
        Byte(fuzz::Value(KeyTag::Raw));
        Int32(Value);
    }
    return *this;
}

InputWriter& InputWriter::Text(const TextArgument& Text) {
    switch (Text.Tag) {
    case TextTag::Empty:
        Byte(Value(TextTag::Empty));
        return *this;
    case TextTag::Raw:
        // The reader takes the length modulo MaxRawText, so 320 itself would read back as 0.
        if (Text.Raw.size() >= MaxRawText) {
            throw std::invalid_argument("a raw text is shorter than MaxRawText");
        }
        Byte(Value(TextTag::Raw));
        Word(static_cast<std::uint16_t>(Text.Raw.size()));
        for (const char c : Text.Raw) {
            Byte(static_cast<std::uint8_t>(c));
        }
        return *this;
    case TextTag::Sized:
        if (Text.Length < 255 - 128 || Text.Length > 255 + 127) {
            throw std::invalid_argument("a sized text has 127 to 382 characters");
        }
        Byte(static_cast<std::uint8_t>(Value(TextTag::Sized) | Value(Text.Fill) << 2));
        // The unsigned subtraction wraps for lengths below 255, and its low byte is the two's
        // complement delta: 254 gives 0xFF, read as -1.
        Byte(static_cast<std::uint8_t>((Text.Length - 255) & 0xFF));
        if (Text.Fill == TextFill::Digits) {
            for (std::size_t i = 0; i < Text.Length; ++i) {
                // Exactly Length bytes have to follow, or the reader would take the patch count
                // for a digit. Missing digits become 0 and surplus ones are dropped.
                Byte(i < Text.Digits.size() ? static_cast<std::uint8_t>(Text.Digits[i]) : 0);
            }
        }
        break;
    case TextTag::Live:
        Byte(Value(TextTag::Live));
        break;
    }
    // The reader takes the count modulo MaxPatches, so 8 patches would read as none.
    if (Text.Patches.size() >= static_cast<std::size_t>(MaxPatches)) {
        throw std::invalid_argument("a text takes fewer than MaxPatches patches");
    }
    Byte(static_cast<std::uint8_t>(Text.Patches.size()));
    for (const auto& [position, character] : Text.Patches) {
        Word(position);
        Byte(static_cast<std::uint8_t>(character));
    }
    return *this;
}

// Low byte first, as InputReader::Word expects: 300 becomes 44, 1.
void InputWriter::Word(std::uint16_t Value) {
    Byte(static_cast<std::uint8_t>(Value & 0xFF));
    Byte(static_cast<std::uint8_t>(Value >> 8));
}

void InputWriter::Int32(std::int32_t Value) {
    // Shifting the unsigned copy brings in zeros from the top, whatever the sign of Value.
    const auto bits = static_cast<std::uint32_t>(Value);
    for (int shift = 0; shift < 32; shift += 8) {
        Byte(static_cast<std::uint8_t>((bits >> shift) & 0xFF));
    }
}

} // namespace glowdance::fuzz
