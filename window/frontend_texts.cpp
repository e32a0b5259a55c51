// SPDX-License-Identifier: MIT
#include "window/frontend_texts.h"

#include "glowdance/version.h"
#include "keyboard/keyboard_chooser.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace glowdance {

// Builds the texts that frontends show or print, without using a toolkit. Error texts are found by
// rethrowing the stored exception and letting the matching handler choose the wording; the reason
// line embeds the same report text, so both agree. AnswerCommandLine scans the arguments, has the
// matching text built and returns it with its stream and exit status, leaving the writing and the
// ending to its caller.
static_assert(AppTitle == GLOWDANCE_TITLE, "the title of errors and of the product's record");

std::string AboutText() {
    constexpr std::array<std::string_view, 6> lines{
        GLOWDANCE_COPYRIGHT,
        "",
        "This program may be used, copied and shared freely.",
        "It comes without any warranty.",
        "",
        GLOWDANCE_WEB_ADDRESS,
    };
    // Starting from the first line puts a CR LF only between lines: five of them for six lines,
    // none at the end.
    std::string text(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        text += "\r\n";
        text += lines[i];
    }
    return text;
}

std::string ErrorReportText(const std::exception_ptr& error) {
    // rethrow_exception must not be given a null pointer.
    if (!error) {
        return "Unexpected error of an unknown kind.";
    }
    try {
        std::rethrow_exception(error);
    } catch (const AppError& appError) {
        return "Error " + std::to_string(appError.Number()) + ": " + appError.Description();
    } catch (const std::exception& other) {
        return std::string("Unexpected error: ") + other.what();
    } catch (...) {
        return "Unexpected error of an unknown kind.";
    }
}

std::string ErrorReasonLine(const std::exception_ptr& error, const std::string& keyboardProblem) {
    if (!error || keyboardProblem.empty()) {
        return {};
    }
    try {
        // Rethrown only to learn the type: other exceptions are swallowed below and end in the
        // empty result.
        std::rethrow_exception(error);
    } catch (const AppError& appError) {
        // Other numbered errors get no line even when a keyboard problem is known, since it would
        // not explain them.
        if (appError.Number() != ErrorNumber::KeyboardFailure) {
            return {};
        }
        return "glowdance: " + ErrorReportText(error) + " (" + keyboardProblem + ")\n";
    } catch (...) {
    }
    return {};
}

namespace {

// Lines of a terminal's usual width.
constexpr std::size_t HelpWidth = 79;

// Fills each line with as many words as fit, breaking only at spaces. A word longer than the width
// stands uncut on a line of its own.
std::string Wrapped(std::string_view Text) {
    std::string lines;
    std::size_t column = 0;
    while (!Text.empty()) {
        // For the last word find returns npos, which is cut to the text's size; the removal below
        // is clamped too, as it must not pass the end.
        const std::size_t end = std::min(Text.find(' '), Text.size());
        const std::string_view word = Text.substr(0, end);
        Text.remove_prefix(std::min(end + 1, Text.size()));
        // The 1 is the blank before the word: at column 75 a word of 3 characters ends at 79 and
        // stays, while one of 4 would reach 80 and moves down.
        if (column > 0 && column + 1 + word.size() > HelpWidth) {
            lines += '\n';
            column = 0;
        } else if (column > 0) {
            lines += ' ';
            ++column;
        }
        lines += word;
        column += word.size();
    }
    return lines + '\n';
}

// Where the lights are real comes from the keyboard backends of the build, which --version's
// "Keyboard access" line names for the session at hand.
std::string HelpText() {
    return "Usage: glowdance [--version | --help]\n\n" +
           Wrapped("Opens a small window. Its push button plays a light show of about 6.4 "
                   "seconds on the keyboard's Num Lock, Caps Lock and Scroll Lock lights by "
                   "pressing the lock keys, then puts every light back as it was. A click on "
                   "the banner shows the about box.") +
           "\n" +
           Wrapped("Real lights need " + DescribeKeyboardSessions() +
                   ". Elsewhere, or when the desktop refuses, a show reports that the key "
                   "states could not be read, and the program ends after that report. "
                   "\"glowdance --version\" names the keyboard access of the session it is "
                   "started in.");
}

std::string VersionText(const KeyboardAccessLine& keyboardAccess) {
    std::string text = GLOWDANCE_TITLE " " GLOWDANCE_VERSION_TEXT "\n" //
        GLOWDANCE_FILE_DESCRIPTION "\n";
    // Calling an empty std::function would throw, so without a callback the record ends after the
    // description.
    if (keyboardAccess) {
        text += keyboardAccess();
        text += '\n';
    }
    return text;
}

std::string UnknownOptionText(std::string_view argument) {
    // The dash decides the wording only: "-x" is an unknown option, "x" an unexpected argument,
    // and both lead to the same exit status.
    const bool option = argument.starts_with('-');
    return std::string("glowdance: ") + (option ? "unknown option" : "unexpected argument") +
           " \"" + std::string(argument) + "\"\nTry \"glowdance --help\" for more information.\n";
}

} // namespace

CommandLineAnswer AnswerCommandLine(int argc, const char* const* argv,
                                    const KeyboardAccessLine& keyboardAccess) {
    // Remembered instead of answered at once, so that a later --help or --version still wins: "-x
    // --help" prints the help and ends with 0.
    const char* unknown = nullptr;
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        // A null entry is read as an empty argument, because a string_view cannot be built from a
        // null pointer.
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--version") {
            return {CommandLineRequest::Version, VersionText(keyboardAccess),
                    AnswerStream::StandardOutput, 0};
        }
        if (argument == "--help") {
            return {CommandLineRequest::Help, HelpText(), AnswerStream::StandardOutput, 0};
        }
        if (unknown == nullptr) {
            unknown = argv[i] != nullptr ? argv[i] : "";
        }
    }
    if (unknown != nullptr) {
        return {CommandLineRequest::UnknownOption, UnknownOptionText(unknown),
                AnswerStream::StandardError, UsageExitStatus};
    }
    // The default answer is RunWindow with no text.
    return {};
}

} // namespace glowdance
