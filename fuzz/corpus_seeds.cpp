// SPDX-License-Identifier: MIT
#include "fuzz/corpus_seeds.h"

#include "fuzz/input_format.h"

#include <initializer_list>
#include <utility>
#include <variant>

namespace glowdance::fuzz {
namespace {

using enum Operation;
using Step = std::variant<CallArguments, SetUpStep>;
using Patches = std::vector<std::pair<std::uint16_t, char>>;

// Encodes the steps front to back through one writer, so their order in the list is the order in
// which the reader meets them. For example, a lock light on key 144 followed by a short
// KeyPressedGet of key 144 becomes the seven bytes 7, 3, 144, 1, 128, 0, 144. The number of steps
// is not checked here, so a seed has to stay within MaxSteps by itself. An argument that the
// format cannot hold makes Write throw std::invalid_argument, which passes through to the caller
// of CorpusSeeds.
Seed Make(std::string Name, std::initializer_list<Step> Steps) {
    InputWriter writer;
    for (const Step& step : Steps) {
        // The generic lambda is instantiated for both alternatives of Step, so overload resolution
        // picks the Write that matches the one held. A new alternative needs its own Write
        // overload, or this line no longer compiles.
        std::visit([&writer](const auto& S) { writer.Write(S); }, step);
    }
    // Bytes returns a reference into the local writer; the Seed takes its own copy before the
    // writer is destroyed.
    return {std::move(Name), writer.Bytes()};
}

// Encoded as the tag byte 0 alone. No patch count follows, because the reader returns before it
// gets to the patches.
TextArgument Empty() {
    return {.Tag = TextTag::Empty};
}

// Carries the characters unchanged after a two-byte length, so it can hold lengths that Sized
// cannot, such as 100 or 1, and characters that are not digits. The length has to be below
// MaxRawText, and patches given to such a text would not be written.
TextArgument Raw(std::string Data) {
    return {.Tag = TextTag::Raw, .Raw = std::move(Data)};
}

// Describes a text by its length and fill instead of its characters. Length has to be 127 to 382,
// since it travels as a signed byte relative to 255: 254 is written as 0xFF and 256 as 1. With the
// default fill the reader cuts the live text to Length or extends it with '0'. Digits counts only
// with TextFill::Digits, and Changes are applied after the fill, so Zeros with {{144, '1'}} gives
// 255 zeros with a single '1' at position 144.
TextArgument Sized(std::size_t Length, TextFill Fill = TextFill::Live, Patches Changes = {},
                   std::string Digits = {}) {
    return {.Tag = TextTag::Sized,
            .Length = Length,
            .Fill = Fill,
            .Digits = std::move(Digits),
            .Patches = std::move(Changes)};
}

// Takes the live text at its own length, with no length or fill byte. What it contains is settled
// when the reader decodes the step, not when the seed is built. Each change is a position and the
// character to put there, and there may be at most seven.
TextArgument Live(Patches Changes = {}) {
    return {.Tag = TextTag::Live, .Patches = std::move(Changes)};
}

/// Bytes straight into the table, so that entries other than 0 and 1 occur.
SetUpStep Store(std::vector<std::pair<std::uint8_t, std::uint8_t>> Entries) {
    // The pairs are written in the order given after a one-byte count, so 255 is the largest
    // number that fits. Store({{20, 1}}) becomes 7, 0, 1, 20, 1. An entry may be 255, one past the
    // last position of a 255-character text.
    return {.Kind = SetUpKind::Store, .Entries = std::move(Entries)};
}

// Sets only the kind and the key, as these are all that is written after the op-byte: Press(145)
// becomes 7, 1, 145.
SetUpStep Press(std::uint8_t Key) {
    return {.Kind = SetUpKind::Press, .Key = Key};
}

// Has the same three-byte shape as Press with kind 2. The key is a single byte here, so values
// outside 0 to 255 can be tried only through the calls, whose keys are 32 bits wide.
SetUpStep Release(std::uint8_t Key) {
    return {.Kind = SetUpKind::Release, .Key = Key};
}

// The one key step with a further byte: On is written as 1 or 0, and the reader takes any odd
// value as on.
SetUpStep Light(std::uint8_t Key, bool On) {
    return {.Kind = SetUpKind::Light, .Key = Key, .On = On};
}

// Builds the full form of the call. Short stays false, so the scan code and the extra value are
// written even when they keep their default of 0: Raise(20, false) takes nine bytes, 6, 0, 20, 0,
// 0 and four zeros. The short form is spelled out as CallArguments where a seed needs it. The
// parameters are 32 bits wide so that values outside a byte, such as key 256 or scan code -1, can
// be encoded too.
CallArguments Raise(std::int32_t Key, bool Released, bool Extended = false,
                    std::int32_t ScanCode = 0, std::int32_t ExtraInfo = 0) {
    // The scan code goes into Range, which is written with the key encoding: 70 becomes 0, 70,
    // while -1 becomes 1, 0, its index in InterestingKeys.
    return {.Op = RaiseKeyEvent,
            .Flag = Released,
            .Extended = Extended,
            .Key = Key,
            .Range = ScanCode,
            .ExtraInfo = ExtraInfo};
}

// The result has Part.size() * Times characters and is empty when Times is 0 or less.
// Repeated("01", 127) gives 254, so the caller adds one character to reach 255;
// Repeated("9876543210", 26) gives 260, of which a Sized text of 255 uses the first 255.
std::string Repeated(const std::string& Part, int Times) {
    std::string out;
    for (int i = 0; i < Times; ++i) {
        out += Part;
    }
    return out;
}

// Produces the byte values 0, 1, 2 and so on, not printable digits. As raw text, Ascending(255)
// therefore holds '0' to '9' only at positions 48 to 57. As the Digits of a Sized text it reads
// back as 0123456789 repeated, because the reader takes each byte modulo 10.
std::string Ascending(int Count) {
    std::string out;
    for (int i = 0; i < Count; ++i) {
        // Values above 127 may turn negative where char is signed. The writer casts back to
        // std::uint8_t, which restores the same byte.
        out += static_cast<char>(i);
    }
    return out;
}

} // namespace

// Encodes the whole list anew on each call and keeps no state between calls. One step that the
// writer refuses ends the call with an exception, so no partial corpus is returned. Many seeds put
// both sides of a limit next to each other, such as keys 255 and 256 or texts of 254 and 256
// characters; when a limit moves, both halves of the pair have to move with it.
std::vector<Seed> CorpusSeeds() {
    // Designated initializers have to follow the order in which CallArguments declares its
    // members, and a member left out keeps its default: false, key 0 or an empty text. Op has to
    // be given, because its default is SetUp, which Write refuses for a call. Key 300 is neither a
    // byte nor an interesting value, so it is written as 2, 44, 1, 0, 0.
    return {
        // KeyPressed get without KeyList: the live table, each call read afresh.
        Make("key-get-numlock-on",
             {Light(144, true), CallArguments{.Op = KeyPressedGet, .Short = true, .Key = 144}}),
        Make("key-get-empty-list", {Light(20, true), CallArguments{.Op = KeyPressedGet, .Key = 20},
                                    CallArguments{.Op = KeyPressedGet, .Key = 145}}),
        Make("key-get-held-key",
             {Press(145), CallArguments{.Op = KeyPressedGet, .Short = true, .Key = 145},
              Release(145), CallArguments{.Op = KeyPressedGet, .Short = true, .Key = 145}}),
        Make("key-get-minus-one", {CallArguments{.Op = KeyPressedGet, .Key = -1}}),
        Make("key-get-255", {CallArguments{.Op = KeyPressedGet, .Key = 255},
                             CallArguments{.Op = KeyPressedGet, .Key = 256}}),
        Make("key-get-int-max", {CallArguments{.Op = KeyPressedGet, .Key = Int32Max},
                                 CallArguments{.Op = KeyPressedGet, .Key = Int32Min}}),
        Make("key-get-read-fails",
             {CallArguments{.Op = KeyPressedGet, .FailRead = true, .Key = 144},
              CallArguments{.Op = KeyPressedGet, .Key = 144}}),
        // KeyPressed get with KeyList: the table is not touched.
        Make("key-get-list-145",
             {CallArguments{.Op = KeyPressedGetWithList,
                            .FailRead = true,
                            .Key = 144,
                            .Text = Sized(255, TextFill::Zeros, {{144, '1'}})}}),
        Make("key-get-list-100",
             {CallArguments{
                 .Op = KeyPressedGetWithList, .Key = 3, .Text = Raw(std::string(100, '1'))}}),
        Make("key-get-list-254-256",
             {CallArguments{.Op = KeyPressedGetWithList, .Key = 0, .Text = Sized(254)},
              CallArguments{.Op = KeyPressedGetWithList, .Key = 0, .Text = Sized(256)}}),
        Make("key-get-list-letter",
             {CallArguments{.Op = KeyPressedGetWithList, .Key = 7, .Text = Live({{7, 'x'}})},
              CallArguments{.Op = KeyPressedGetWithList, .Key = 8, .Text = Live({{7, 'x'}})}}),
        Make("key-get-list-digit",
             {CallArguments{.Op = KeyPressedGetWithList,
                            .Key = 254,
                            .Text = Sized(255, TextFill::Zeros, {{254, '7'}})},
              CallArguments{.Op = KeyPressedGetWithList, .Key = 254, .Text = Live({{254, ' '}})}}),
        Make("key-get-list-255",
             {CallArguments{
                  .Op = KeyPressedGetWithList, .Key = 255, .Text = Sized(255, TextFill::Ones)},
              CallArguments{
                  .Op = KeyPressedGetWithList, .Key = -1, .Text = Sized(255, TextFill::Ones)}}),
        Make("key-get-list-empty",
             {Light(144, true),
              CallArguments{.Op = KeyPressedGetWithList, .Key = 144, .Text = Empty()}}),
        // KeyPressed set without KeyList: the live table's text with one character replaced.
        Make("key-set-first", {Store({{0, 0x81}, {9, 3}}),
                               CallArguments{.Op = KeyPressedSet, .Flag = false, .Key = 0},
                               CallArguments{.Op = KeyPressedSet, .Flag = true, .Key = 0}}),
        Make("key-set-last", {CallArguments{.Op = KeyPressedSet, .Flag = true, .Key = 254},
                              CallArguments{.Op = KeysPressedGet}}),
        Make("key-set-255", {CallArguments{.Op = KeyPressedSet, .Flag = true, .Key = 255},
                             CallArguments{.Op = KeyPressedSet, .Key = 256}}),
        Make("key-set-negative", {CallArguments{.Op = KeyPressedSet, .Flag = true, .Key = -1},
                                  CallArguments{.Op = KeyPressedSet, .Key = Int32Min}}),
        Make("key-set-near-max", {CallArguments{.Op = KeyPressedSet, .Key = Int32Max - 2},
                                  CallArguments{.Op = KeyPressedSet, .Key = Int32Max - 1},
                                  CallArguments{.Op = KeyPressedSet, .Key = Int32Max}}),
        Make("key-set-read-fails",
             {CallArguments{.Op = KeyPressedSet, .FailRead = true, .Flag = true, .Key = 20}}),
        Make("key-set-write-fails",
             {Store({{20, 1}}), CallArguments{.Op = KeyPressedSet, .FailWrite = true, .Key = 20},
              CallArguments{.Op = KeyPressedGet, .Key = 20}}),
        // KeyPressed set with KeyList: the whole new text is written.
        Make("key-set-list-255", {CallArguments{.Op = KeyPressedSetWithList,
                                                .Flag = true,
                                                .Key = 20,
                                                .Text = Sized(255, TextFill::Zeros)}}),
        Make("key-set-list-digits",
             {CallArguments{.Op = KeyPressedSetWithList,
                            .Flag = true,
                            .Key = 144,
                            .Text = Sized(255, TextFill::Digits, {}, Ascending(255))},
              CallArguments{.Op = KeysPressedGet}}),
        Make("key-set-list-254", {CallArguments{.Op = KeyPressedSetWithList,
                                                .Flag = true,
                                                .Key = 254,
                                                .Text = Sized(254, TextFill::Ones)},
                                  CallArguments{.Op = KeyPressedSetWithList,
                                                .Key = Int32Max - 2,
                                                .Text = Sized(254, TextFill::Ones)}}),
        Make("key-set-list-254-overflow",
             {CallArguments{.Op = KeyPressedSetWithList, .Key = Int32Max - 1, .Text = Sized(254)},
              CallArguments{.Op = KeyPressedSetWithList, .Key = Int32Max, .Text = Sized(254)}}),
        Make("key-set-list-256",
             {CallArguments{.Op = KeyPressedSetWithList, .Key = 3, .Text = Sized(256)},
              CallArguments{.Op = KeyPressedSetWithList, .Key = 300, .Text = Sized(255)}}),
        Make("key-set-list-short",
             {CallArguments{.Op = KeyPressedSetWithList, .Flag = true, .Key = 0, .Text = Raw("1")},
              CallArguments{.Op = KeyPressedSetWithList, .Key = 9, .Text = Raw("0123")}}),
        Make("key-set-list-letter",
             {CallArguments{.Op = KeyPressedSetWithList, .Key = 5, .Text = Live({{100, 'a'}})},
              CallArguments{.Op = KeyPressedSetWithList, .Key = 100, .Text = Live({{100, 'a'}})}}),
        Make("key-set-list-negative",
             {CallArguments{.Op = KeyPressedSetWithList, .Key = -1, .Text = Live()},
              CallArguments{.Op = KeyPressedSetWithList, .Key = -2, .Text = Live()}}),
        Make("key-set-list-write-fails", {CallArguments{.Op = KeyPressedSetWithList,
                                                        .FailRead = true,
                                                        .FailWrite = true,
                                                        .Key = 1,
                                                        .Text = Sized(255, TextFill::Ones)}}),
        // KeysPressed get and set.
        Make("keys-get-values", {Store({{0, 0x80}, {1, 0xFF}, {144, 1}, {254, 2}, {255, 9}}),
                                 CallArguments{.Op = KeysPressedGet}}),
        Make("keys-get-read-fails", {CallArguments{.Op = KeysPressedGet, .FailRead = true},
                                     CallArguments{.Op = KeysPressedGet}}),
        Make("keys-set-write-back",
             {Store({{3, 0x81}, {200, 0x80}}), CallArguments{.Op = KeysPressedSet, .Text = Live()},
              CallArguments{.Op = KeysPressedGet}}),
        Make("keys-set-digits",
             {CallArguments{.Op = KeysPressedSet,
                            .Text = Sized(255, TextFill::Digits, {}, Repeated("9876543210", 26))}}),
        Make("keys-set-254-256",
             {CallArguments{.Op = KeysPressedSet, .Text = Sized(254, TextFill::Ones)},
              CallArguments{.Op = KeysPressedSet, .Text = Sized(256, TextFill::Ones)}}),
        Make("keys-set-letter", {CallArguments{.Op = KeysPressedSet, .Text = Live({{254, 'Z'}})},
                                 CallArguments{.Op = KeysPressedSet, .Text = Live({{0, '\0'}})}}),
        Make("keys-set-next-to-digits",
             {CallArguments{.Op = KeysPressedSet, .Text = Live({{10, ':'}})},
              CallArguments{.Op = KeysPressedSet, .Text = Live({{11, '/'}})},
              CallArguments{.Op = KeyPressedGetWithList, .Key = 12, .Text = Live({{12, ':'}})}}),
        Make("keys-set-write-fails",
             {Store({{7, 7}}), CallArguments{.Op = KeysPressedSet,
                                             .FailWrite = true,
                                             .Text = Sized(255, TextFill::Zeros)}}),
        Make("keys-set-raw",
             {CallArguments{.Op = KeysPressedSet, .Text = Raw(Repeated("01", 127) + "1")},
              CallArguments{.Op = KeysPressedSet, .Text = Raw(Ascending(255))}}),
        // RaiseKeyEvent.
        Make("raise-short",
             {CallArguments{.Op = RaiseKeyEvent, .Flag = true, .Short = true, .Key = 144},
              CallArguments{.Op = RaiseKeyEvent, .Short = true, .Key = 144}}),
        Make("raise-full", {Raise(145, true, true, 70, -1), Raise(20, false, true, 255, Int32Max)}),
        Make("raise-key-256", {Raise(256, false), Raise(-1, true)}),
        Make("raise-scan-out", {Raise(144, false, false, -1), Raise(144, true, false, 256)}),
        Make("raise-extremes",
             {Raise(Int32Min, false, false, Int32Max), Raise(255, true, false, 0, Int32Min)}),
        // Mixed: the light show's reads and toggles, and switches thrown at calls that ignore
        // them.
        Make("show-like",
             {Light(20, true), CallArguments{.Op = KeyPressedGet, .Short = true, .Key = 144},
              CallArguments{.Op = KeyPressedGet, .Short = true, .Key = 20},
              CallArguments{.Op = KeyPressedGet, .Short = true, .Key = 145}, Raise(20, false),
              Raise(20, true), CallArguments{.Op = KeyPressedGet, .Key = 20}}),
        Make(
            "switches-unused",
            {CallArguments{.Op = KeyPressedGetWithList,
                           .FailRead = true,
                           .FailWrite = true,
                           .Key = 1,
                           .Text = Live()},
             CallArguments{
                 .Op = RaiseKeyEvent, .FailRead = true, .FailWrite = true, .Short = true, .Key = 1},
             CallArguments{.Op = KeysPressedGet, .FailWrite = true},
             CallArguments{.Op = KeysPressedSet, .FailRead = true, .Text = Live()}}),
    };
}

} // namespace glowdance::fuzz
