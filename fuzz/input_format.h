// SPDX-License-Identifier: MIT
// The input format of the KeyboardIO fuzz target, written once: what the bytes of an input mean,
// read by InputReader for the target and written by InputWriter for the seed corpus.
//
// An input is read front to back (missing bytes read as 0), at most MaxSteps steps:
//   step   := op-byte arguments...
//   op-byte: bits 0-2 the operation (Operation), bit 3 make the next table read fail, bit 4 make
//            the next table write fail, bit 5 NewState / IsReleased, bit 6 IsExtended, bit 7 use
//            the short form (default arguments). The arguments follow in the order of
//            LayoutOf: a key, a text, and for RaiseKeyEvent in full a scan code (read as a key)
//            and four bytes of extra value.
//   key    := tag-byte ...: tag % 4 is a KeyTag: one byte 0..255; one byte choosing one of
//            InterestingKeys; four bytes little-endian; an interesting value plus a signed byte.
//   text   := tag-byte ...: tag % 4 is a TextTag: empty; a two-byte length (mod MaxRawText) and
//            that many raw bytes; a signed byte added to 255 for the length, a fill chosen by
//            bits 2-3 of the tag (TextFill) and patches; the live table's text of 255
//            characters and patches.
//   patches:= count-byte (mod MaxPatches), then per patch a two-byte position (mod the text's
//            length) and the byte to put there.
//   set-up (Operation::SetUp) := kind-byte ...: kind % 4 is a SetUpKind: a count byte and
//            (entry, value) pairs stored directly into the table; a user's press of a key byte;
//            a user's release; a lock light, its key byte and on (odd) or off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace glowdance::fuzz {

inline constexpr int MaxSteps = 32;
inline constexpr std::size_t MaxRawText = 320;
inline constexpr int MaxPatches = 8;

inline constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

/// Values where the rules change: negative, the ends of the text, a byte and the 32-bit range.
inline constexpr std::array<std::int32_t, 16> InterestingKeys = {
    -1,  0,   1,  20,  144,          145,          253,      254,
    255, 256, -2, 100, Int32Max - 2, Int32Max - 1, Int32Max, Int32Min,
};

enum class Operation : std::uint8_t {
    KeyPressedGet = 0,
    KeyPressedGetWithList = 1,
    KeyPressedSet = 2,
    KeyPressedSetWithList = 3,
    KeysPressedGet = 4,
    KeysPressedSet = 5,
    RaiseKeyEvent = 6,
    SetUp = 7,
};

/// The bits of an op-byte beside the operation.
namespace OpBit {
inline constexpr std::uint8_t Operation = 0x07;
inline constexpr std::uint8_t FailRead = 0x08;
inline constexpr std::uint8_t FailWrite = 0x10;
inline constexpr std::uint8_t Flag = 0x20;
inline constexpr std::uint8_t Extended = 0x40;
inline constexpr std::uint8_t Short = 0x80;
} // namespace OpBit

enum class KeyTag : std::uint8_t { Byte = 0, Interesting = 1, Raw = 2, NearInteresting = 3 };
enum class TextTag : std::uint8_t { Empty = 0, Raw = 1, Sized = 2, Live = 3 };
enum class TextFill : std::uint8_t { Live = 0, Zeros = 1, Ones = 2, Digits = 3 };
enum class SetUpKind : std::uint8_t { Store = 0, Press = 1, Release = 2, Light = 3 };

/// The arguments that a step of an operation carries after its op-byte, in this order.
struct Layout {
    bool Key = false;
    bool Text = false;
    bool EventDetails = false; ///< the scan code and the extra value, unless in the short form
};
[[nodiscard]] constexpr Layout LayoutOf(Operation Op) {
    switch (Op) {
    case Operation::KeyPressedGet:
    case Operation::KeyPressedSet:
        return {.Key = true};
    case Operation::KeyPressedGetWithList:
    case Operation::KeyPressedSetWithList:
        return {.Key = true, .Text = true};
    case Operation::KeysPressedSet:
        return {.Text = true};
    case Operation::RaiseKeyEvent:
        return {.Key = true, .EventDetails = true};
    case Operation::KeysPressedGet:
    case Operation::SetUp:
        break;
    }
    return {};
}

/// One operation with its arguments.
struct Call {
    Operation Op = Operation::SetUp;
    bool FailRead = false;
    bool FailWrite = false;
    bool Flag = false;     ///< NewState or IsReleased
    bool Extended = false; ///< IsExtended
    bool Short = false;    ///< leave the optional arguments out
    std::int32_t Key = 0;
    std::string Text{};
    std::int32_t Range = 0;
    std::int32_t ExtraInfo = 0;
};

/// A set-up step: what it does to the simulated keyboard.
struct SetUpStep {
    SetUpKind Kind = SetUpKind::Store;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> Entries{}; ///< Store: entry, value
    std::uint8_t Key = 0;                                         ///< Press, Release, Light
    bool On = false;                                              ///< Light
};

/// How a text argument is written.
struct TextArgument {
    TextTag Tag = TextTag::Empty;
    std::string Raw{};                                     ///< TextTag::Raw
    std::size_t Length = 255;                              ///< TextTag::Sized, 127 to 382
    TextFill Fill = TextFill::Live;                        ///< TextTag::Sized
    std::string Digits{};                                  ///< TextFill::Digits, a byte each
    std::vector<std::pair<std::uint16_t, char>> Patches{}; ///< Sized and Live
};

/// A call as it is written: a text by its encoding.
struct CallArguments {
    Operation Op = Operation::SetUp;
    bool FailRead = false;
    bool FailWrite = false;
    bool Flag = false;
    bool Extended = false;
    bool Short = false;
    std::int32_t Key = 0;
    TextArgument Text{};
    std::int32_t Range = 0;
    std::int32_t ExtraInfo = 0;
};

class InputReader {
public:
    InputReader(const std::uint8_t* Data, std::size_t Size) : data_(Data), size_(Size) {}

    [[nodiscard]] bool AtEnd() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Word();
    std::int32_t Int32();
    std::int32_t Key();
    /// A text; `LiveText` is the live table's text, which some encodings start from.
    std::string Text(const std::string& LiveText);
    /// The arguments of a call whose op-byte has been read.
    Call ReadCall(std::uint8_t OpByte, const std::string& LiveText);
    /// A set-up step whose op-byte has been read.
    SetUpStep ReadSetUp();

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class InputWriter {
public:
    InputWriter& Write(const CallArguments& Arguments);
    InputWriter& Write(const SetUpStep& Step);
    /// A key in its shortest form: a byte, an interesting value, or four raw bytes.
    InputWriter& Key(std::int32_t Value);
    InputWriter& Text(const TextArgument& Text);

    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    void Byte(std::uint8_t Value) { bytes_.push_back(Value); }
    void Word(std::uint16_t Value);
    void Int32(std::int32_t Value);

    std::vector<std::uint8_t> bytes_;
};

} // namespace glowdance::fuzz
