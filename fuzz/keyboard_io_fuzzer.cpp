// SPDX-License-Identifier: MIT
// Drives KeyboardIO on a simulated keyboard with a sequence of operations read from the input and
// checks every call against the reference model: the result or the error, the table calls made,
// the table afterwards and the events sent. Any disagreement aborts with a description.
//
// Input format, read front to back (missing bytes read as 0), at most MaxSteps steps:
//   step   := op-byte arguments...
//   op-byte: bits 0-2 operation (see Operation), bit 3 make the next table read fail,
//            bit 4 make the next table write fail, bit 5 NewState / IsReleased,
//            bit 6 IsExtended, bit 7 use the short form (default arguments).
//   key    := tag-byte ...: tag % 4 == 0 one byte 0..255; 1 one byte choosing an interesting
//            value; 2 four bytes little-endian; 3 an interesting value plus a signed byte.
//   text   := tag-byte ...: tag % 4 == 0 empty; 1 a two-byte length (mod 320) and that many raw
//            bytes; 2 a signed byte added to 255 for the length, a fill chosen by bits 2-3 of the
//            tag (live table, "0"s, "1"s, digits from the input) and patches; 3 the live table's
//            text of 255 characters and patches.
//   patches:= count-byte (mod 8), then per patch a two-byte position and the byte to put there.
//   set-up (operation 7) := kind-byte ...: 0 count-byte and (entry, value) pairs stored directly
//            into the table; 1 user press of a key byte; 2 user release; 3 lock light on/off.
#include "fuzz/reference_model.h"
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "keyboard/simulated/simulated_keyboard.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glowdance {
namespace {

constexpr int MaxSteps = 32;
constexpr std::size_t MaxRawText = 320;

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// Values where the rules change: negative, the ends of the text, a byte and the 32-bit range.
constexpr std::array<std::int32_t, 16> InterestingKeys = {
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

const char* NameOf(Operation Op) {
    switch (Op) {
    case Operation::KeyPressedGet:
        return "KeyPressed get";
    case Operation::KeyPressedGetWithList:
        return "KeyPressed get with KeyList";
    case Operation::KeyPressedSet:
        return "KeyPressed set";
    case Operation::KeyPressedSetWithList:
        return "KeyPressed set with KeyList";
    case Operation::KeysPressedGet:
        return "KeysPressed get";
    case Operation::KeysPressedSet:
        return "KeysPressed set";
    case Operation::RaiseKeyEvent:
        return "RaiseKeyEvent";
    case Operation::SetUp:
        return "set-up";
    }
    return "?";
}

class Reader {
public:
    Reader(const std::uint8_t* Data, std::size_t Size) : data_(Data), size_(Size) {}

    [[nodiscard]] bool AtEnd() const { return at_ >= size_; }

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint16_t Word() {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }

    std::int32_t Int32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= std::uint32_t{Byte()} << shift;
        }
        return static_cast<std::int32_t>(value);
    }

    std::int32_t Key() {
        switch (Byte() % 4) {
        case 0:
            return Byte();
        case 1:
            return InterestingKeys[Byte() % InterestingKeys.size()];
        case 2:
            return Int32();
        default: {
            const std::int64_t base = InterestingKeys[Byte() % InterestingKeys.size()];
            const auto delta = static_cast<std::int8_t>(Byte());
            // Wraps at the ends of the range, which reaches both ends from either side.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(base + delta));
        }
        }
    }

    std::string Text(const std::string& LiveText) {
        const std::uint8_t tag = Byte();
        std::string text;
        switch (tag % 4) {
        case 0:
            return text;
        case 1: {
            const std::size_t length = Word() % MaxRawText;
            for (std::size_t i = 0; i < length; ++i) {
                text += static_cast<char>(Byte());
            }
            return text;
        }
        case 2: {
            const auto delta = static_cast<std::int8_t>(Byte());
            const auto length = static_cast<std::size_t>(std::max(0, 255 + delta));
            switch ((tag >> 2) % 4) {
            case 0:
                text = LiveText;
                text.resize(length, '0');
                break;
            case 1:
                text.assign(length, '0');
                break;
            case 2:
                text.assign(length, '1');
                break;
            default:
                for (std::size_t i = 0; i < length; ++i) {
                    text += static_cast<char>('0' + Byte() % 10);
                }
                break;
            }
            break;
        }
        default:
            text = LiveText;
            break;
        }
        const int patches = Byte() % 8;
        for (int i = 0; i < patches && !text.empty(); ++i) {
            const std::size_t position = Word() % text.size();
            text[position] = static_cast<char>(Byte());
        }
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One operation with its arguments, as read from the input.
struct Call {
    Operation Op = Operation::SetUp;
    bool FailRead = false;
    bool FailWrite = false;
    bool Flag = false;     // NewState or IsReleased
    bool Extended = false; // IsExtended
    bool Short = false;    // leave the optional arguments out
    std::int32_t Key = 0;
    std::string Text;
    std::int32_t Range = 0;
    std::int32_t ExtraInfo = 0;
};

// What one side did: the error it raised, or its result.
struct Outcome {
    std::optional<model::ModelError> Error;
    std::optional<bool> State;
    std::optional<std::string> Text;
};

std::string Printable(const std::string& Text) {
    std::string out;
    for (unsigned char c : Text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

std::string Describe(const Outcome& Result) {
    if (Result.Error) {
        std::string out = "error " + std::to_string(Result.Error->Number);
        if (!Result.Error->Source.empty() || !Result.Error->Description.empty()) {
            out +=
                " (source \"" + Result.Error->Source + "\", \"" + Result.Error->Description + "\")";
        }
        return out;
    }
    if (Result.State) {
        return *Result.State ? "true" : "false";
    }
    if (Result.Text) {
        return "text \"" + *Result.Text + "\"";
    }
    return "no result";
}

[[noreturn]] void Disagree(const Call& C, const std::string& What, const std::string& Expected,
                           const std::string& Actual) {
    std::fprintf(stderr,
                 "\nKeyboardIO disagrees with the reference model\n"
                 "  operation: %s%s%s%s\n"
                 "  key %d, range %d, extra %d, flag %d, extended %d\n"
                 "  text (%zu characters): \"%s\"\n"
                 "  %s\n    expected: %s\n    actual:   %s\n",
                 NameOf(C.Op), C.Short ? " (short form)" : "",
                 C.FailRead ? ", next read fails" : "", C.FailWrite ? ", next write fails" : "",
                 C.Key, C.Range, C.ExtraInfo, C.Flag, C.Extended, C.Text.size(),
                 Printable(C.Text).c_str(), What.c_str(), Expected.c_str(), Actual.c_str());
    std::abort();
}

// With GLOWDANCE_FUZZ_TRACE set, every step is printed, to see what an input does.
bool Tracing() {
    static const bool trace = std::getenv("GLOWDANCE_FUZZ_TRACE") != nullptr;
    return trace;
}

[[noreturn]] void Broken(const char* What) {
    std::fprintf(stderr, "\nfuzz target set-up broken: %s\n", What);
    std::abort();
}

std::string TableText(const model::Table& Table, std::size_t Count) {
    std::string out;
    for (std::size_t i = 0; i < Count; ++i) {
        out += std::to_string(Table[i]);
        out += i + 1 < Count ? "," : "";
    }
    return out;
}

model::Table Snapshot(SimulatedKeyboard& Keyboard) {
    model::Table table{};
    if (Keyboard.GetKeyboardState(table) == 0) {
        Broken("a table read failed with no failure switch thrown");
    }
    return table;
}

std::string LiveText(const model::Table& Table) {
    std::string text(255, '0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = Table[i] != 0 ? '1' : '0';
    }
    return text;
}

void SetUp(SimulatedKeyboard& Keyboard, Reader& In) {
    switch (In.Byte() % 4) {
    case 0: {
        // Any byte values, so that the read direction sees more than 0 and 1.
        model::Table table = Snapshot(Keyboard);
        const int count = In.Byte();
        for (int i = 0; i < count; ++i) {
            const std::uint8_t entry = In.Byte();
            table[entry] = In.Byte();
        }
        if (Keyboard.SetKeyboardState(table) == 0) {
            Broken("a table write failed with no failure switch thrown");
        }
        break;
    }
    case 1:
        Keyboard.UserPress(In.Byte());
        break;
    case 2:
        Keyboard.UserRelease(In.Byte());
        break;
    default: {
        const std::uint8_t key = In.Byte();
        Keyboard.SetLight(key, In.Byte() % 2 != 0);
        break;
    }
    }
}

Call ReadCall(std::uint8_t OpByte, Reader& In, const std::string& Live) {
    Call c;
    c.Op = static_cast<Operation>(OpByte & 7);
    c.FailRead = (OpByte & 0x08) != 0;
    c.FailWrite = (OpByte & 0x10) != 0;
    c.Flag = (OpByte & 0x20) != 0;
    c.Extended = (OpByte & 0x40) != 0;
    c.Short = (OpByte & 0x80) != 0;
    switch (c.Op) {
    case Operation::KeyPressedGet:
    case Operation::KeyPressedSet:
        c.Key = In.Key();
        break;
    case Operation::KeyPressedGetWithList:
    case Operation::KeyPressedSetWithList:
        c.Key = In.Key();
        c.Text = In.Text(Live);
        break;
    case Operation::KeysPressedSet:
        c.Text = In.Text(Live);
        break;
    case Operation::RaiseKeyEvent:
        c.Key = In.Key();
        if (!c.Short) {
            c.Range = In.Key();
            c.ExtraInfo = In.Int32();
        }
        break;
    case Operation::KeysPressedGet:
    case Operation::SetUp:
        break;
    }
    return c;
}

Outcome RunModel(const Call& C, model::ModelSystem& System) {
    Outcome out;
    try {
        switch (C.Op) {
        case Operation::KeyPressedGet:
            out.State = model::KeyPressedGet(System, C.Key, {});
            break;
        case Operation::KeyPressedGetWithList:
            out.State = model::KeyPressedGet(System, C.Key, C.Text);
            break;
        case Operation::KeyPressedSet:
            model::KeyPressedSet(System, C.Key, {}, C.Flag);
            break;
        case Operation::KeyPressedSetWithList:
            model::KeyPressedSet(System, C.Key, C.Text, C.Flag);
            break;
        case Operation::KeysPressedGet:
            out.Text = model::KeysPressedGet(System);
            break;
        case Operation::KeysPressedSet:
            model::KeysPressedSet(System, C.Text);
            break;
        case Operation::RaiseKeyEvent:
            model::RaiseKeyEvent(System, C.Key, C.Flag, C.Short ? false : C.Extended, C.Range,
                                 C.ExtraInfo);
            break;
        case Operation::SetUp:
            break;
        }
    } catch (const model::ModelError& error) {
        out = Outcome{};
        out.Error = error;
    }
    return out;
}

Outcome RunReal(const Call& C, KeyboardIO& IO) {
    Outcome out;
    try {
        switch (C.Op) {
        case Operation::KeyPressedGet:
            out.State = C.Short ? IO.KeyPressed(C.Key) : IO.KeyPressed(C.Key, std::string{});
            break;
        case Operation::KeyPressedGetWithList:
            out.State = IO.KeyPressed(C.Key, C.Text);
            break;
        case Operation::KeyPressedSet:
            IO.KeyPressed(C.Key, std::string{}, C.Flag);
            break;
        case Operation::KeyPressedSetWithList:
            IO.KeyPressed(C.Key, C.Text, C.Flag);
            break;
        case Operation::KeysPressedGet:
            out.Text = IO.KeysPressed();
            break;
        case Operation::KeysPressedSet:
            IO.KeysPressed(C.Text);
            break;
        case Operation::RaiseKeyEvent:
            if (C.Short) {
                IO.RaiseKeyEvent(C.Key, C.Flag);
            } else {
                IO.RaiseKeyEvent(C.Key, C.Flag, C.Extended, C.Range, C.ExtraInfo);
            }
            break;
        case Operation::SetUp:
            break;
        }
    } catch (const AppError& error) {
        out = Outcome{};
        out.Error = model::ModelError{error.Number(), error.Source(), error.Description()};
    } catch (const std::exception& error) {
        Disagree(C, "exception", "an AppError or none",
                 std::string("a foreign exception: ") + error.what());
    }
    return out;
}

void Compare(const Call& C, const Outcome& Expected, const Outcome& Actual) {
    const bool same = [&] {
        if (Expected.Error.has_value() != Actual.Error.has_value()) {
            return false;
        }
        if (Expected.Error) {
            if (Expected.Error->Number != Actual.Error->Number) {
                return false;
            }
            // Only the keyboard's own failures have a fixed source and text.
            return Expected.Error->Source.empty() ||
                   (Expected.Error->Source == Actual.Error->Source &&
                    Expected.Error->Description == Actual.Error->Description);
        }
        return Expected.State == Actual.State && Expected.Text == Actual.Text;
    }();
    if (!same) {
        Disagree(C, "outcome", Describe(Expected), Describe(Actual));
    }
}

void Step(const Call& C, SimulatedKeyboard& Keyboard, KeyboardIO& IO, const model::Table& Before) {
    model::ModelSystem system;
    system.Entries = Before;
    system.FailNextRead = C.FailRead;
    system.FailNextWrite = C.FailWrite;

    if (C.FailRead) {
        Keyboard.FailNextGet();
    }
    if (C.FailWrite) {
        Keyboard.FailNextSet();
    }
    const std::size_t reads = Keyboard.GetCalls();
    const std::size_t writes = Keyboard.SetCalls();
    const std::size_t events = Keyboard.Events().size();

    const Outcome expected = RunModel(C, system);
    const Outcome actual = RunReal(C, IO);
    if (Tracing()) {
        std::fprintf(stderr, "%s%s key %d, text of %zu: %s\n", NameOf(C.Op),
                     C.FailRead || C.FailWrite ? " (a switch thrown)" : "", C.Key, C.Text.size(),
                     Describe(actual).c_str());
    }
    Compare(C, expected, actual);

    const auto realReads = Keyboard.GetCalls() - reads;
    const auto realWrites = Keyboard.SetCalls() - writes;
    if (realReads != static_cast<std::size_t>(system.Reads)) {
        Disagree(C, "table reads", std::to_string(system.Reads), std::to_string(realReads));
    }
    if (realWrites != static_cast<std::size_t>(system.Writes)) {
        Disagree(C, "table writes", std::to_string(system.Writes), std::to_string(realWrites));
    }

    // A switch the operation did not use is still thrown; take it back so the next step starts
    // clean. The failing call stores nothing, so the table is not disturbed.
    if (system.FailNextRead) {
        model::Table scratch{};
        if (Keyboard.GetKeyboardState(scratch) != 0) {
            Disagree(C, "read failure switch", "still thrown", "used up");
        }
    }
    if (system.FailNextWrite && Keyboard.SetKeyboardState(Before) != 0) {
        Disagree(C, "write failure switch", "still thrown", "used up");
    }

    std::vector<model::SentEvent> sent;
    for (std::size_t i = events; i < Keyboard.Events().size(); ++i) {
        const auto& e = Keyboard.Events()[i];
        sent.push_back({e.Key, e.ScanCode, e.Flags, e.ExtraInfo});
    }
    if (sent != system.Events) {
        auto list = [](const std::vector<model::SentEvent>& Events) {
            std::string out = std::to_string(Events.size()) + " event(s)";
            for (const auto& e : Events) {
                out += " {key " + std::to_string(e.Key) + ", scan " + std::to_string(e.ScanCode) +
                       ", flags " + std::to_string(e.Flags) + ", extra " +
                       std::to_string(e.ExtraInfo) + "}";
            }
            return out;
        };
        Disagree(C, "events", list(system.Events), list(sent));
    }

    // A sent event changes the keyboard by itself; its effect belongs to the keyboard, not here.
    if (!sent.empty()) {
        return;
    }
    const model::Table after = Snapshot(Keyboard);
    if (system.Written) {
        // Entry 255 has no character; its value is the implementation's choice.
        if (!std::equal(after.begin(), after.begin() + 255, system.Entries.begin())) {
            Disagree(C, "table after the write", TableText(system.Entries, 255),
                     TableText(after, 255));
        }
    } else if (after != Before) {
        Disagree(C, "table after a call that wrote nothing", TableText(Before, 256),
                 TableText(after, 256));
    }
}

} // namespace
} // namespace glowdance

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace glowdance;
    auto keyboard = std::make_shared<SimulatedKeyboard>();
    InstallKeyboardBackend(keyboard);
    KeyboardIO io;
    Reader in(Data, Size);
    for (int step = 0; step < MaxSteps && !in.AtEnd(); ++step) {
        const std::uint8_t opByte = in.Byte();
        if ((opByte & 7) == static_cast<std::uint8_t>(Operation::SetUp)) {
            SetUp(*keyboard, in);
            continue;
        }
        const model::Table before = Snapshot(*keyboard);
        const Call call = ReadCall(opByte, in, LiveText(before));
        Step(call, *keyboard, io, before);
    }
    InstallKeyboardBackend(nullptr);
    return 0;
}
