// SPDX-License-Identifier: MIT
// What every frontend says, whatever its toolkit: the title, the about text, the report of an
// error that escaped a handler, and the answers to the command line.
#pragma once

#include "keyboard/keyboard_io.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace glowdance {

/// The application's title: the caption of the about box and of the error report (its data()
/// ends with a NUL, for toolkits that take C strings).
inline constexpr std::string_view AppTitle = ApplicationTitle;

/// The about box's message: six lines joined by CR LF (a toolkit that breaks lines at LF only
/// converts them). Lines 3 and 4 may be translated one by one.
[[nodiscard]] std::string AboutText();

/// The report of an error that escaped a handler: "Error N: description" for an AppError, the
/// message of any other exception, and a plain sentence when nothing more is known.
[[nodiscard]] std::string ErrorReportText(const std::exception_ptr& error);

/// The line a frontend writes to its standard error stream beside the report of a keyboard
/// error: the report's text and why the keyboard failed, as the keyboard tells it
/// (`LastKeyboardProblem`), with its line break.
/// @return the line, or empty for any other error or when no reason is known.
[[nodiscard]] std::string ErrorReasonLine(const std::exception_ptr& error,
                                          const std::string& keyboardProblem);

/// What the command line asks for.
enum class CommandLineRequest {
    RunWindow,     ///< no arguments: show the window
    Version,       ///< --version
    Help,          ///< --help
    UnknownOption, ///< anything else
};

/// Where an answer is written.
enum class AnswerStream {
    StandardOutput,
    StandardError,
};

/// What a frontend does with its command line: run the window, or write Text to Stream and end
/// with ExitStatus.
struct CommandLineAnswer {
    CommandLineRequest Request = CommandLineRequest::RunWindow;
    std::string Text;
    AnswerStream Stream = AnswerStream::StandardOutput;
    int ExitStatus = 0;
};

/// Exit status after an unknown option.
inline constexpr int UsageExitStatus = 2;

/// Returns one line (without its line break) naming the keyboard access this session would get.
using KeyboardAccessLine = std::function<std::string()>;

/// Answers the arguments argv[1] to argv[argc - 1]. --version and --help answer wherever they
/// stand (the first of them counts); otherwise the first other argument is an unknown option.
/// `keyboardAccess` is asked only for --version and only when given; its line follows the
/// version record.
[[nodiscard]] CommandLineAnswer AnswerCommandLine(int argc, const char* const* argv,
                                                  const KeyboardAccessLine& keyboardAccess = {});

} // namespace glowdance
