// SPDX-License-Identifier: MIT
// Drives KeyboardIO on a simulated keyboard with a sequence of operations read from the input and
// checks every call against the reference model: the result or the error, the table calls made,
// the table afterwards and the events sent. Any disagreement aborts with a description. The
// input format is fuzz/input_format.h's.
#include "fuzz/input_format.h"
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

using fuzz::Call;
using fuzz::InputReader;
using fuzz::Operation;

// Replays one fuzz input as a series of steps and stops the process at the first difference.
// LLVMFuzzerTestOneInput owns the simulated keyboard and takes a Snapshot before each call; Step
// builds a new model system from that snapshot, runs the same Call through RunModel and RunReal,
// and compares what each side did. Set-up steps go through Apply to the keyboard directly and are
// not compared. Only the keyboard and KeyboardIO carry state from step to step, so a switch left
// thrown would spoil the following snapshot.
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

// What one side did: the error it raised, or its result.
struct Outcome {
    // At most one of the three fields is set. All stay empty for a call that succeeds without
    // returning a value, such as the set operations.
    std::optional<model::ModelError> Error;
    std::optional<bool> State;
    std::optional<std::string> Text;
};

// Makes any byte visible, so that a report shows the exact input: a newline becomes \x0a. The
// backslash is escaped too, otherwise a literal \x0a in the text would look the same. The loop
// reads unsigned chars because a negative value would fail the range test and print as more than
// two digits.
std::string Printable(const std::string& Text) {
    std::string out;
    for (unsigned char c : Text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Backslash, x, two hex digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// The error is looked at first, then whichever result is set. Model errors raised by number alone
// have an empty source and description and print as just "error 5".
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

// Ends the process by abort, which libFuzzer reports as a crash and keeps the input for. Since it
// does not return, callers need no path for going on after a mismatch.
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
    // The environment is read once, on the first call, and the answer is kept for all later inputs
    // of the process.
    static const bool trace = std::getenv("GLOWDANCE_FUZZ_TRACE") != nullptr;
    return trace;
}

// Kept apart from Disagree because here the simulated keyboard did something the harness does not
// expect, which says nothing about KeyboardIO.
[[noreturn]] void Broken(const char* What) {
    std::fprintf(stderr, "\nfuzz target set-up broken: %s\n", What);
    std::abort();
}

// Count lets the caller leave out entry 255 where it is not compared. Three entries print as
// "0,1,128", with no comma after the last.
std::string TableText(const model::Table& Table, std::size_t Count) {
    std::string out;
    for (std::size_t i = 0; i < Count; ++i) {
        out += std::to_string(Table[i]);
        out += i + 1 < Count ? "," : "";
    }
    return out;
}

// Needs a keyboard with no read failure pending: a pending one would be used up here and end the
// run as a broken set-up. The read goes through the same function KeyboardIO's reads are counted
// on, so it must stay outside the span Step counts.
model::Table Snapshot(SimulatedKeyboard& Keyboard) {
    model::Table table{};
    if (Keyboard.GetKeyboardState(table) == 0) {
        Broken("a table read failed with no failure switch thrown");
    }
    return table;
}

// One character for each of the entries 0 to 254, in the form the model's KeysPressedGet returns.
// Any nonzero byte gives '1', so 0x80 and 0x01 look alike here.
std::string LiveText(const model::Table& Table) {
    std::string text(255, '0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = Table[i] != 0 ? '1' : '0';
    }
    return text;
}

// Changes the keyboard without going through KeyboardIO or the model. The model learns of the
// change from the snapshot taken before the next call.
void Apply(const fuzz::SetUpStep& Step, SimulatedKeyboard& Keyboard) {
    switch (Step.Kind) {
    case fuzz::SetUpKind::Store: {
        // Any byte values, so that the read direction sees more than 0 and 1.
        model::Table table = Snapshot(Keyboard);
        // The entries are laid over the current table in order: those not named keep their values,
        // and the later of two values for one entry wins.
        for (const auto& [entry, value] : Step.Entries) {
            table[entry] = value;
        }
        if (Keyboard.SetKeyboardState(table) == 0) {
            Broken("a table write failed with no failure switch thrown");
        }
        break;
    }
    case fuzz::SetUpKind::Press:
        Keyboard.UserPress(Step.Key);
        break;
    case fuzz::SetUpKind::Release:
        Keyboard.UserRelease(Step.Key);
        break;
    case fuzz::SetUpKind::Light:
        Keyboard.SetLight(Step.Key, Step.On);
        break;
    }
}

// Must make the same choice for each operation as RunReal, or the two outcomes would describe
// different calls.
Outcome RunModel(const Call& C, model::ModelSystem& System) {
    Outcome out;
    try {
        switch (C.Op) {
        case Operation::KeyPressedGet:
            // An empty list makes the model read the table, which counts as a read and can fail.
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
            // The short form has no extended argument, so false is passed whatever the input said.
            // Range and ExtraInfo still come from the call, so in a short call they have to equal
            // the defaults of the real method for the events to match.
            model::RaiseKeyEvent(System, C.Key, C.Flag, C.Short ? false : C.Extended, C.Range,
                                 C.ExtraInfo);
            break;
        case Operation::SetUp:
            break;
        }
    } catch (const model::ModelError& error) {
        // Clears any result, so that an error never stands beside a value.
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
            // Leaving the list out and passing an empty one are both held against the same model
            // call, so they must behave alike.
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
        // Translated into the model's error type so that Compare can set the two side by side.
        out.Error = model::ModelError{error.Number(), error.Source(), error.Description()};
    } catch (const std::exception& error) {
        // No other exception type is ever a valid answer, even where the model expects an error,
        // so this is reported without reaching Compare.
        Disagree(C, "exception", "an AppError or none",
                 std::string("a foreign exception: ") + error.what());
    }
    return out;
}

// Whether there was an error is settled first, then its number, then its texts. A model error 5
// matches any real error 5, while the model's 12345 also demands the source "Keyboard" and the
// same description.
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
        // Comparing the optionals also catches a value on one side with none on the other; two
        // empty ones are equal, as after a successful set.
        return Expected.State == Actual.State && Expected.Text == Actual.Text;
    }();
    if (!same) {
        Disagree(C, "outcome", Describe(Expected), Describe(Actual));
    }
}

// Before must be the keyboard's table as it is right now, because the model starts from it and the
// table checks at the end refer to it.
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
    // The keyboard's counts and event log run on through the whole input, so their present values
    // are noted and only the growth is compared.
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

    // Worked out before the switches are taken back and the final snapshot is read, since those
    // use the table functions as well. A KeyPressed set without a list should give one read and
    // one write, or one read and no write when the read fails.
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
        // Success here means the real call used a switch that the model left alone.
        if (Keyboard.GetKeyboardState(scratch) != 0) {
            Disagree(C, "read failure switch", "still thrown", "used up");
        }
    }
    // Writing Before back is expected to fail. If it succeeds, the switch was already gone and the
    // run ends here.
    if (system.FailNextWrite && Keyboard.SetKeyboardState(Before) != 0) {
        Disagree(C, "write failure switch", "still thrown", "used up");
    }

    std::vector<model::SentEvent> sent;
    // Only the events added since the start of this step are collected, in the order they were
    // sent.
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
    // Stays false after a failed write, so that case takes the other branch, where all 256
    // entries, 255 included, must be unchanged.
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

// Each input gets its own keyboard, so a crash can be reproduced from that input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace glowdance;
    auto keyboard = std::make_shared<SimulatedKeyboard>();
    InstallKeyboardBackend(keyboard);
    KeyboardIO io;
    InputReader in(Data, Size);
    // MaxSteps bounds the work of a long input; an empty input runs no step.
    for (int step = 0; step < fuzz::MaxSteps && !in.AtEnd(); ++step) {
        const std::uint8_t opByte = in.Byte();
        // Only the operation bits are tested here. For the other operations the whole byte is
        // handed to ReadCall.
        if ((opByte & fuzz::OpBit::Operation) == static_cast<std::uint8_t>(Operation::SetUp)) {
            Apply(in.ReadSetUp(), *keyboard);
            continue;
        }
        // Taken before the call is decoded, because ReadCall is given the table's text as well as
        // the input.
        const model::Table before = Snapshot(*keyboard);
        const Call call = in.ReadCall(opByte, LiveText(before));
        Step(call, *keyboard, io, before);
    }
    InstallKeyboardBackend(nullptr);
    return 0;
}
